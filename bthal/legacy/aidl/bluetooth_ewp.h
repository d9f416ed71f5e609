#pragma once

#include <aidl/vendor/zorbel/bluetooth_ext/IBluetoothEwp.h>

#include "bthal/legacy/aidl/extension_services.h"

namespace vendor::zorbel::bluetooth_ext::ewp::aidl::implementation {

// Switches the controller's EWP logging (0xFE20). One process-wide state
// (gateway, pending count, watcher); every object serves it. Binder threads
// send; the receive thread consumes the completions of the commands sent.
class BluetoothEwp : public ::aidl::vendor::zorbel::bluetooth_ext::BnBluetoothEwp {
 public:
  static void OnBluetoothEnabled(HciFlowControl* gateway);
  static void OnBluetoothDisabled();
  static PendingCommandWatcher& State();

  ndk::ScopedAStatus enableEwp(char16_t value) override;
  ndk::ScopedAStatus disableEwp() override;

 private:
  static ndk::ScopedAStatus Send(const char* function, const std::vector<uint8_t>& command);
};

}  // namespace vendor::zorbel::bluetooth_ext::ewp::aidl::implementation
