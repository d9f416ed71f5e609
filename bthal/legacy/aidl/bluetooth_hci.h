#pragma once

#include <aidl/android/hardware/bluetooth/BnBluetoothHci.h>
#include <android/binder_auto_utils.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bthal/legacy/aidl/controller_activity_watcher.h"
#include "bthal/legacy/hci/hci_flow_control.h"

namespace android::hardware::bluetooth::aidl::velkhost {

using ::aidl::android::hardware::bluetooth::IBluetoothHciCallbacks;

class BluetoothHci;

// Watches the stack's callbacks binder for one session.
struct BluetoothDeathRecipient {
  explicit BluetoothDeathRecipient(BluetoothHci* service);
  BluetoothHci* service;
  std::mutex mutex;
  std::shared_ptr<IBluetoothHciCallbacks> callbacks;
  ndk::SpAIBinder binder;  // keeps the linked binder
  bool has_died = false;
  ndk::ScopedAIBinder_DeathRecipient recipient;
};

// The legacy stack's IBluetoothHci: brings the controller up through the
// shim and the Broadcom bring-up, passes packets between the stack and the
// flow control, and recovers from the stack's death. Binder threads call
// the operations; the packet callbacks run on the transport's receive
// thread and read the process-wide callbacks pointer atomically.
class BluetoothHci : public ::aidl::android::hardware::bluetooth::BnBluetoothHci {
 public:
  // kFfi: served to the HCI proxy service (BluetoothHciFfi), which reports
  // the stack's death through clientDied() instead of a death link.
  enum class Variant { kBinder, kFfi };
  explicit BluetoothHci(Variant variant = Variant::kBinder);
  ~BluetoothHci() override;

  ndk::ScopedAStatus initialize(const std::shared_ptr<IBluetoothHciCallbacks>& callbacks) override;
  ndk::ScopedAStatus close() override;
  ndk::ScopedAStatus sendHciCommand(const std::vector<uint8_t>& command) override;
  ndk::ScopedAStatus sendAclData(const std::vector<uint8_t>& data) override;
  ndk::ScopedAStatus sendScoData(const std::vector<uint8_t>& data) override;
  ndk::ScopedAStatus sendIsoData(const std::vector<uint8_t>& data) override;
  binder_status_t dump(int fd, const char** args, uint32_t num_args) override;

  // The stack's death (the recipient is the cookie).
  static void OnDeath(void* cookie);
  // The coexistence driver asked for a Bluetooth reset.
  void resetBtCallback();
  // The proxy service saw the stack die (kFfi).
  void clientDied();

  // How the service ends its own process (SIGKILL; tests replace it).
  static void SetKillForTesting(std::function<void()> killer);
  // Waits for a background bring-up to finish (tests).
  void WaitForInitThread();
  hci::HciFlowControl* HciHandle() const { return hci_handle_.load(); }

 private:
  ndk::ScopedAStatus perform_init();
  void perform_close();
  void closeHci();
  void thread_perform_init();
  void StartInitThread();
  void startTamsorHalExtensions();
  void stopTamsorHalExtensions();
  int sendDataToController(uint8_t type, const std::vector<uint8_t>& data);
  void OnStackDied();
  void LinkToDeath(const std::shared_ptr<IBluetoothHciCallbacks>& callbacks);
  void InstallSignalHandler();
  void OpenCoexDevice();
  // The controller stays up while Bluetooth is off, serving Thread.
  bool BtOffMode() const;

  const Variant variant_;
  std::mutex init_mutex_;
  std::thread init_thread_;
  std::atomic<hci::HciFlowControl*> hci_handle_{nullptr};
  // Written by the init thread, read by binder threads.
  std::atomic<bool> thread_dispatcher_{false};
  std::atomic<bool> extensions_enabled_{false};
  std::shared_ptr<BluetoothDeathRecipient> death_recipient_;
  std::function<void(BluetoothDeathRecipient&)> unlink_;
  std::shared_ptr<activitywatcher::ControllerActivityWatcher> activity_watcher_;
};

// Packets from the controller to the stack (handed to the shim).
void EventCallback(const std::vector<uint8_t>& event);
void AclCallback(const std::vector<uint8_t>& data);
void ScoCallback(const std::vector<uint8_t>& data);
void IsoCallback(const std::vector<uint8_t>& data);
void ThreadCallback(const std::vector<uint8_t>& data);

}  // namespace android::hardware::bluetooth::aidl::velkhost
