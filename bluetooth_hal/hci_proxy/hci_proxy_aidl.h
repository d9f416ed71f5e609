#pragma once

#include <aidl/android/hardware/bluetooth/BnBluetoothHci.h>
#include <android-base/thread_annotations.h>
#include <android/binder_auto_utils.h>

#include <functional>
#include <memory>
#include <mutex>

#include "bluetooth_hal/hci_proxy/bluetooth_hci_callback.h"

namespace bluetooth_hal::hci {

using ::aidl::android::hardware::bluetooth::IBluetoothHciCallbacks;

// Watches the stack's callbacks binder for one session. The recipient itself
// is the cookie of the link. Thread-safe.
class BluetoothHalDeathRecipient {
 public:
  BluetoothHalDeathRecipient();

  // Starts watching `callbacks` (clears the died flag). False when the link fails.
  bool LinkToDeath(const std::shared_ptr<IBluetoothHciCallbacks>& callbacks);
  // False when the binder was not linked.
  bool UnlinkToDeath(const std::shared_ptr<IBluetoothHciCallbacks>& callbacks);
  void ServiceDied();

  bool HasDied();
  std::shared_ptr<IBluetoothHciCallbacks> GetCallbacks();

 private:
  static void OnBinderDied(void* cookie);

  std::mutex mutex_;
  bool died_ GUARDED_BY(mutex_) = false;
  std::shared_ptr<IBluetoothHciCallbacks> callbacks_ GUARDED_BY(mutex_);
  ndk::SpAIBinder binder_ GUARDED_BY(mutex_);
  ndk::ScopedAIBinder_DeathRecipient recipient_;
};

// BluetoothHciCallback over the stack's AIDL callbacks; strips the indicator.
class HciProxyCallback : public BluetoothHciCallback {
 public:
  explicit HciProxyCallback(std::shared_ptr<IBluetoothHciCallbacks> callbacks)
      : callbacks_(std::move(callbacks)) {}
  void InitializationComplete(BluetoothHciStatus status) override;
  void HciEventReceived(const HalPacket& packet) override;
  void AclDataReceived(const HalPacket& packet) override;
  void ScoDataReceived(const HalPacket& packet) override;
  void IsoDataReceived(const HalPacket& packet) override;

 private:
  std::shared_ptr<IBluetoothHciCallbacks> callbacks_;
};

// The IBluetoothHci served over binder. Binder threads call it; every method
// but a refused initialize returns OK.
class HciProxyAidl : public ::aidl::android::hardware::bluetooth::BnBluetoothHci {
 public:
  HciProxyAidl();

  ndk::ScopedAStatus initialize(const std::shared_ptr<IBluetoothHciCallbacks>& callbacks) override;
  ndk::ScopedAStatus close() override;
  ndk::ScopedAStatus sendHciCommand(const std::vector<uint8_t>& command) override;
  ndk::ScopedAStatus sendAclData(const std::vector<uint8_t>& data) override;
  ndk::ScopedAStatus sendScoData(const std::vector<uint8_t>& data) override;
  ndk::ScopedAStatus sendIsoData(const std::vector<uint8_t>& data) override;
  binder_status_t dump(int fd, const char** args, uint32_t num_args) override;

 private:
  std::shared_ptr<BluetoothHalDeathRecipient> death_recipient_;
  std::mutex mutex_;
  std::function<void()> unlink_ GUARDED_BY(mutex_);
};

}  // namespace bluetooth_hal::hci
