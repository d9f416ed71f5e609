#pragma once

#include <android-base/thread_annotations.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bthal/legacy/hci/hci_flow_control.h"

namespace bluetooth_hal::thread {
class ThreadDaemon;
}

namespace android::hardware::bluetooth::hci::thread {

// The legacy stack's Thread radio dispatcher: the framework's daemon and
// socket on "/data/vendor/bluetooth/thread_dispatcher_socket", fed by the
// transport's Thread callback (uplink) and sending what the Thread HAL writes
// to the controller as 0x70 packets (downlink). Thread packets here carry no
// H4 indicator: 00 00, 16-bit little-endian length, payload.
// One process-wide manager (Initialize/Cleanup); the legacy HCI service
// starts it with the gateway when the stack connects and stops it when the
// stack leaves. Uplink runs on the receive thread, downlink on the daemon
// thread; binder threads start and stop.
class ThreadManager {
 public:
  static void Initialize();
  static void Cleanup();
  // The manager; fatal when there is none.
  static ThreadManager& GetManager();
  // The manager or null; callers keep it alive while they use it.
  static std::shared_ptr<ThreadManager> Current();

  virtual ~ThreadManager() = default;

  virtual bool OnBluetoothEnabled(HciFlowControl* flow_control) = 0;
  virtual bool OnBluetoothDisabled() = 0;
  // Controller to Thread HAL.
  virtual void SendUplink(const std::vector<uint8_t>& data) = 0;
  // Thread HAL to controller.
  virtual void SendDownlink(const std::vector<uint8_t>& data) = 0;
  virtual bool IsDaemonRunning() = 0;
};

class ThreadManagerImpl : public ThreadManager {
 public:
  ThreadManagerImpl();
  ~ThreadManagerImpl() override;

  bool OnBluetoothEnabled(HciFlowControl* flow_control) override;
  bool OnBluetoothDisabled() override;
  void SendUplink(const std::vector<uint8_t>& data) override;
  void SendDownlink(const std::vector<uint8_t>& data) override;
  bool IsDaemonRunning() override;

 private:
  std::unique_ptr<::bluetooth_hal::thread::ThreadDaemon> daemon_;
  // Start and stop; never taken by the daemon thread, which Stop joins.
  std::mutex life_mutex_;
  // The gateway, and every packet in either direction.
  std::mutex mutex_;
  HciFlowControl* flow_control_ GUARDED_BY(mutex_) = nullptr;
};

}  // namespace android::hardware::bluetooth::hci::thread
