#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bthal/chre/pw_status.h"

namespace android::chre {

// The application processor's side of a message link to the always-on
// co-processor (UKT): payloads travel over two ring devices, with a control
// channel for the pause/sync handshake, acknowledgements, rewinds, error
// reports and debug dumps. Owns its device fds and one RX thread (SCHED_FIFO
// 10 where permitted), which handles the control channel and the RX rings
// and calls the callbacks without the transport's mutex held. Write may be
// called from any thread, the RX thread included (it then drives the
// control channel itself while it waits for room); Transact and Dump only
// from other threads. Every failure is a status; after a halt every
// operation returns the halt status.
class YkwApTransport {
 public:
  class Callbacks {
   public:
    virtual ~Callbacks() = default;
    virtual void OnRx(std::span<const uint8_t> payload, bool flagged, bool from_wake_ring) {
      (void)from_wake_ring;
      OnRx(payload, flagged);
    }
    virtual void OnRx(std::span<const uint8_t> payload, bool flagged) = 0;
    // Once, on the RX thread; not for the destructor's own halt.
    virtual void OnHalt(pw::Status status) = 0;
  };

  enum FeatureFlag : uint32_t { kFeatureTransactions = 1 };

  struct WriteResult {
    pw::Status status = pw::Status::kOk;
    uint32_t sequence_number = 0;
  };
  struct TransactResult {
    pw::Status status = pw::Status::kOk;
    std::vector<uint8_t> response;
  };
  using Spans = std::vector<std::span<const uint8_t>>;

  // AP TX ring header (version 1.2) and the UKT's header sizes.
  static constexpr uint32_t kApTxHeaderSize = 17;
  static constexpr uint8_t kApTxHeaderMinorVersion = 2;
  static constexpr uint32_t kUktTxHeaderSizeV0 = 24;
  static constexpr uint32_t kUktTxHeaderSizeV1 = 30;
  static constexpr uint8_t kLatestUktMinorVersion = 5;
  static constexpr size_t kControlMessageSize = 48;
  static constexpr size_t kControlReadSize = 56;
  static constexpr size_t kRingAlignment = 32;

  // Channel N is the device "/dev/zuq-" N.
  YkwApTransport(std::string control_channel, std::string tx_ring, std::string rx_ring,
                 Callbacks& callbacks, std::string name,
                 std::optional<std::string> nonwake_rx_ring = std::nullopt);
  ~YkwApTransport();
  YkwApTransport(const YkwApTransport&) = delete;
  YkwApTransport& operator=(const YkwApTransport&) = delete;

  pw::Status WaitForReady(std::chrono::milliseconds timeout);
  bool SupportsFeature(uint32_t flag);
  WriteResult Write(const Spans& spans, bool flagged);
  TransactResult Transact(const Spans& spans, std::chrono::milliseconds timeout);
  void Dump(std::ostream& out);

  // The bytes a payload of `size` occupies on the AP TX ring.
  static uint32_t PaddedSize(uint64_t header_size, uint64_t payload_size);

 private:
  enum class State : int { kCreated = 0, kPaused = 1, kReady = 2, kHalted = 3 };
  enum RingMsgType : uint8_t { kPlain = 0, kTransaction = 1, kFlagged = 2, kDebugDump = 3 };

  struct RxRing {
    int fd = -1;
    uint32_t size = 0;
    uint32_t consumed_since_ack = 0;
    uint32_t expected_sequence = 0;
    uint64_t total_consumed = 0;
    uint32_t message_count = 0;
    bool rewinding = false;
    bool wake = true;
  };
  struct Writer {
    std::condition_variable cv;
    uint32_t needed = 0;
    bool on_rx_thread = false;
  };
  struct TxnWaiter {
    std::vector<uint8_t> response;
    uint8_t remote_status = 0;
    bool done = false;
    std::condition_variable cv;
  };
  struct Message {
    uint8_t type = 0;
    uint32_t transaction_id = 0;
    uint8_t status = 0;
    std::vector<uint8_t> payload;
  };

  bool FdsValid() const;
  void Open();
  pw::Status WriteToControl(const uint8_t (&message)[kControlMessageSize]);
  WriteResult WriteMessage(const Spans& spans, RingMsgType type, TxnWaiter* waiter);
  uint32_t FreeSpaceLocked() const REQUIRES(mutex_);
  void WakeNextWriterLocked() REQUIRES(mutex_);
  void RxLoop();
  bool RxHandleEvents(bool control_only);
  pw::Status HandleControlMessage(const uint8_t* message, size_t size);
  pw::Status HandleRxRing(RxRing& ring);
  pw::Status ReadRxRingMessages(RxRing& ring);
  // >0 bytes read, 0 no data, <0 a status (negated).
  ssize_t ReadRxRing(RxRing& ring, uint8_t* buffer, size_t size, pw::Status* status);
  void DrainRing(int fd);
  void DeliverMessage(RxRing& ring, Message message);
  // Acknowledges the ring's bytes once they reach a quarter of its size.
  void SendAckIfDue(RxRing& ring);
  pw::Status Rewind(RxRing& ring);
  void Halt(pw::Status status);
  void HaltInternalLocked(pw::Status status) REQUIRES(mutex_);
  // On the RX thread: reports the halt once. Returns false.
  bool CompleteHalt();
  void LogFatalError(const uint8_t* message, size_t size);
  std::string SnapshotText(const uint8_t* data, size_t size, bool v4) const;
  void PrintUktDump(std::ostream& out, const std::vector<uint8_t>& dump);
  bool OnRxThread() const { return std::this_thread::get_id() == rx_thread_id_.load(); }

  const std::string name_;
  Callbacks& callbacks_;
  const std::optional<std::string> nonwake_name_;
  android::base::unique_fd control_fd_;
  android::base::unique_fd tx_fd_;
  android::base::unique_fd rx_fd_;
  android::base::unique_fd nonwake_fd_;
  android::base::unique_fd halt_fd_;
  android::base::unique_fd epoll_fd_;

  mutable std::mutex mutex_;
  std::condition_variable ready_cv_;
  State state_ GUARDED_BY(mutex_) = State::kCreated;
  std::atomic<int> halt_status_{0};
  bool halt_reported_ = false;  // RX thread only

  uint8_t version_ GUARDED_BY(mutex_) = 0;
  uint32_t ukt_header_size_ GUARDED_BY(mutex_) = 0;
  uint32_t tx_ring_size_ GUARDED_BY(mutex_) = 0;
  bool nonwake_in_use_ GUARDED_BY(mutex_) = false;

  uint32_t write_offset_ GUARDED_BY(mutex_) = 0;
  uint32_t read_offset_ GUARDED_BY(mutex_) = 0;
  bool ring_full_ GUARDED_BY(mutex_) = false;
  uint32_t next_sequence_ GUARDED_BY(mutex_) = 0;
  uint64_t total_written_ GUARDED_BY(mutex_) = 0;
  uint32_t tx_count_ GUARDED_BY(mutex_) = 0;
  std::deque<Writer*> writers_ GUARDED_BY(mutex_);

  // Read and written by the RX thread; the dump reads them under mutex_.
  RxRing rings_[2];

  std::map<uint32_t, TxnWaiter*> transactions_ GUARDED_BY(mutex_);
  int transacting_ GUARDED_BY(mutex_) = 0;
  std::condition_variable transacting_cv_;

  bool dump_pending_ GUARDED_BY(mutex_) = false;
  std::optional<std::vector<uint8_t>> dump_ GUARDED_BY(mutex_);
  std::condition_variable dump_cv_;

  std::atomic<uint32_t> spurious_wakeups_{0};
  std::chrono::steady_clock::time_point last_dump_ = std::chrono::steady_clock::now();

  std::thread rx_thread_;
  std::atomic<std::thread::id> rx_thread_id_;
};

}  // namespace android::chre
