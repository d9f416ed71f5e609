#pragma once

#include <android-base/thread_annotations.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bthal/chre/ykw_ap_transport.h"
#include <flatbuffers/flatbuffers.h>

namespace android::hardware::bluetooth::hci {

// The one process-wide way for Bluetooth to reach the controller while the
// co-processor (UKT) owns its UART. Owns the ring transport, sends the HCI
// and control messages, recreates the transport after a UKT crash (holding
// requests back meanwhile and replaying them), and delivers received packets
// to the installed callbacks on its own receive-loop thread (SCHED_FIFO 10
// where permitted).
// Thread-safe: senders and control requests share the transport lock;
// preparation, halt handling and Deinitialize take it exclusively. The
// transport's RX thread only queues what it receives.
class YkwApTransportHelper : public android::chre::YkwApTransport::Callbacks {
 public:
  using Bytes = std::vector<uint8_t>;
  using PacketCallback = std::function<void(const Bytes&)>;
  // Tells the Wi-Fi side around a change of the Bluetooth power line
  // (5/6 before/after on, 3/4 before/after off).
  using RegOnCoordinator = std::function<void(int message)>;
  using ErrorReporter = std::function<void(uint8_t code, const std::string& text)>;

  // Preparation pacing; tests shorten it.
  struct Timing {
    int attempts = 20;
    std::chrono::milliseconds ready_timeout{500};
    std::chrono::milliseconds retry_delay{500};
    std::chrono::milliseconds transact_timeout{800};
    std::chrono::milliseconds power_on_settle{50};
    std::chrono::milliseconds restore_retry_delay{200};
  };

  static constexpr uint8_t kChreYkwTransportPrepareError = 0xA1;
  static constexpr uint8_t kChreYkwUnimplementedPacketTypeError = 0xA2;
  static constexpr uint8_t kChreYkwOnHaltUktCrash = 0xA3;
  static constexpr uint8_t kChreYkwOnHaltInternalError = 0xA4;

  static YkwApTransportHelper& Get();

  YkwApTransportHelper();
  // Tests: their own instance with their own pacing.
  explicit YkwApTransportHelper(Timing timing);
  ~YkwApTransportHelper() override;

  virtual bool IsTransportDead();
  virtual bool PrepareTransport();
  virtual void PrepareTransportAsync();
  virtual void InitializeCallback(PacketCallback event, PacketCallback acl, PacketCallback sco,
                                  PacketCallback iso, PacketCallback thread);
  virtual void DeinitializeCallback();
  virtual void Deinitialize();
  virtual bool GetChreDebugDump();
  virtual bool PowerControl(bool on, bool power_by_coprocessor);
  virtual bool UserialOpen(bool open);
  virtual bool LpmEnable(bool enable);
  virtual void BaudrateChange(uint32_t rate);
  virtual void NotifyConfig(bool passthrough, bool snoop_full);
  virtual bool IsUserialReady();
  virtual bool IsLpmRunning();
  virtual size_t SendHci(uint8_t type, const uint8_t* data, size_t length, bool command);
  virtual size_t SendHciBatch(const uint8_t* data, size_t length, bool sender_flag);

  void OnRx(std::span<const uint8_t> payload, bool flagged) override;
  void OnHalt(pw::Status status) override;

  // Process wiring (set once at start-up).
  void SetRegOnCoordinator(RegOnCoordinator coordinator);
  void SetErrorReporter(ErrorReporter reporter);

 private:
  using Transport = android::chre::YkwApTransport;
  struct RxEntry {
    uint32_t kind;
    Bytes body;
  };
  struct Pending {
    Bytes message;
    bool command;
  };

  std::unique_ptr<Transport> NewTransport();
  bool PrepareTransportInternal(bool after_reset);
  // Control message in a builder callback; false when not sent.
  bool ControlRequest(const char* name,
                      const std::function<void(flatbuffers::FlatBufferBuilder&)>& build,
                      bool update_success_time, bool not_ready_with_stop = false);
  pw::Status SendPayload(Transport& transport, const Bytes& payload);
  bool RestoreUart(Transport& transport);
  void PrepareTransportAsyncLocked() REQUIRES(transport_mutex_);
  void StartTask(std::function<void()> task);
  void ReplayPending();
  void RxLoop();
  void StopRxLoop();
  void Report(uint8_t code, const std::string& text);
  void QueuePending(Bytes message, bool command);

  const Timing timing_;
  std::shared_mutex transport_mutex_;
  std::unique_ptr<Transport> transport_ GUARDED_BY(transport_mutex_);
  std::shared_future<bool> preparation_ GUARDED_BY(transport_mutex_);
  std::atomic<int32_t> in_flight_{0};

  std::mutex callback_mutex_;
  PacketCallback callbacks_[5] GUARDED_BY(callback_mutex_);  // event, ACL, SCO, ISO, Thread

  std::mutex rx_mutex_;
  std::condition_variable rx_cv_;
  std::deque<RxEntry> rx_queue_ GUARDED_BY(rx_mutex_);
  bool running_ GUARDED_BY(rx_mutex_) = false;
  std::thread::id loop_id_ GUARDED_BY(rx_mutex_);
  std::thread rx_thread_;

  std::mutex pending_mutex_;
  std::deque<Pending> pending_ GUARDED_BY(pending_mutex_);

  std::atomic<bool> userial_ready_{false};
  std::atomic<bool> lpm_running_{false};

  std::mutex hooks_mutex_;
  RegOnCoordinator reg_on_ GUARDED_BY(hooks_mutex_);
  ErrorReporter reporter_ GUARDED_BY(hooks_mutex_);

  std::mutex tasks_mutex_;
  std::vector<std::thread> tasks_ GUARDED_BY(tasks_mutex_);
};

}  // namespace android::hardware::bluetooth::hci

namespace bt_helper {

// "bluetooth.last.transport_success_time" = now (real-time seconds).
void UpdateTransportSuccessTime();
// Reconnect without a reset unless the legacy gateway awaits a command's
// completion; the legacy stack is not part of this build, so never.
bool ShouldResetBtOnTransportDisconnect();
// Records the disconnection and reports `code` with `text`.
void FullBtReset(uint8_t code, const std::string& text,
                 const std::function<void(uint8_t, const std::string&)>& report);

}  // namespace bt_helper
