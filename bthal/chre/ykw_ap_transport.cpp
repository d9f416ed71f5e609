// Carries messages between this process and a peer over a control channel and ring devices, using
// sequence numbers and byte-count acks. Opening sends a pause; the peer's paused reply leads to
// draining, ring registration and a sync request, and the sync response makes the transport ready
// for writes. One RX thread reads the rings, handles control messages, completes transactions and
// runs the callbacks, while other threads write or wait on condition variables. mutex_ guards the
// state, TX offsets and waiter lists. A halt is final: it wakes the waiters and ends the RX loop.
#define LOG_TAG "bthal.ykw_ap_transport"

#include "bthal/chre/ykw_ap_transport.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/paths/path_resolver.h"

namespace pw {

// The names sit in the table in code order, so a code is its own index: 5 gives NOT_FOUND and 16
// gives UNAUTHENTICATED. A new name must be placed at its code's position and the bound in the
// range check raised with it.
const char* pw_StatusString(int code) {
  static const char* const kNames[] = {
      "OK",        "CANCELLED",         "UNKNOWN",      "INVALID_ARGUMENT",  "DEADLINE_EXCEEDED",
      "NOT_FOUND", "ALREADY_EXISTS",    "PERMISSION_DENIED", "RESOURCE_EXHAUSTED",
      "FAILED_PRECONDITION", "ABORTED", "OUT_OF_RANGE", "UNIMPLEMENTED",     "INTERNAL",
      "UNAVAILABLE", "DATA_LOSS",       "UNAUTHENTICATED"};
  if (code < 0 || code > 16) return "INVALID STATUS";
  return kNames[code];
}

}  // namespace pw

namespace android::chre {
namespace {

using android::base::StringPrintf;
using pw::Status;
using namespace std::chrono_literals;

constexpr char kDevicePrefix[] = "/dev/zuq-";
constexpr size_t kRxReadSize = 2048;
constexpr size_t kDrainChunk = 1024;
// Shared by control writes and ring reads. Ten attempts with a 150 ms sleep between them give up
// after about 1.35 s of sleeping.
constexpr int kOomRetries = 10;
constexpr auto kOomSleep = 150ms;
constexpr auto kDumpTimeout = 500ms;
constexpr auto kSlowTransaction = 500ms;
constexpr int kRxPriority = 10;
// SnapshotText reads up to byte 52 in the version 4 layout, so 53 bytes is the least it can
// accept. PrintUktDump also uses this as the offset of the history that follows.
constexpr size_t kSnapshotSize = 53;
constexpr size_t kControlRecordSize = 73;
constexpr size_t kPayloadSnapshot = 32;
constexpr int kRemainderWaitMs = 100;

// The first byte of a control message. These values travel to the peer, so renumbering one breaks
// the protocol.
enum ControlType : uint8_t {
  kPause = 0,
  kPaused = 1,
  kSyncRequest = 2,
  kSyncResponse = 3,
  kAck = 4,
  kFatalError = 5,
  kRewindRequest = 6,
  kRewindDone = 7,
  kDumpRequest = 8,
};

// The split decides how a failure is handled. kNotFound stands for a device that is gone or
// unavailable and halts the transport, while kInternal from a ring read first leads to a rewind
// attempt in HandleRxRing.
Status MappedErrno(int error) {
  return (error == ENOENT || error == EBUSY || error == ENODEV) ? Status::kNotFound
                                                                : Status::kInternal;
}

// Little-endian, byte by byte, so the source needs no alignment. The top byte is widened before
// its shift because a value of 0x80 or more would otherwise land in the sign bit of an int.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint64_t U64(const uint8_t* p) { return U32(p) | (uint64_t{U32(p + 4)} << 32); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// CLOCK_BOOTTIME keeps counting during suspend, so these stamps stay comparable across a sleep of
// the device.
uint64_t BootTimeNs() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

// Boot-time nanoseconds as wall-clock text.
std::string WallClock(uint64_t boot_ns) {
  const uint64_t now_boot = BootTimeNs();
  // A stamp ahead of the current boot time cannot be placed in the past, and the unsigned
  // subtraction below would wrap.
  if (boot_ns > now_boot) return "<Error - Could not compute wallclock time>";
  timespec real{};
  clock_gettime(CLOCK_REALTIME, &real);
  const int64_t real_ns = real.tv_sec * 1000000000ll + real.tv_nsec;
  // The stamp's age is taken off the current wall time: a stamp 2 s old prints as now minus 2 s. A
  // wall clock that was changed in between therefore shifts the printed time too.
  const int64_t then_ns = real_ns - static_cast<int64_t>(now_boot - boot_ns);
  const time_t seconds = static_cast<time_t>(then_ns / 1000000000ll);
  tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  strftime(text, sizeof(text), "%m-%d %H:%M:%S.", &local);
  return StringPrintf("%s%03d", text, static_cast<int>((then_ns / 1000000) % 1000));
}

// Prints size bytes and adds dots when the message was longer than its snapshot. A 40-byte message
// with a 32-byte snapshot shows 32 bytes and then the dots.
std::string HexSnapshot(const uint8_t* data, size_t size, size_t whole) {
  std::string text = "[ ";
  for (size_t i = 0; i < size; ++i) text += StringPrintf("%02x ", data[i]);
  if (whole > size) text += "... ";
  return text + "]";
}

// Counts the bytes after the type byte, for printing control records. An ack has 5, a u32 count
// and a ring byte; a sync response has 18, three u32 values, two version bytes and one more u32.
// Types without a listed body print as empty brackets.
size_t ControlBodyLength(uint8_t type) {
  switch (type) {
    case kSyncRequest:
      return 7;
    case kSyncResponse:
      return 18;
    case kAck:
      return 5;
    case kFatalError:
      return 43;
    case kRewindRequest:
      return 9;
    default:
      return 0;
  }
}

}  // namespace

// The sum is done in 64 bits and capped at the largest u32, so a huge payload size cannot wrap to
// a small total and pass the ring size checks. With an alignment of 4, for example, a total of 21
// becomes 24.
uint32_t YkwApTransport::PaddedSize(uint64_t header_size, uint64_t payload_size) {
  const uint64_t total = header_size + payload_size;
  const uint64_t padded = (total + kRingAlignment - 1) / kRingAlignment * kRingAlignment;
  return padded > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                       : static_cast<uint32_t>(padded);
}

YkwApTransport::YkwApTransport(std::string control_channel, std::string tx_ring,
                               std::string rx_ring, Callbacks& callbacks, std::string name,
                               std::optional<std::string> nonwake_rx_ring)
    : name_(std::move(name)), callbacks_(callbacks), nonwake_name_(std::move(nonwake_rx_ring)) {
  // Marks the second ring as the non-wake one. Its device is opened later, when the peer reports
  // that it has paused.
  rings_[1].wake = false;
  const std::pair<std::string*, std::pair<android::base::unique_fd*, int>> channels[] = {
      {&control_channel, {&control_fd_, O_RDWR}},
      {&tx_ring, {&tx_fd_, O_WRONLY}},
      {&rx_ring, {&rx_fd_, O_RDONLY}},
  };
  for (const auto& [channel, target] : channels) {
    // Non-blocking mode matters later: draining a ring and emptying the control channel both stop
    // when a read reports that nothing is left.
    const int fd = platform::OpenPath(kDevicePrefix + *channel, target.second | O_NONBLOCK);
    if (fd < 0) {
      LOG(WARNING) << StringPrintf("Failed to open UKT service %s with errno: %d",
                                   channel->c_str(), errno);
      // Leaves at least one descriptor unset and starts no thread. FdsValid() is then false, so
      // WaitForReady() and writes return kFailedPrecondition.
      return;
    }
    target.first->reset(fd);
  }
  rings_[0].fd = rx_fd_.get();
  Open();
}

void YkwApTransport::Open() {
  halt_fd_.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!halt_fd_.ok()) {
    LOG(ERROR) << StringPrintf("[%s] Failed to create eventfd with errno: %d", name_.c_str(),
                               errno);
    // Closing the control descriptor marks the transport as unusable, since FdsValid() checks it.
    // The same is done for the other setup failures below.
    control_fd_.reset();
    return;
  }
  epoll_fd_.reset(epoll_create1(EPOLL_CLOEXEC));
  if (!epoll_fd_.ok()) {
    LOG(ERROR) << StringPrintf("[%s] Failed to open epoll fd with errno: %d", name_.c_str(),
                               errno);
    control_fd_.reset();
    return;
  }
  // The RX rings are not registered yet. They hold bytes from before the handshake until the
  // kPaused case has drained them.
  for (int fd : {control_fd_.get(), halt_fd_.get()}) {
    epoll_event event{};
    // EPOLLWAKEUP on the halt descriptor keeps the system from suspending while a halt waits to be
    // handled.
    event.events = EPOLLIN | (fd == halt_fd_.get() ? static_cast<uint32_t>(EPOLLWAKEUP) : 0u);
    event.data.fd = fd;
    if (epoll_ctl(epoll_fd_.get(), EPOLL_CTL_ADD, fd, &event) != 0) {
      LOG(ERROR) << StringPrintf("Failed to register epoll trigger on %d", fd);
      control_fd_.reset();
      return;
    }
  }
  LOG(INFO) << StringPrintf("[%s] Initializing UKT<->AP transport over fds: %d, %d, %d",
                            name_.c_str(), control_fd_.get(), tx_fd_.get(), rx_fd_.get());

  Status status;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::kCreated) {
      LOG(ERROR) << StringPrintf("[%s] Initialize must only be called during creation.",
                                 name_.c_str());
      status = Status::kInternal;
    } else {
      LOG(DEBUG) << StringPrintf("[%s] Sending pause message.", name_.c_str());
      // The remaining bytes are zero. The peer answers with kPaused, which drives the next step of
      // the handshake in HandleControlMessage.
      const uint8_t pause[kControlMessageSize] = {kPause};
      status = WriteToControl(pause);
    }
    if (status != Status::kOk) {
      LOG(ERROR) << StringPrintf("[%s] Failed to initialize transport with %d.", name_.c_str(),
                                 static_cast<int>(status));
      // mutex_ is already held here, so the locked variant is needed; Halt() would lock it a
      // second time. The RX thread is still started after this failure, because its first turn
      // reports the halt through OnHalt.
      HaltInternalLocked(status);
    }
  }
  rx_thread_ = std::thread([this] {
    // Stored before the loop starts, and so before a callback can run on this thread.
    rx_thread_id_ = std::this_thread::get_id();
    RxLoop();
  });
  sched_param param{};
  param.sched_priority = kRxPriority;
  // Needs the right to real-time scheduling; without it the thread runs normally.
  pthread_setschedparam(rx_thread_.native_handle(), SCHED_FIFO, &param);
}

// The order matters: the halt wakes the RX thread and waiting callers, the join ends callbacks,
// and the last wait lets Transact() calls leave before mutex_ and the condition variables are
// destroyed. CompleteHalt() does not report kAborted to the callbacks.
YkwApTransport::~YkwApTransport() {
  Halt(Status::kAborted);
  if (rx_thread_.joinable()) rx_thread_.join();
  std::unique_lock<std::mutex> lock(mutex_);
  transacting_cv_.wait(lock, [&] { return transacting_ == 0; });
}

bool YkwApTransport::FdsValid() const {
  return control_fd_.ok() && tx_fd_.ok() && rx_fd_.ok() && halt_fd_.ok() && epoll_fd_.ok();
}

// Returns early on a halt with the halt's own status, so a failed handshake does not cost the
// caller the full timeout.
Status YkwApTransport::WaitForReady(std::chrono::milliseconds timeout) {
  if (!FdsValid()) return Status::kFailedPrecondition;
  std::unique_lock<std::mutex> lock(mutex_);
  if (state_ != State::kReady && state_ != State::kHalted) {
    LOG(DEBUG) << StringPrintf("[%s] Waiting for transport to be ready.", name_.c_str());
    ready_cv_.wait_for(lock, timeout,
                       [&] { return state_ == State::kReady || state_ == State::kHalted; });
  }
  if (state_ == State::kReady) return Status::kOk;
  if (state_ == State::kHalted) return static_cast<Status>(halt_status_.load());
  return Status::kDeadlineExceeded;
}

// Transactions need peer minor version 1 or higher, the same limit Write() and Transact() apply.
// Before the handshake is done the version is not known, so the answer is false.
bool YkwApTransport::SupportsFeature(uint32_t flag) {
  if (flag != kFeatureTransactions) {
    LOG(WARNING) << StringPrintf("[%s] Unknown feature flag 0x%x", name_.c_str(), flag);
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == State::kReady && version_ != 0;
}

// Sends one fixed-size message in a single write; a short write counts as an error because the
// rest is not resent. Callers hold mutex_, which also stays held through the sleeps between ENOMEM
// attempts.
Status YkwApTransport::WriteToControl(const uint8_t (&message)[kControlMessageSize]) {
  for (int attempt = 1;; ++attempt) {
    const ssize_t written =
        TEMP_FAILURE_RETRY(write(control_fd_.get(), message, kControlMessageSize));
    if (written == static_cast<ssize_t>(kControlMessageSize)) return Status::kOk;
    if (written >= 0) return Status::kInternal;
    const int error = errno;
    if (error == ENOMEM) {
      if (attempt >= kOomRetries) {
        LOG(ERROR) << StringPrintf("[%s] Failed to control write %d times due to ENOMEM.",
                                   name_.c_str(), attempt);
        // Returned after the tenth attempt, without a further sleep.
        return Status::kResourceExhausted;
      }
      std::this_thread::sleep_for(kOomSleep);
      continue;
    }
    if (error == EAGAIN) return Status::kInternal;
    LOG(ERROR) << StringPrintf("Failed to write to fd %d: %zd, %d", control_fd_.get(), written,
                               error);
    LOG(ERROR) << StringPrintf("[%s] Failed write to control channel with %zd, %d",
                               name_.c_str(), written, error);
    return MappedErrno(error);
  }
}

// Equal offsets can mean empty or full, and ring_full_ tells them apart. With a size of 100, write
// at 80 and read at 20 leave 20 + 100 - 80 = 40 bytes; write at 20 and read at 80 leave 60; equal
// offsets with the flag clear leave 100.
uint32_t YkwApTransport::FreeSpaceLocked() const {
  if (ring_full_) return 0;
  return read_offset_ + (write_offset_ >= read_offset_ ? tx_ring_size_ : 0) - write_offset_;
}

// Wakes just the front writer, and just when its message fits. WriteMessage() calls this again
// after a successful write, so one large ack can release several writers in turn. A front writer
// on the RX thread is not waiting on its condition variable and finds the space by itself.
void YkwApTransport::WakeNextWriterLocked() {
  if (!writers_.empty() && FreeSpaceLocked() >= writers_.front()->needed)
    writers_.front()->cv.notify_one();
}

YkwApTransport::WriteResult YkwApTransport::Write(const Spans& spans, bool flagged) {
  if (flagged) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A version 0 peer has no type field to carry the flag. In other states the check is skipped,
    // and WriteMessage() gives the matching error.
    if (state_ == State::kReady && version_ == 0) return {Status::kUnimplemented, 0};
  }
  return WriteMessage(spans, flagged ? kFlagged : kPlain, nullptr);
}

// Waits for ring space if needed, then builds and writes one padded message. mutex_ is held across
// the write and the bookkeeping, so sequence numbers and ring order agree. A non-null waiter is
// registered under the new sequence number.
YkwApTransport::WriteResult YkwApTransport::WriteMessage(const Spans& spans, RingMsgType type,
                                                         TxnWaiter* waiter) {
  if (!FdsValid()) return {Status::kFailedPrecondition, 0};
  std::unique_lock<std::mutex> lock(mutex_);
  if (state_ == State::kHalted) return {static_cast<Status>(halt_status_.load()), 0};
  if (state_ != State::kReady) return {Status::kFailedPrecondition, 0};

  uint64_t payload_size = 0;
  for (const auto& span : spans) payload_size += span.size();
  // The header stores the size in a u32 field.
  if (payload_size > std::numeric_limits<uint32_t>::max()) return {Status::kInvalidArgument, 0};
  const uint32_t padded = PaddedSize(kApTxHeaderSize, payload_size);
  // A message larger than the whole ring would wait for space that no ack could free.
  if (padded > tx_ring_size_) return {Status::kInvalidArgument, 0};

  if (FreeSpaceLocked() < padded) {
    LOG(DEBUG) << StringPrintf("[%s] Waiting for available space in Tx ring", name_.c_str());
    Writer writer;
    writer.needed = padded;
    // The RX thread handles the acks that free space, so it must not sleep on the condition
    // variable. This flag selects the polling path below.
    writer.on_rx_thread = OnRxThread();
    writers_.push_back(&writer);
    auto can_go = [&] {
      // A state change ends the wait as well, so a halt releases blocked writers. Among those
      // waiting, just the front one may proceed, which keeps a large message from being passed by
      // smaller ones in the queue.
      return state_ != State::kReady ||
             (writers_.front() == &writer && FreeSpaceLocked() >= padded);
    };
    if (writer.on_rx_thread) {
      LOG(DEBUG) << StringPrintf("[%s] Blocking from the RX thread.", name_.c_str());
      // SendAckIfDue() and RxHandleEvents() lock mutex_ themselves, so it must be released around
      // both.
      lock.unlock();
      // Acks already due are sent before blocking. The message now in its callback is not counted
      // yet, because ReadRxRingMessages() adds its size after delivery.
      for (RxRing& ring : rings_) {
        if (ring.fd >= 0 && ring.size > 0 && ring.consumed_since_ack >= ring.size / 4)
          SendAckIfDue(ring);
      }
      lock.lock();
      while (!can_go()) {
        lock.unlock();
        // Handles control messages alone, so acks arrive while ring data stays unread. Reading the
        // ring here would re-enter the parser in the middle of a message.
        const bool go_on = RxHandleEvents(/*control_only=*/true);
        lock.lock();
        // False means the halt was handled inside this nested call; the state check below then
        // returns its status.
        if (!go_on) break;
      }
    } else {
      writer.cv.wait(lock, can_go);
    }
    // The writer lives on this stack frame, so it must leave the queue before any return from
    // here.
    std::erase(writers_, &writer);
    if (state_ != State::kReady) {
      return {state_ == State::kHalted ? static_cast<Status>(halt_status_.load())
                                       : Status::kFailedPrecondition,
              0};
    }
  }

  // The zero fill clears the padding after the payload. The header holds a u64 send time, a u32
  // size without padding, a u32 sequence number and a type byte.
  std::vector<uint8_t> message(padded, 0);
  PutU64(message.data(), BootTimeNs());
  PutU32(message.data() + 8, static_cast<uint32_t>(payload_size));
  PutU32(message.data() + 12, next_sequence_);
  message[16] = type;
  size_t at = kApTxHeaderSize;
  for (const auto& span : spans) {
    std::copy(span.begin(), span.end(), message.begin() + at);
    at += span.size();
  }
  const ssize_t written = TEMP_FAILURE_RETRY(write(tx_fd_.get(), message.data(), message.size()));
  if (written < 0) {
    const int error = errno;
    LOG(ERROR) << StringPrintf("Failed to write to fd %d: %zd, %d", tx_fd_.get(), written, error);
    LOG(ERROR) << StringPrintf("[%s] Failed to write with rv %zd, errno %d", name_.c_str(),
                               written, error);
    const Status status = MappedErrno(error);
    // With the device gone, later writes cannot succeed, so the whole transport halts. Other
    // errors go back to the caller and leave the state as it was.
    if (status == Status::kNotFound) HaltInternalLocked(Status::kNotFound);
    return {status, 0};
  }
  if (static_cast<size_t>(written) != message.size()) return {Status::kInternal, 0};

  // The number advances after a successful write, so a failed one leaves no gap in the sequence.
  const uint32_t sequence = next_sequence_++;
  ++tx_count_;
  total_written_ += padded;
  // With a ring of 100, a 40-byte message written at 80 moves the offset to 20.
  write_offset_ = (write_offset_ + padded) % tx_ring_size_;
  // Since the message had at least one byte, meeting the read offset here means the ring is full
  // rather than empty.
  if (write_offset_ == read_offset_) ring_full_ = true;
  // Registered before mutex_ is released. DeliverMessage() needs the same mutex, so even an
  // instant reply finds its waiter.
  if (waiter != nullptr) transactions_[sequence] = waiter;
  WakeNextWriterLocked();
  return {Status::kOk, sequence};
}

// Sends a request and sleeps until the RX thread fills in the reply, the timeout passes or the
// transport leaves the ready state. The timeout applies to the wait for the reply, which begins
// after the request is in the ring.
YkwApTransport::TransactResult YkwApTransport::Transact(const Spans& spans,
                                                        std::chrono::milliseconds timeout) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == State::kReady && version_ == 0) return {Status::kUnimplemented, {}};
  }
  // The RX thread delivers the replies, so it would be waiting for itself.
  if (OnRxThread()) {
    LOG(ERROR) << StringPrintf("[%s] YkwApTransport::Transact() must not be called from the RX thread",
                               name_.c_str());
    return {Status::kFailedPrecondition, {}};
  }
  const auto start = std::chrono::steady_clock::now();
  TxnWaiter waiter;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted before the write starts, so the destructor waits for this call to finish with the
    // members it uses.
    ++transacting_;
  }
  TransactResult result;
  const WriteResult written = WriteMessage(spans, kTransaction, &waiter);
  std::unique_lock<std::mutex> lock(mutex_);
  if (written.status != Status::kOk) {
    result.status = written.status;
  } else {
    const bool answered = waiter.cv.wait_for(
        lock, timeout, [&] { return waiter.done || state_ != State::kReady; });
    // Checked first, so a reply that arrived just before a halt or the timeout is still returned.
    if (waiter.done) {
      if (waiter.remote_status == 0) {
        result.response = std::move(waiter.response);
      } else {
        LOG(ERROR) << StringPrintf("[%s] Txn failed with remote status %d", name_.c_str(),
                                   waiter.remote_status);
        // A non-zero status from the peer and a halt during the wait both give kDataLoss.
        // kDeadlineExceeded is kept for a timeout while still ready.
        result.status = Status::kDataLoss;
      }
    } else if (!answered && state_ == State::kReady) {
      result.status = Status::kDeadlineExceeded;
    } else {
      result.status = Status::kDataLoss;
    }
    // The map points at the waiter on this stack frame, so the entry must go before returning.
    // After a halt the map is already empty and this does nothing. A reply arriving later is
    // logged as unmatched and dropped.
    transactions_.erase(written.sequence_number);
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  if (took >= kSlowTransaction) {
    LOG(WARNING) << StringPrintf("[%s] Transact() took %ldms", name_.c_str(),
                                 static_cast<long>(took.count()));
  }
  // Notifies with mutex_ held, so the destructor cannot pass its wait and destroy the condition
  // variable during this call.
  if (--transacting_ == 0) transacting_cv_.notify_all();
  return result;
}

void YkwApTransport::Halt(Status status) {
  std::lock_guard<std::mutex> lock(mutex_);
  HaltInternalLocked(status);
}

// The first halt wins and later calls keep its status. The state changes before the wake-ups, so
// the waiters' predicates see it. Needs mutex_ held.
void YkwApTransport::HaltInternalLocked(Status status) {
  if (state_ == State::kHalted) return;
  state_ = State::kHalted;
  halt_status_ = static_cast<int>(status);
  ready_cv_.notify_all();
  if (halt_fd_.ok()) {
    const uint64_t one = 1;
    // Makes the eventfd readable, which ends the endless epoll_wait() in the RX thread.
    [[maybe_unused]] const ssize_t ignored = write(halt_fd_.get(), &one, sizeof(one));
  }
  for (Writer* writer : writers_) writer->cv.notify_one();
  for (auto& [id, waiter] : transactions_) waiter->cv.notify_one();
  // The map holds pointers to waiters owned by Transact() frames, so clearing it frees none of
  // them.
  transactions_.clear();
  dump_cv_.notify_all();
}

// Runs on the RX thread without mutex_ held and reports a halt at most once. A nested
// RxHandleEvents() may get here first; the outer loop then arrives again and just stops. The false
// return tells callers to end.
bool YkwApTransport::CompleteHalt() {
  if (!halt_reported_) {
    halt_reported_ = true;
    const Status status = static_cast<Status>(halt_status_.load());
    if (status != Status::kAborted) callbacks_.OnHalt(status);
  }
  return false;
}

void YkwApTransport::RxLoop() {
  if (!FdsValid()) return;
  while (RxHandleEvents(/*control_only=*/false)) {
  }
  LOG(INFO) << StringPrintf("[%s] Exiting RX loop.", name_.c_str());
}

// Handles one batch of events and returns false once a halt has been completed. Errors call Halt()
// and return true, so the next call finds the halt status and reports it. With control_only set,
// ring events are left alone; WriteMessage() and Rewind() use that to wait for control messages.
bool YkwApTransport::RxHandleEvents(bool control_only) {
  // Zero means no halt so far. This is read without mutex_.
  if (halt_status_.load() != 0) {
    LOG(INFO) << StringPrintf("[%s] Halting before epoll_wait()", name_.c_str());
    return CompleteHalt();
  }
  // Up to four descriptors can be registered. The registrations are level-triggered, so one that
  // does not fit in this batch is reported by the next call.
  epoll_event events[3];
  const int count = TEMP_FAILURE_RETRY(epoll_wait(epoll_fd_.get(), events, 3, -1));
  if (count < 0) {
    const int error = errno;
    LOG(ERROR) << StringPrintf("[%s] Poll failed with rv: %d, errno: %d.", name_.c_str(), count,
                               error);
    Halt(MappedErrno(error));
    return true;
  }
  const auto start = std::chrono::steady_clock::now();
  bool handled_control = false;
  bool handled_data = false;
  for (int i = 0; i < count; ++i) {
    const int fd = events[i].data.fd;
    const uint32_t flags = events[i].events;
    if (fd == halt_fd_.get()) {
      LOG(INFO) << StringPrintf("[%s] Halt signaled", name_.c_str());
      return CompleteHalt();
    }
    if (flags & (EPOLLERR | EPOLLHUP)) {
      LOG(ERROR) << StringPrintf("[%s] Error events %u on fd %d.", name_.c_str(), flags, fd);
      Halt(Status::kNotFound);
      return true;
    }
    if (!(flags & EPOLLIN)) {
      LOG(WARNING) << StringPrintf("[%s] Unexpected events %u on fd %d", name_.c_str(), flags, fd);
      continue;
    }
    Status status = Status::kOk;
    if (fd == control_fd_.get()) {
      // Empties the control channel in one wake-up and stops at the first message that fails.
      while (status == Status::kOk) {
        uint8_t message[kControlReadSize];
        const ssize_t size = TEMP_FAILURE_RETRY(read(fd, message, sizeof(message)));
        if (size < 0 && errno == EAGAIN) break;
        if (size <= 0) {
          // A zero-length read means the channel was closed. It is treated like ENODEV, which maps
          // to kNotFound.
          const int error = size < 0 ? errno : ENODEV;
          LOG(ERROR) << StringPrintf("[%s] Failed to read from control channel with: %zd, %d",
                                     name_.c_str(), size, error);
          Halt(MappedErrno(error));
          return true;
        }
        handled_control = true;
        status = HandleControlMessage(message, static_cast<size_t>(size));
      }
    } else if (!control_only) {
      RxRing& ring = fd == rings_[0].fd ? rings_[0] : rings_[1];
      handled_data = true;
      status = HandleRxRing(ring);
    }
    if (status != Status::kOk) {
      LOG(ERROR) << StringPrintf("[%s] Failed to handle events %u on fd %d with %d.",
                                 name_.c_str(), flags, fd, static_cast<int>(status));
      Halt(status);
      return true;
    }
  }
  // Also counts wake-ups where ring data was ready but skipped because of control_only. Dump()
  // prints and resets the counter.
  if (!handled_control && !handled_data) ++spurious_wakeups_;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // A wake-up with ring data includes the OnRx callbacks, so it gets 100 ms before the warning
  // instead of 20 ms.
  if (took >= (handled_data ? 100ms : 20ms)) {
    LOG(WARNING) << StringPrintf(
        "[%s] Handling wake from epoll_wait() for (control %d, data: %d) took %ldms",
        name_.c_str(), handled_control, handled_data, static_cast<long>(took.count()));
  }
  return true;
}

// Throws away bytes until a read returns zero or fails. The descriptor must be non-blocking, or
// this would hang on an empty ring.
void YkwApTransport::DrainRing(int fd) {
  uint8_t chunk[kDrainChunk];
  while (TEMP_FAILURE_RETRY(read(fd, chunk, sizeof(chunk))) > 0) {
  }
}

// Advances the handshake and applies acks with mutex_ held. A status other than kOk makes
// RxHandleEvents() halt the transport.
Status YkwApTransport::HandleControlMessage(const uint8_t* message, size_t size) {
  // The zero-filled copy lets the fixed offsets below be read from a short message, with missing
  // fields read as zero. A sync response without the non-wake size therefore turns that ring off.
  uint8_t m[kControlReadSize] = {};
  std::memcpy(m, message, std::min(size, sizeof(m)));
  std::unique_lock<std::mutex> lock(mutex_);
  switch (m[0]) {
    case kPaused: {
      if (state_ == State::kPaused) {
        LOG(WARNING) << StringPrintf("[%s] Received extra MsgPaused due to host-side crash.",
                                     name_.c_str());
        return Status::kOk;
      }
      // Once ready, a pause from the peer would make the offsets and sequence numbers here
      // meaningless, so it ends the transport.
      if (state_ != State::kCreated) {
        LOG(ERROR) << StringPrintf("[%s] Received unsolicited pause from UkT", name_.c_str());
        return Status::kInternal;
      }
      state_ = State::kPaused;
      // Must come before the epoll registration and the sync request: bytes left from an earlier
      // session would otherwise be parsed as messages of this one.
      DrainRing(rx_fd_.get());
      if (nonwake_name_) {
        // The non-wake ring is optional. If it cannot be opened, the handshake goes on with the
        // wake ring alone.
        nonwake_fd_.reset(platform::OpenPath(kDevicePrefix + *nonwake_name_, O_RDONLY | O_NONBLOCK));
        if (nonwake_fd_.ok()) {
          LOG(INFO) << StringPrintf("[%s] Opened nonwake RX ring on fd %d", name_.c_str(),
                                    nonwake_fd_.get());
          DrainRing(nonwake_fd_.get());
          rings_[1].fd = nonwake_fd_.get();
        } else {
          LOG(INFO) << StringPrintf("[%s] Nonwake RX ring not present", name_.c_str());
        }
      }
      epoll_event event{};
      event.events = EPOLLIN | EPOLLWAKEUP;
      event.data.fd = rx_fd_.get();
      if (epoll_ctl(epoll_fd_.get(), EPOLL_CTL_ADD, rx_fd_.get(), &event) != 0) {
        LOG(ERROR) << StringPrintf("[%s] Failed to register for reading rx ring on epoll fd: %d",
                                   name_.c_str(), epoll_fd_.get());
        return MappedErrno(errno);
      }
      if (nonwake_fd_.ok()) {
        // Without EPOLLWAKEUP, data on this ring does not hold off suspend.
        event.events = EPOLLIN;
        event.data.fd = nonwake_fd_.get();
        if (epoll_ctl(epoll_fd_.get(), EPOLL_CTL_ADD, nonwake_fd_.get(), &event) != 0) {
          LOG(ERROR) << StringPrintf(
              "[%s] Failed to register for reading nonwake rx ring on epoll fd: %d",
              name_.c_str(), epoll_fd_.get());
          return MappedErrno(errno);
        }
      }
      LOG(DEBUG) << StringPrintf("[%s] Sending sync request.", name_.c_str());
      // Layout: type, u32 header size in bytes 1 to 4, major version, minor version, and a byte
      // telling whether the non-wake ring was opened.
      uint8_t sync[kControlMessageSize] = {kSyncRequest};
      PutU32(sync + 1, kApTxHeaderSize);
      sync[5] = 1;
      sync[6] = kApTxHeaderMinorVersion;
      sync[7] = nonwake_fd_.ok() ? 1 : 0;
      return WriteToControl(sync);
    }
    case kSyncResponse: {
      // Valid just as the answer to the sync request. A second one while ready would reset the
      // offsets under running writers.
      if (state_ != State::kPaused) {
        LOG(ERROR) << StringPrintf("[%s] Received unexpected sync message from UkT.",
                                   name_.c_str());
        return Status::kInternal;
      }
      const uint32_t tx_size = U32(m + 1);
      const uint32_t rx_size = U32(m + 5);
      const uint32_t header_size = U32(m + 9);
      const uint8_t major = m[13];
      uint8_t minor = m[14];
      const uint32_t nonwake_size = U32(m + 15);
      if (major != 1) {
        LOG(ERROR) << StringPrintf("[%s] Received unexpected header major version %hhu",
                                   name_.c_str(), major);
        return Status::kInternal;
      }
      // A newer minor version is accepted when its header is at least as long as the known one,
      // and is then treated as the latest known version. For known versions the header size must
      // match exactly.
      if (minor > kLatestUktMinorVersion) {
        if (header_size < kUktTxHeaderSizeV1) {
          LOG(ERROR) << StringPrintf(
              "[%s] UktTxHdr size (%zu) of latest known version (%hhu) > reported header size "
              "(%u) of version (%hhu)",
              name_.c_str(), static_cast<size_t>(kUktTxHeaderSizeV1), kLatestUktMinorVersion,
              header_size, minor);
          return Status::kInternal;
        }
        minor = kLatestUktMinorVersion;
      } else {
        const uint32_t known = minor == 0 ? kUktTxHeaderSizeV0 : kUktTxHeaderSizeV1;
        if (header_size != known) {
          LOG(ERROR) << StringPrintf(
              "[%s] Reported header size (%u) != known size (%u) for version (%hhu)",
              name_.c_str(), header_size, known, minor);
          return Status::kInternal;
        }
      }
      // The sizes are also used as divisors for the offsets, so zero must not get past this point.
      if (tx_size == 0 || rx_size == 0) {
        // A ring of no bytes could never carry a message.
        LOG(ERROR) << StringPrintf("[%s] Reported ring sizes (%u, %u) are invalid", name_.c_str(),
                                   tx_size, rx_size);
        return Status::kInternal;
      }
      // The state and the fields below change under one lock, so a thread that sees kReady also
      // sees the new ring size and version.
      state_ = State::kReady;
      write_offset_ = read_offset_ = 0;
      ring_full_ = false;
      next_sequence_ = 0;
      total_written_ = 0;
      tx_count_ = 0;
      tx_ring_size_ = tx_size;
      rings_[0].size = rx_size;
      version_ = minor;
      ukt_header_size_ = minor == 0 ? kUktTxHeaderSizeV0 : kUktTxHeaderSizeV1;
      // Needs the device open, minor version 4 or higher and a non-zero size from the peer.
      nonwake_in_use_ = nonwake_fd_.ok() && minor > 3 && nonwake_size != 0;
      if (nonwake_in_use_) rings_[1].size = nonwake_size;
      ready_cv_.notify_all();
      std::string rings = StringPrintf("RX ring: %u bytes", rx_size);
      if (nonwake_in_use_) rings += StringPrintf(", non-wake RX ring: %u bytes", nonwake_size);
      LOG(DEBUG) << StringPrintf(
          "[%s] UKT<->AP transport ready. ApTxHdrV1.%hhu: %zu bytes, UktTxHdrV1.%hhu: %u bytes, "
          "TX ring: %u bytes, %s",
          name_.c_str(), kApTxHeaderMinorVersion, static_cast<size_t>(kApTxHeaderSize), minor,
          header_size, tx_size, rings.c_str());
      return Status::kOk;
    }
    case kAck: {
      // Before the sync response there is no TX ring size to apply an ack to.
      if (state_ != State::kReady) return Status::kOk;
      const uint32_t count = U32(m + 1);
      if (count == 0) {
        LOG(WARNING) << StringPrintf("[%s] Unexpected TX ack for 0", name_.c_str());
        return Status::kOk;
      }
      // A non-zero ack frees space, so the ring is no longer full. This must be cleared before
      // waking a writer, because FreeSpaceLocked() returns 0 while it is set.
      ring_full_ = false;
      // With a ring of 100 and the read offset at 80, an ack of 40 gives 20. The 64-bit sum keeps
      // a large count from wrapping before the modulo.
      read_offset_ = static_cast<uint32_t>((uint64_t{read_offset_} + count) % tx_ring_size_);
      WakeNextWriterLocked();
      return Status::kOk;
    }
    case kFatalError:
      // LogFatalError() locks mutex_ itself. The kInternal returned afterwards halts the
      // transport.
      lock.unlock();
      LogFatalError(m, size);
      return Status::kInternal;
    case kRewindDone:
      // Ends the wait in Rewind(), which polls this flag between control events.
      rings_[0].rewinding = false;
      rings_[1].rewinding = false;
      return Status::kOk;
    // Ignored rather than treated as an error, so a message type this side does not know does not
    // stop the transport.
    default:
      LOG(WARNING) << StringPrintf("[%s] Ignoring unknown control message type: %hhu",
                                   name_.c_str(), m[0]);
      return Status::kOk;
  }
}

// Formats the peer's counters from one of two layouts. Version 4 adds three non-wake fields at
// bytes 16 to 31, which moves the RX fields from byte 16 to byte 32. A buffer too short for its
// layout gives an empty string.
std::string YkwApTransport::SnapshotText(const uint8_t* d, size_t size, bool v4) const {
  if (v4) {
    if (size < kSnapshotSize) return "";
    const bool nonwake = rings_[1].fd >= 0 && rings_[1].size != 0;
    const std::string nonwake_text =
        nonwake ? StringPrintf("nonWakeTxCnt: %u, nonWakeTxBytes: %lu, nonWakeTxWriteReadDiff: %u, ",
                               U32(d + 16), static_cast<unsigned long>(U64(d + 20)), U32(d + 28))
                : "";
    return StringPrintf(
        "UKT msg: { txCnt: %u, txBytes: %lu, txWriteReadDiff: %u, %srxCnt: %u, rxBytes: %lu, "
        "pendingTxAck (< ring size / 4, compare to AP txWriteReadDiff): %u, activeMsgType: %d, "
        "workScheduled: %d, enqueueFailCnt: %hu, refCnt: %hhu }",
        U32(d), static_cast<unsigned long>(U64(d + 4)), U32(d + 12), nonwake_text.c_str(),
        U32(d + 32), static_cast<unsigned long>(U64(d + 36)), U32(d + 44), d[48], d[49],
        U16(d + 50), d[52]);
  }
  if (size < 46) return "";
  return StringPrintf(
      "UKT state: { txCnt: %u, txBytes: %lu, txWriteReadDiff: %u, rxCnt: %u, rxBytes: %lu, "
      "pendingTxAck: %u, activeMsgType: %d, workScheduled: %d, enqueueFailCnt: %u, refCnt: %u }",
      U32(d), static_cast<unsigned long>(U64(d + 4)), U32(d + 12), U32(d + 16),
      static_cast<unsigned long>(U64(d + 20)), U32(d + 28), d[32], d[33], U32(d + 34),
      U32(d + 38));
}

// Logs the peer's counters beside this side's own, so the two views of the rings can be compared.
// Must be called without mutex_ held.
void YkwApTransport::LogFatalError(const uint8_t* m, size_t size) {
  uint8_t version;
  uint32_t write_read_diff;
  uint64_t written;
  uint32_t tx_count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    version = version_;
    tx_count = tx_count_;
    written = total_written_;
    // Bytes written but not yet acked. With a size of 100, write at 20 and read at 80 give (20 +
    // 100 - 80) % 100 = 40. A full ring needs its own case because the formula gives 0 for it, and
    // the divisor is at least 1 because this can run before a ring size is known.
    write_read_diff = ring_full_ ? tx_ring_size_
                                 : (write_offset_ + tx_ring_size_ - read_offset_) %
                                       std::max<uint32_t>(tx_ring_size_, 1);
  }
  LOG(ERROR) << StringPrintf("[%s] Received fatal error (%hhu) notification from UKT side: ",
                             name_.c_str(), m[1]);
  // Bytes 0 and 1 are the message type and the error code; the snapshot starts after them.
  const size_t body = size > 2 ? size - 2 : 0;
  if (version >= 4) {
    LOG(ERROR) << StringPrintf("[%s] %s", name_.c_str(), SnapshotText(m + 2, body, true).c_str());
  } else if (version >= 2) {
    LOG(ERROR) << StringPrintf("[%s] %s", name_.c_str(), SnapshotText(m + 2, body, false).c_str());
  }
  const RxRing& wake = rings_[0];
  const RxRing& nonwake = rings_[1];
  const std::string nonwake_text =
      nonwake.fd >= 0 && nonwake.size != 0
          ? StringPrintf(", nonWakeRxCnt: %u, nonWakeRxBytes: %lu, nonWakePendingTxAck: %u",
                         nonwake.message_count, static_cast<unsigned long>(nonwake.total_consumed),
                         nonwake.consumed_since_ack)
          : "";
  LOG(ERROR) << StringPrintf(
      "AP state: { txCnt: %u, txBytes: %lu, txWriteReadDiff: %u, rxCnt: %u, rxBytes: %lu, "
      "pendingTxAck: %u%s }",
      tx_count, static_cast<unsigned long>(written), write_read_diff, wake.message_count,
      static_cast<unsigned long>(wake.total_consumed), wake.consumed_since_ack,
      nonwake_text.c_str());
}

// Returns the byte count, 0 when nothing is ready, or -1 with the reason in status. Running out of
// memory is retried after a sleep, as in WriteToControl().
ssize_t YkwApTransport::ReadRxRing(RxRing& ring, uint8_t* buffer, size_t size, Status* status) {
  for (int attempt = 1;; ++attempt) {
    const ssize_t got = TEMP_FAILURE_RETRY(read(ring.fd, buffer, size));
    if (got >= 0) return got;
    const int error = errno;
    if (error == EAGAIN) return 0;
    if (error == ENOMEM) {
      if (attempt == 1) {
        LOG(WARNING) << StringPrintf("[%s] Waiting on read of %zu bytes from rx ring due to OOM.",
                                     name_.c_str(), size);
      }
      if (attempt >= kOomRetries) {
        LOG(ERROR) << StringPrintf("[%s] Failed to read RX ring %d times due to ENOMEM",
                                   name_.c_str(), attempt);
        *status = Status::kResourceExhausted;
        return -1;
      }
      std::this_thread::sleep_for(kOomSleep);
      continue;
    }
    LOG(ERROR) << StringPrintf("Failed to read from fd %d: %zd, %d", ring.fd, got, error);
    LOG(ERROR) << StringPrintf("[%s] Failed to read from rx ring with: %zd, %d", name_.c_str(),
                               got, error);
    *status = MappedErrno(error);
    return -1;
  }
}

Status YkwApTransport::HandleRxRing(RxRing& ring) {
  const Status status = ReadRxRingMessages(ring);
  // kInternal covers damaged or out-of-order data, which a rewind may cure. A missing device or
  // lasting lack of memory goes straight up and halts.
  if (status != Status::kInternal) return status;
  return Rewind(ring);
}

// Asks the peer to go back to the end of the last delivered message, waits for its confirmation
// and reads once more. Runs on the RX thread, which must keep handling control messages itself
// while it waits.
Status YkwApTransport::Rewind(RxRing& ring) {
  LOG(WARNING) << StringPrintf("[%s] Attempting to rewind rx ring to last good message",
                               name_.c_str());
  Status status = Status::kOk;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Peers below minor version 3 do not get the request, and the fault halts the transport.
    if (version_ < 3) {
      status = Status::kUnimplemented;
    } else {
      uint8_t request[kControlMessageSize] = {kRewindRequest};
      // Counts bytes of delivered messages, padding included, so the faulty message and whatever
      // followed it lie beyond this point.
      PutU64(request + 1, ring.total_consumed);
      status = WriteToControl(request);
      if (status == Status::kOk) ring.rewinding = true;
    }
  }
  while (status == Status::kOk) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!ring.rewinding || state_ == State::kHalted) break;
    }
    // The confirmation is handled inside this call. Ring data is left unread until the rewind is
    // done.
    if (!RxHandleEvents(/*control_only=*/true)) break;
  }
  bool rewound;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The loop can also end through a halt, so both conditions are checked again before the ring
    // is trusted to be rewound.
    rewound = status == Status::kOk && !ring.rewinding && state_ != State::kHalted;
  }
  if (!rewound) {
    LOG(ERROR) << StringPrintf("[%s] Failed to rewind the rx ring with %d", name_.c_str(),
                               static_cast<int>(status));
    Halt(Status::kInternal);
    return Status::kOk;  // halted above; the loop ends on its next turn
  }
  LOG(INFO) << StringPrintf("[%s] Successfully rewound rx ring", name_.c_str());
  // The same fault right after a rewind would rewind forever: halt instead.
  return ReadRxRingMessages(ring);
}

// Reads one chunk, splits it into messages and delivers them in order. kInternal means the data
// did not parse. Messages before the fault have been delivered and counted by then, so a rewind
// does not repeat them.
Status YkwApTransport::ReadRxRingMessages(RxRing& ring) {
  uint8_t buffer[kRxReadSize];
  Status status = Status::kOk;
  const ssize_t got = ReadRxRing(ring, buffer, sizeof(buffer), &status);
  if (got < 0) return status;
  if (got == 0) return Status::kOk;
  uint32_t header_size;
  uint8_t version;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    header_size = ukt_header_size_;
    version = version_;
  }
  size_t offset = 0;
  const size_t size = static_cast<size_t>(got);
  while (offset < size) {
    const uint8_t* h = buffer + offset;
    const size_t remaining = size - offset;
    // The fields below sit at fixed offsets in the header, so the whole header must be present
    // before they are read.
    if (remaining < header_size) {
      LOG(ERROR) << StringPrintf("[%s] Insufficient data for UktTxHdr: need %u, have %u.",
                                 name_.c_str(), header_size, static_cast<unsigned>(remaining));
      return Status::kInternal;
    }
    const uint32_t payload_size = U32(h + 16);
    const uint32_t sequence = U32(h + 20);
    Message message;
    // A version 0 header ends before these fields, so the message keeps its default type and
    // transaction id.
    if (version >= 1) {
      message.transaction_id = U32(h + 24);
      message.type = h[28];
      message.status = h[29];
    }
    const uint32_t total = PaddedSize(header_size, payload_size);
    // Checked before the size is used to allocate or copy. The sequence number must be exactly the
    // next one, so a lost or repeated message is caught here.
    if (total > ring.size || sequence != ring.expected_sequence) {
      LOG(ERROR) << StringPrintf(
          "[%s] Invalid header. UktTxHdr: {seqNum = %u, type = %hhu, size = 0x%x, totalSize = "
          "0x%x}. Ring size: 0x%x, next sequence number: %u.",
          name_.c_str(), sequence, message.type, payload_size, total, ring.size,
          ring.expected_sequence);
      return Status::kInternal;
    }
    // The message goes past the end of this chunk. With 600 bytes left of a 3000-byte message, 600
    // are copied and the other 2400 are read straight into the vector.
    if (total > remaining) {
      std::vector<uint8_t> whole(total);
      std::memcpy(whole.data(), h, remaining);
      Status read_status = Status::kOk;
      ssize_t rest = ReadRxRing(ring, whole.data() + remaining, total - remaining, &read_status);
      if (rest == 0) {
        // The rest may become readable a moment after the start.
        pollfd in{ring.fd, POLLIN, 0};
        // Waits up to 100 ms and then tries one more read. If the message is still incomplete, it
        // counts as a fault.
        if (poll(&in, 1, kRemainderWaitMs) > 0) {
          rest = ReadRxRing(ring, whole.data() + remaining, total - remaining, &read_status);
        }
      }
      if (rest != static_cast<ssize_t>(total - remaining)) {
        LOG(ERROR) << StringPrintf("[%s] Failed to read remainder %zu, total size %u with: %u",
                                   name_.c_str(), total - remaining, total,
                                   static_cast<unsigned>(rest < 0 ? 0 : rest));
        return Status::kInternal;
      }
      // Cuts off the header and the alignment padding.
      message.payload.assign(whole.begin() + header_size,
                             whole.begin() + header_size + payload_size);
      // The chunk is used up, which ends the loop.
      offset = size;
    } else {
      message.payload.assign(h + header_size, h + header_size + payload_size);
      offset += total;
    }
    // The counters change after delivery, so total_consumed marks the end of the last delivered
    // message, the point Rewind() sends. They include padding, because the message takes up that
    // much of the ring.
    DeliverMessage(ring, std::move(message));
    ++ring.expected_sequence;
    ++ring.message_count;
    ring.total_consumed += total;
    ring.consumed_since_ack += total;
    SendAckIfDue(ring);
  }
  return Status::kOk;
}

// Hands a message to the waiting Transact() call, to Dump() or to the OnRx callback. A dropped
// message still counts as consumed in the caller, so its ring space is acked.
void YkwApTransport::DeliverMessage(RxRing& ring, Message message) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (version_ >= 1 && message.type == kTransaction) {
    // The transaction id is the sequence number WriteMessage() gave the request. The waiter
    // pointer stays valid here because Transact() removes its entry under this same mutex before
    // its frame ends.
    const auto it = transactions_.find(message.transaction_id);
    if (it == transactions_.end()) {
      LOG(ERROR) << StringPrintf("[%s] Unmatched transaction response with id %u", name_.c_str(),
                                 message.transaction_id);
      return;
    }
    it->second->response = std::move(message.payload);
    it->second->remote_status = message.status;
    it->second->done = true;
    it->second->cv.notify_one();
    return;
  }
  if (version_ >= 5 && message.type == kDebugDump) {
    if (!dump_pending_) {
      LOG(ERROR) << StringPrintf("[%s] No thread waiting for debug dump", name_.c_str());
      return;
    }
    dump_ = std::move(message.payload);
    dump_cv_.notify_all();
    return;
  }
  // The callback may call Write(), which locks mutex_, so the lock must be released first.
  lock.unlock();
  callbacks_.OnRx(message.payload, message.type == kFlagged, ring.wake);
}

// Acks in batches of at least a quarter of the ring: with 4096 bytes, nothing is sent until 1024
// have been consumed. Locks mutex_, so callers must not hold it.
void YkwApTransport::SendAckIfDue(RxRing& ring) {
  if (ring.size == 0 || ring.consumed_since_ack < ring.size / 4) return;
  uint8_t ack[kControlMessageSize] = {kAck};
  PutU32(ack + 1, ring.consumed_since_ack);
  // Tells the peer which ring the count belongs to: 0 for wake, 1 for non-wake.
  ack[5] = ring.wake ? 0 : 1;
  std::lock_guard<std::mutex> lock(mutex_);
  // If the write fails, the count is kept and goes out with the next ack that is due.
  if (WriteToControl(ack) == Status::kOk) ring.consumed_since_ack = 0;
}

void YkwApTransport::Dump(std::ostream& out) {
  const auto now = std::chrono::steady_clock::now();
  out << "\nDump for YkwApTransport [" << name_ << "]\n";
  out << "Spurious wake-ups since last dump ("
      << std::chrono::duration_cast<std::chrono::milliseconds>(now - last_dump_).count()
      << "ms ago): " << spurious_wakeups_.exchange(0) << "\n";
  last_dump_ = now;
  // A dump must not hang behind a thread that holds the mutex, so it reports the mutex as busy and
  // returns.
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    out << "Internal mutex: busy\n";
    return;
  }
  out << "Internal mutex: free\n";
  if (dump_pending_) {
    LOG(WARNING) << StringPrintf("[%s] UKT dump already in progress", name_.c_str());
    return;
  }
  LOG(INFO) << StringPrintf("[%s] Fetching state and history from UKT side", name_.c_str());
  if (state_ != State::kReady) {
    LOG(ERROR) << StringPrintf("[%s] Failed to get UKT dump (timedOut? %d, halted? %d)",
                               name_.c_str(), 0, state_ == State::kHalted);
    return;
  }
  const uint8_t request[kControlMessageSize] = {kDumpRequest};
  const Status sent = WriteToControl(request);
  if (sent != Status::kOk) {
    LOG(ERROR) << StringPrintf("[%s] Failed to write debug dump request with %d", name_.c_str(),
                               static_cast<int>(sent));
    return;
  }
  // mutex_ stays held from the request until the wait releases it, so the RX thread cannot handle
  // the reply before this flag is set. Without the flag, DeliverMessage() drops the reply.
  dump_pending_ = true;
  dump_.reset();
  const bool got = dump_cv_.wait_for(lock, kDumpTimeout, [&] {
    return dump_.has_value() || state_ != State::kReady;
  });
  // Cleared on a timeout too, so a late reply is dropped and a later Dump() can start again.
  dump_pending_ = false;
  if (!dump_.has_value()) {
    LOG(ERROR) << StringPrintf("[%s] Failed to get UKT dump (timedOut? %d, halted? %d)",
                               name_.c_str(), !got, state_ == State::kHalted);
    return;
  }
  std::vector<uint8_t> dump = std::move(*dump_);
  dump_.reset();
  // The data has been moved to a local, so formatting runs without blocking writers or the RX
  // thread.
  lock.unlock();
  // The snapshot alone takes 53 bytes.
  if (dump.size() <= 52) {
    LOG(ERROR) << StringPrintf("[%s] Received invalid UKT dump", name_.c_str());
    return;
  }
  PrintUktDump(out, dump);
}

// Layout after the snapshot: u32 timer Hz; u8 n, n control records of 73
// bytes (u8 direction, u64 ticks, u8 type, 63 message bytes); u8 n, n AP->UKT
// entries (u64 send time, u32 size, u32 seq, u8 type, 32 payload bytes);
// u8 n, n UKT->AP entries (u32 size, u32 seq, u32 txn id, u8 type, u8 txn
// status, u8 waking, u8 AP awake, 32 payload bytes).
void YkwApTransport::PrintUktDump(std::ostream& out, const std::vector<uint8_t>& dump) {
  out << SnapshotText(dump.data(), dump.size(), true) << "\n";
  out << "\nUKT-side Message history: \n";
  size_t at = kSnapshotSize;
  if (dump.size() < at + 4) {
    LOG(ERROR) << StringPrintf("[%s] History must be preceded by UKT timer frequency",
                               name_.c_str());
    return;
  }
  // The frequency is a divisor below, so a reported zero becomes 1.
  const uint32_t hz = std::max<uint32_t>(U32(dump.data() + at), 1);
  at += 4;
  // Checks the space left from the current value of at, which is captured by reference and moves
  // on with the parsing. Counts are single bytes, so need stays small: 255 control records take
  // 18615 bytes.
  auto too_small = [&](size_t need) {
    if (dump.size() >= at + need) return false;
    LOG(ERROR) << StringPrintf("[%s] UKT-side message history too small for expected data",
                               name_.c_str());
    return true;
  };
  if (too_small(1)) return;
  const size_t records = dump[at++];
  if (too_small(records * kControlRecordSize)) return;
  out << "Control Messages: \n";
  // Printed from the last stored record to the first, unlike the ring entries below.
  for (size_t i = records; i-- > 0;) {
    const uint8_t* r = dump.data() + at + i * kControlRecordSize;
    const uint64_t ticks = U64(r + 1);
    // Whole seconds and the remainder are converted apart, so a large tick count does not overflow
    // when multiplied by a billion. At 1000 Hz, 2500 ticks give 2 s plus 500 * 1000000000 / 1000
    // ns, which is 2.5 s.
    const uint64_t boot_ns = ticks / hz * 1000000000ull + ticks % hz * 1000000000ull / hz;
    out << (r[0] == 0 ? "AP->UKT" : "UKT->AP") << " " << WallClock(boot_ns)
        << "; type: " << static_cast<int>(r[9]) << "; [ ";
    // The longest body is 43 bytes, so this stays inside the 63 message bytes of the record.
    for (size_t b = 0; b < ControlBodyLength(r[9]); ++b) out << StringPrintf("%02x ", r[10 + b]);
    out << "]\n";
  }
  at += records * kControlRecordSize;
  constexpr size_t kApEntry = 8 + 4 + 4 + 1 + kPayloadSnapshot;
  constexpr size_t kUktEntry = 4 + 4 + 4 + 4 + kPayloadSnapshot;
  if (too_small(1)) return;
  const size_t ap_entries = dump[at++];
  if (too_small(ap_entries * kApEntry)) return;
  out << "AP->UKT Ring Buffer Messages: \n";
  for (size_t i = 0; i < ap_entries; ++i, at += kApEntry) {
    const uint8_t* e = dump.data() + at;
    // The size of the original message, which can exceed the 32 bytes stored. The snapshot is cut
    // to the smaller of the two.
    const uint32_t size = U32(e + 8);
    out << " (" << i << "): hdr { sendTime: " << WallClock(U64(e)) << ", size: " << size
        << ", seqNum: " << U32(e + 12) << ", type: " << static_cast<int>(e[16])
        << " }; snapshot: " << HexSnapshot(e + 17, std::min<size_t>(size, kPayloadSnapshot), size)
        << "\n";
  }
  if (too_small(1)) return;
  const size_t ukt_entries = dump[at++];
  // Checked for the whole list at once, so the loop can read its 48-byte entries without further
  // checks.
  if (too_small(ukt_entries * kUktEntry)) return;
  out << "UKT->AP Ring Buffer Messages: \n";
  for (size_t i = 0; i < ukt_entries; ++i, at += kUktEntry) {
    const uint8_t* e = dump.data() + at;
    const uint32_t size = U32(e);
    out << " (" << i << "): hdr { size: " << size << ", seqNum: " << U32(e + 4)
        << ", txnId: " << U32(e + 8) << ", type: " << static_cast<int>(e[12])
        << ", txnStatus: " << static_cast<int>(e[13]) << " }; waking? " << static_cast<int>(e[14])
        << ", AP awake? " << static_cast<int>(e[15])
        << "; snapshot: " << HexSnapshot(e + 16, std::min<size_t>(size, kPayloadSnapshot), size)
        << "\n";
  }
}

}  // namespace android::chre
