#pragma once

#include <android-base/thread_annotations.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace android::hardware::bluetooth::coex_device {

// Bluetooth's messages to the WLAN driver on "/dev/wbrc".
enum BT2WLMessage : int {
  kAckResetComplete = 2,
  kBeforeRegOff = 3,
  kAfterRegOff = 4,
  kBeforeRegOn = 5,
  kAfterRegOn = 6,
};

// What a 4-byte driver event asks.
enum class DriverEvent {
  kUnexpected,           // not from the driver (b0 != 1)
  kUnknown,              // not a reg-on event (b2 != 1)
  kOther,                // a reg-on event that needs nothing
  kDeassertRegOn,        // 0x42: big hammer
  kDeassertRegOnWithAck  // 0x43: big hammer, acknowledged
};
DriverEvent ClassifyDriverEvent(const uint8_t (&event)[4]);

// The legacy stack's client of the WLAN driver's coexistence device: tells
// the driver around BT_REG_ON changes and, on its big-hammer event, runs the
// caller's reset action, acknowledges when asked, closes the device and
// reports error 0x7F. DeviceOpen/DeviceClose come from the service's
// threads (serialised by mutex_); writes from any thread; the poll thread
// "BT_COEX_THREAD" reads events and owns the descriptor it polls. A poll
// thread that does not end within the close time-out is left to end by
// itself (it is never killed); it then closes its own descriptors. The
// device descriptor leaves `coex_fd_` before it is closed, and is written and
// closed only under `fd_mutex_`: a write never meets its close.
class CoexDevice {
 public:
  using ErrorReporter = std::function<void(uint8_t code, const std::string& text)>;

  static CoexDevice& Get();

  CoexDevice();
  ~CoexDevice();
  CoexDevice(const CoexDevice&) = delete;
  CoexDevice& operator=(const CoexDevice&) = delete;

  // One attempt; the caller retries.
  bool DeviceOpen(std::function<void()> reset_callback, int reg_on_delay_ms);
  void DeviceClose();
  void ClosePollThread();
  static bool BtRegOnCoordinate(CoexDevice* device, bool enabling, bool after);
  // False unless the whole 4-byte frame was written.
  static bool BtSend(CoexDevice* device, BT2WLMessage message);

  bool IsOpen() const { return coex_fd_.load() >= 0; }
  bool HasSockets();

  // Tests: the big hammer's report (default: the debug centre, which ends
  // the process; nullptr restores it) and how long a close waits for the
  // poll thread.
  void SetErrorReporterForTesting(ErrorReporter reporter);
  void SetCloseTimeoutForTesting(std::chrono::milliseconds timeout);

 private:
  struct Session;

  void ClosePollThreadLocked() REQUIRES(mutex_);
  void PollEventThread(std::shared_ptr<Session> session);
  // False when polling should end.
  bool ReadEvent(Session& session);
  void EndPollThread(Session& session);

  // Closes a device descriptor no longer in `coex_fd_`.
  void CloseDeviceFd(int fd);

  std::mutex mutex_;
  std::mutex fd_mutex_;
  std::atomic<int> coex_fd_{-1};
  int sock_fds_[2] GUARDED_BY(mutex_) = {-1, -1};
  std::thread poll_thread_ GUARDED_BY(mutex_);
  std::shared_ptr<Session> session_ GUARDED_BY(mutex_);
  int reg_on_delay_ms_ GUARDED_BY(mutex_) = 100;
  ErrorReporter reporter_;
  std::chrono::milliseconds close_timeout_{1000};
};

}  // namespace android::hardware::bluetooth::coex_device
