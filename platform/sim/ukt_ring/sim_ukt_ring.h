#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform::sim {

// The UKT side of one co-processor ring link: the control channel and the two
// ring devices ("/dev/zuq-" + name) are registered with the path resolver as
// message sockets, so a transport opens them like the driver's nodes. It
// answers the pause/sync handshake with the configured version and ring
// sizes, records every ring message and control message the AP sends,
// acknowledges ring bytes (at once, or when a test says), answers
// transactions and dump requests, replays its ring after a rewind request and
// can crash (close its side). Every open of the control channel starts a new
// session. Handlers run on the simulator's thread; the rest is thread-safe.
//   SimUktRing ukt({.minor_version = 3});
//   ukt.SendToAp({1, 2, 3});
class SimUktRing {
 public:
  using Bytes = std::vector<uint8_t>;

  struct Options {
    std::string control = "chre_bt_offload_ctl";
    std::string tx = "chre_bt_offload_data_tx";  // the AP writes here
    std::string rx = "chre_bt_offload_data_rx";  // the AP reads here
    uint8_t major_version = 1;
    uint8_t minor_version = 5;
    uint32_t header_size = 0;  // 0: the size of the version (24 or 30)
    uint32_t ap_tx_ring_size = 65536;
    uint32_t ap_rx_ring_size = 8192;
    bool answer_pause = true;
    bool auto_ack = true;
    // A non-wake RX ring (version 1.4 and later); empty: none.
    std::string nonwake_rx = {};
    uint32_t ap_nonwake_ring_size = 4096;
  };

  // A ring message from the AP.
  struct ApMessage {
    uint32_t size = 0;
    uint32_t sequence_number = 0;
    uint8_t type = 0;  // 0 plain, 1 transaction request, 2 flagged
    uint32_t padded_size = 0;
    Bytes payload;
  };

  // (remote status, payload) answering a transaction request; nothing: no
  // answer at all.
  using TransactionHandler =
      std::function<std::optional<std::pair<uint8_t, Bytes>>(const ApMessage&)>;
  using MessageHandler = std::function<void(const ApMessage&)>;

  SimUktRing();
  explicit SimUktRing(Options options);
  ~SimUktRing();
  SimUktRing(const SimUktRing&) = delete;
  SimUktRing& operator=(const SimUktRing&) = delete;

  // --- What the AP did ---
  std::vector<ApMessage> Messages();
  bool WaitForMessages(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Every control message from the AP (48 bytes each), in order.
  std::vector<Bytes> ControlFromAp();
  bool WaitForControl(uint8_t type, size_t count = 1,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Bytes of our ring the AP acknowledged, and the non-wake marks it gave.
  uint64_t AcknowledgedBytes();
  uint64_t AcknowledgedNonWakeBytes();
  int Sessions();

  // --- What the UKT does ---
  // One ring message to the AP; the next sequence number unless one is given
  // (a wrong one is what a corrupted ring looks like; a rewind replays the
  // message with its right number).
  void SendToAp(const Bytes& payload, uint8_t type = 0,
                std::optional<uint32_t> sequence_number = std::nullopt,
                uint32_t transaction_id = 0, uint8_t transaction_status = 0);
  // Bytes on the AP's ring as they stand (one record), for damaged rings.
  void SendRawToAp(const Bytes& bytes);
  // One plain message on the non-wake ring, with its own sequence numbers.
  void SendToApNonWake(const Bytes& payload);
  // A control message (padded to 56 bytes).
  void SendControl(const Bytes& message);
  // Acknowledges bytes of the AP's ring (with auto_ack off).
  void Ack(uint32_t bytes);
  void SetTransactionHandler(TransactionHandler handler);
  // Plain and flagged ring messages, after they are recorded.
  void SetMessageHandler(MessageHandler handler);
  // The payload answering a dump request; none: no answer.
  void SetDumpPayload(std::optional<Bytes> payload);
  // The UKT goes away: its side of every channel closes.
  void Crash();

 private:
  struct Sent {
    Bytes payload;
    uint8_t type;
    uint32_t transaction_id;
    uint8_t transaction_status;
    uint32_t padded_size;
  };

  int OpenChannel(int which, int flags);
  void Loop();
  void HandleControl(const uint8_t* message, size_t size);
  void HandleRing(const uint8_t* data, size_t size);
  void WriteRingLocked(int channel, const Sent& sent, uint32_t sequence_number)
      REQUIRES(mutex_);
  void SendControlLocked(const Bytes& message) REQUIRES(mutex_);
  uint32_t HeaderSize() const;

  const Options options_;
  std::mutex mutex_;
  std::condition_variable changed_;
  android::base::unique_fd channels_[4] GUARDED_BY(mutex_);
  // Counts channel changes: a polled fd number may since stand for another.
  uint64_t generation_ GUARDED_BY(mutex_) = 0;  // control, tx, rx, non-wake rx
  android::base::unique_fd wake_;
  bool stop_ GUARDED_BY(mutex_) = false;
  int sessions_ GUARDED_BY(mutex_) = 0;
  std::vector<ApMessage> messages_ GUARDED_BY(mutex_);
  std::vector<Bytes> control_ GUARDED_BY(mutex_);
  uint64_t acknowledged_ GUARDED_BY(mutex_) = 0;
  uint64_t acknowledged_nonwake_ GUARDED_BY(mutex_) = 0;
  uint32_t nonwake_sent_ GUARDED_BY(mutex_) = 0;
  std::vector<Sent> sent_ GUARDED_BY(mutex_);
  TransactionHandler transaction_handler_ GUARDED_BY(mutex_);
  MessageHandler message_handler_ GUARDED_BY(mutex_);
  std::optional<Bytes> dump_payload_ GUARDED_BY(mutex_);
  std::thread thread_;
};

}  // namespace platform::sim
