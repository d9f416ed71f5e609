#pragma once

#include <aidl/android/hardware/bluetooth/BnBluetoothHci.h>
#include <android-base/thread_annotations.h>
#include <android/binder_auto_utils.h>

#include <memory>
#include <mutex>
#include <thread>

#include "platform/hci_proxy/hci_service_c_table.h"

namespace platform::hci_proxy {

// Serves IBluetoothHci over a C function table: stack calls become table
// calls, and the C callbacks it hands to `initialize` reach the stack's
// IBluetoothHciCallbacks. The stack's death becomes the table's client-died
// entry. Thread-safe; no lock is held while the table or the stack is called.
class HciProxyService : public aidl::android::hardware::bluetooth::BnBluetoothHci {
 public:
  using IBluetoothHciCallbacks = aidl::android::hardware::bluetooth::IBluetoothHciCallbacks;

  explicit HciProxyService(const HciServiceCTable& table);
  ~HciProxyService() override;

  ndk::ScopedAStatus close() override;
  ndk::ScopedAStatus initialize(const std::shared_ptr<IBluetoothHciCallbacks>& callback) override;
  ndk::ScopedAStatus sendAclData(const std::vector<uint8_t>& data) override;
  ndk::ScopedAStatus sendHciCommand(const std::vector<uint8_t>& command) override;
  ndk::ScopedAStatus sendIsoData(const std::vector<uint8_t>& data) override;
  ndk::ScopedAStatus sendScoData(const std::vector<uint8_t>& data) override;
  binder_status_t dump(int fd, const char** args, uint32_t num_args) override;

 private:
  static void OnInitializationComplete(void* handle, int status);
  static void OnEvent(void* handle, const uint8_t* data, size_t len);
  static void OnAcl(void* handle, const uint8_t* data, size_t len);
  static void OnSco(void* handle, const uint8_t* data, size_t len);
  static void OnIso(void* handle, const uint8_t* data, size_t len);
  static void OnStackDied(void* cookie);

  std::shared_ptr<IBluetoothHciCallbacks> Callbacks();
  // Makes `callback` the session's stack and watches its death.
  void Link(const std::shared_ptr<IBluetoothHciCallbacks>& callback);
  void Unlink();

  const HciServiceCTable table_;
  std::mutex mutex_;
  std::shared_ptr<IBluetoothHciCallbacks> callbacks_ GUARDED_BY(mutex_);
  // Kept so the death link stays on one binder.
  ndk::SpAIBinder callbacks_binder_ GUARDED_BY(mutex_);
  ndk::ScopedAIBinder_DeathRecipient death_recipient_;
  // A second initialize while a session is open: its caller, the thread of
  // the call, and whether the HCI side answered it with an error.
  std::shared_ptr<IBluetoothHciCallbacks> pending_ GUARDED_BY(mutex_);
  std::thread::id pending_thread_ GUARDED_BY(mutex_);
  bool pending_refused_ GUARDED_BY(mutex_) = false;
};

}  // namespace platform::hci_proxy
