/*
 * Simulates the device end of a message ring whose nodes, opened by the AP, are really socket
 * pairs. Opening a node gives the AP one end and stores the other in channels_; a thread then
 * polls the control and transmit channels, records what arrives and answers it, while the two
 * receive channels are written to. State shared with callers is guarded by mutex_, and functions
 * ending in "Locked" expect it to be held. Whenever channels change, generation_ is raised and
 * wake_ is signalled, so the thread stops using old descriptors.
 */
#include "platform/sim/ukt_ring/sim_ukt_ring.h"

#include <android-base/logging.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/paths/path_resolver.h"

namespace platform::sim {
namespace {

constexpr char kDevicePrefix[] = "/dev/zuq-";
constexpr size_t kControlOut = 56;
// Size at offset 8, sequence number at 12, type at 16, payload from 17.
constexpr size_t kApHeaderSize = 17;
// The AP reads its ring 2048 bytes at a time and reads a longer message's
// remainder separately: a message goes out as at most two records.
constexpr size_t kApReadSize = 2048;
constexpr int kSocketBuffer = 1 << 20;

enum Channel { kControl = 0, kTx = 1, kRx = 2, kNonWake = 3 };

// Little-endian: bytes 01 02 00 00 give 513. The top byte is widened to unsigned first, because
// shifting it by 24 as an int could reach the sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint64_t U64(const uint8_t* p) { return U32(p) | (uint64_t{U32(p + 4)} << 32); }
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Rounds up to a multiple of 32: a 30-byte header with 5 bytes of payload takes 64, while 32 stays
// 32.
uint32_t Padded(size_t size) { return static_cast<uint32_t>((size + 31) / 32 * 32); }

}  // namespace

SimUktRing::SimUktRing() : SimUktRing(Options{}) {}

SimUktRing::SimUktRing(Options options) : options_(std::move(options)) {
  // The nodes are sockets here: a write after the UKT went away must fail
  // with an error, as the driver's does, instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  // An eventfd keeps its count until it is read, so a wake-up sent before the thread reaches poll
  // is not lost.
  wake_.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  // The order must match enum Channel, since the index becomes the channel number. An empty name
  // means that the node does not exist.
  const std::string names[4] = {options_.control, options_.tx, options_.rx, options_.nonwake_rx};
  for (int which = 0; which < 4; ++which) {
    if (names[which].empty()) continue;
    platform::RegisterDeviceNode(kDevicePrefix + names[which],
                                 [this, which](int flags) { return OpenChannel(which, flags); });
  }
  thread_ = std::thread([this] { Loop(); });
}

SimUktRing::~SimUktRing() {
  // The registered callbacks hold this, so they are withdrawn first. Then the thread is told to
  // stop, woken from its endless poll and joined before the members it uses are destroyed.
  for (const std::string& name : {options_.control, options_.tx, options_.rx, options_.nonwake_rx})
    if (!name.empty()) platform::RegisterDeviceNode(kDevicePrefix + name, nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = write(wake_.get(), &one, sizeof(one));
  thread_.join();
}

int SimUktRing::OpenChannel(int which, int flags) {
  int pair[2];
  // SOCK_SEQPACKET keeps record boundaries: one recv returns one message as the AP wrote it.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  for (int fd : pair) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof(kSocketBuffer));
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof(kSocketBuffer));
  }
  // Applies to the AP's end alone; the end kept here stays blocking, and Loop passes MSG_DONTWAIT
  // instead.
  if (flags & O_NONBLOCK) fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replacing the descriptor closes the end of an earlier open, so that its holder sees a
    // hang-up.
    channels_[which].reset(pair[1]);
    ++generation_;
    if (which == kControl) {
      // A new session: the AP starts over.
      ++sessions_;
      // Rewind offsets count from the start of a session, so the replay list has to start empty.
      // The recorded messages and acknowledgement totals are kept across sessions.
      sent_.clear();
      nonwake_sent_ = 0;
    }
  }
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = write(wake_.get(), &one, sizeof(one));
  return pair[0];
}

void SimUktRing::Loop() {
  std::vector<uint8_t> buffer(1 << 17);
  while (true) {
    // Poll skips negative descriptors, so a closed channel can keep its slot.
    pollfd fds[3] = {{wake_.get(), POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
    uint64_t generation;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      fds[1].fd = channels_[kControl].get();
      fds[2].fd = channels_[kTx].get();
      generation = generation_;
    }
    if (poll(fds, 3, -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      uint64_t value;
      [[maybe_unused]] ssize_t ignored = read(wake_.get(), &value, sizeof(value));
      continue;  // the channels may have changed
    }
    for (int i = 1; i < 3; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const int channel = i == 1 ? kControl : kTx;
      ssize_t got;
      {
        // Read under the lock, and only from the channel that was polled.
        std::lock_guard<std::mutex> lock(mutex_);
        // After the lock was released, the polled descriptor may have been closed and its number
        // given to another file. A changed generation means that the snapshot is stale, so the
        // loop takes a new one.
        if (generation_ != generation) break;
        got = recv(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN)) {
          // The AP closed its side: drop ours until the next open.
          channels_[channel].reset();
          ++generation_;
          break;
        }
      }
      // Nothing to read after all. The handlers below run without the lock because they take
      // mutex_ themselves.
      if (got < 0) continue;
      if (i == 1) {
        HandleControl(buffer.data(), static_cast<size_t>(got));
      } else {
        HandleRing(buffer.data(), static_cast<size_t>(got));
      }
    }
  }
}

// A header_size of zero means "choose by version". The 30-byte form adds six bytes to the 24-byte
// one: transaction id, type and transaction status.
uint32_t SimUktRing::HeaderSize() const {
  if (options_.header_size != 0) return options_.header_size;
  return options_.minor_version == 0 ? 24 : 30;
}

void SimUktRing::HandleControl(const uint8_t* message, size_t size) {
  std::unique_lock<std::mutex> lock(mutex_);
  control_.emplace_back(message, message + size);
  changed_.notify_all();
  // The first byte can be read without a check because Loop treats an empty read as a closed
  // channel and does not pass it on.
  switch (message[0]) {
    case 0:  // pause
      if (options_.answer_pause) SendControlLocked({1});
      break;
    case 2: {  // sync
      // Layout: type at 0, ring sizes at 1 and 5, header size at 9, versions at 13 and 14,
      // non-wake ring size at 15. A zero in the last field reports that there is no such ring.
      Bytes answer(19, 0);
      answer[0] = 3;
      PutU32(&answer[1], options_.ap_tx_ring_size);
      PutU32(&answer[5], options_.ap_rx_ring_size);
      PutU32(&answer[9], HeaderSize());
      answer[13] = options_.major_version;
      answer[14] = options_.minor_version;
      PutU32(&answer[15], options_.nonwake_rx.empty() ? 0 : options_.ap_nonwake_ring_size);
      SendControlLocked(answer);
      break;
    }
    // A message under six bytes counts for the ordinary ring, and one under five adds nothing.
    case 4:  // acknowledgement, [5] set for the non-wake ring
      (size >= 6 && message[5] ? acknowledged_nonwake_ : acknowledged_) +=
          size >= 5 ? U32(message + 1) : 0;
      break;
    // With records of 32, 64 and 32 bytes and 32 consumed, the first is skipped and the other two
    // are sent again. Their index serves as sequence number, even if they first went out with
    // another one. A message under nine bytes replays the whole list.
    case 6: {  // rewind: replay from the first byte the AP did not take
      const uint64_t consumed = size >= 9 ? U64(message + 1) : 0;
      SendControlLocked({7});
      uint64_t at = 0;
      for (size_t i = 0; i < sent_.size(); ++i) {
        if (at >= consumed) WriteRingLocked(kRx, sent_[i], static_cast<uint32_t>(i));
        at += sent_[i].padded_size;
      }
      break;
    }
    case 8:  // debug dump
      if (dump_payload_) {
        lock.unlock();
        SendToAp(*dump_payload_, 3);
      }
      break;
    default:
      break;
  }
}

void SimUktRing::HandleRing(const uint8_t* data, size_t size) {
  // A record too short for the header is dropped without being recorded or acknowledged.
  if (size < kApHeaderSize) return;
  ApMessage message;
  message.size = U32(data + 8);
  message.sequence_number = U32(data + 12);
  message.type = data[16];
  message.padded_size = static_cast<uint32_t>(size);
  // Trims padding and also limits a declared size larger than what arrived: of a 40-byte record
  // with size 10, 10 of the 23 bytes after the header are kept.
  const size_t payload = std::min<size_t>(message.size, size - kApHeaderSize);
  message.payload.assign(data + kApHeaderSize, data + kApHeaderSize + payload);

  // Handlers are copied under the lock and called after it is released, so they may call SendToAp
  // or other locking methods without deadlock.
  TransactionHandler transaction;
  MessageHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(message);
    changed_.notify_all();
    if (options_.auto_ack) {
      Bytes ack(5, 0);
      ack[0] = 4;
      // The whole record is acknowledged, header and padding included, not just the payload.
      PutU32(&ack[1], message.padded_size);
      SendControlLocked(ack);
    }
    transaction = transaction_handler_;
    handler = message_handler_;
  }
  // Without a handler, a transaction is answered with status 0 and no data; a handler that returns
  // nullopt leaves it unanswered. The request's sequence number goes back as the transaction id,
  // which lets the AP match the two.
  if (message.type == 1) {
    const auto answer = transaction ? transaction(message)
                                    : std::make_optional(std::make_pair(uint8_t{0}, Bytes{}));
    if (answer) SendToAp(answer->second, 1, std::nullopt, message.sequence_number, answer->first);
  } else if (handler) {
    handler(message);
  }
}

void SimUktRing::SendControlLocked(const Bytes& message) {
  if (!channels_[kControl].ok()) return;
  // Control records have a fixed length: shorter messages are filled with zeros and longer ones
  // cut.
  Bytes out(kControlOut, 0);
  std::copy_n(message.begin(), std::min(message.size(), kControlOut), out.begin());
  [[maybe_unused]] ssize_t ignored =
      send(channels_[kControl].get(), out.data(), out.size(), MSG_NOSIGNAL);
}

void SimUktRing::WriteRingLocked(int channel, const Sent& sent, uint32_t sequence_number) {
  if (!channels_[channel].ok()) return;
  const uint32_t header = HeaderSize();
  Bytes out(sent.padded_size, 0);
  PutU32(&out[16], static_cast<uint32_t>(sent.payload.size()));
  PutU32(&out[20], sequence_number);
  // The 24-byte header has no room for these fields, so type and transaction data are not sent
  // with it.
  if (header >= 30) {
    PutU32(&out[24], sent.transaction_id);
    out[28] = sent.type;
    out[29] = sent.transaction_status;
  }
  std::copy(sent.payload.begin(), sent.payload.end(), out.begin() + header);
  // A 2100-byte payload with a 30-byte header is padded to 2144 and goes out as 2048 + 96 bytes.
  const size_t first = std::min(out.size(), kApReadSize);
  [[maybe_unused]] ssize_t ignored =
      send(channels_[channel].get(), out.data(), first, MSG_NOSIGNAL);
  if (out.size() > first) {
    ignored = send(channels_[channel].get(), out.data() + first, out.size() - first, MSG_NOSIGNAL);
  }
}

void SimUktRing::SendToAp(const Bytes& payload, uint8_t type,
                          std::optional<uint32_t> sequence_number, uint32_t transaction_id,
                          uint8_t transaction_status) {
  std::lock_guard<std::mutex> lock(mutex_);
  Sent sent{payload, type, transaction_id, transaction_status,
            Padded(HeaderSize() + payload.size())};
  // The default number is the message's index in sent_. A caller's own number changes this
  // transmission alone, and the message is stored even if the channel is closed, so a rewind can
  // still deliver it.
  const uint32_t right = static_cast<uint32_t>(sent_.size());
  sent_.push_back(sent);
  WriteRingLocked(kRx, sent, sequence_number.value_or(right));
}

void SimUktRing::SendToApNonWake(const Bytes& payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Sent sent{payload, 0, 0, 0, Padded(HeaderSize() + payload.size())};
  // Numbered by a separate counter and not stored, so a rewind does not repeat these messages.
  WriteRingLocked(kNonWake, sent, nonwake_sent_++);
}

void SimUktRing::SendRawToAp(const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty record would look like end of file to the reader, so it is not sent. Raw bytes are
  // not stored either and do not count in rewind offsets.
  if (channels_[kRx].ok() && !bytes.empty())
    [[maybe_unused]] ssize_t ignored =
        send(channels_[kRx].get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void SimUktRing::SendControl(const Bytes& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  SendControlLocked(message);
}

void SimUktRing::Ack(uint32_t bytes) {
  Bytes ack(5, 0);
  ack[0] = 4;
  PutU32(&ack[1], bytes);
  SendControl(ack);
}

void SimUktRing::SetTransactionHandler(TransactionHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  transaction_handler_ = std::move(handler);
}

void SimUktRing::SetMessageHandler(MessageHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  message_handler_ = std::move(handler);
}

void SimUktRing::SetDumpPayload(std::optional<Bytes> payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  dump_payload_ = std::move(payload);
}

// Closes the simulator's ends, which the AP sees as a hang-up. The nodes stay registered, so it
// can open them again.
void SimUktRing::Crash() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& channel : channels_) channel.reset();
    ++generation_;
  }
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = write(wake_.get(), &one, sizeof(one));
}

std::vector<SimUktRing::ApMessage> SimUktRing::Messages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

// Counts messages since construction, including those that came before the call; returns false if
// the timeout passes first.
bool SimUktRing::WaitForMessages(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
}

std::vector<SimUktRing::Bytes> SimUktRing::ControlFromAp() {
  std::lock_guard<std::mutex> lock(mutex_);
  return control_;
}

// Earlier messages of the type count too: to wait for a second sync, pass a count of 2.
bool SimUktRing::WaitForControl(uint8_t type, size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    return static_cast<size_t>(std::count_if(control_.begin(), control_.end(), [&](const Bytes& m) {
             return !m.empty() && m[0] == type;
           })) >= count;
  });
}

uint64_t SimUktRing::AcknowledgedBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return acknowledged_;
}

uint64_t SimUktRing::AcknowledgedNonWakeBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return acknowledged_nonwake_;
}

int SimUktRing::Sessions() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_;
}

}  // namespace platform::sim
