#pragma once

#include <aidl/vendor/zorbel/bluetooth_ext/IBluetoothCco.h>

#include <array>
#include <cstdint>
#include <memory>

#include "bthal/legacy/aidl/extension_services.h"

namespace vendor::zorbel::bluetooth_ext::cco::aidl::implementation {

using ::aidl::vendor::zorbel::bluetooth_ext::ConnIntervalAction;
using ::aidl::vendor::zorbel::bluetooth_ext::IBluetoothCcoCallback;

// Connection and sniff interval optimisation (0xFF0B) of one link. The
// first request after each enable only reads the controller's capability;
// the client hears false and asks again. One process-wide state (gateway,
// capability, callback, pending count, watcher); every object serves it.
// Binder threads send; the receive thread handles the completions of the
// commands sent and calls the client with a copy of its callback.
class BluetoothCco : public ::aidl::vendor::zorbel::bluetooth_ext::BnBluetoothCco {
 public:
  static void OnBluetoothEnabled(HciFlowControl* gateway);
  static void OnBluetoothDisabled();

  ndk::ScopedAStatus registerCcoCallback(
      const std::shared_ptr<IBluetoothCcoCallback>& callback) override;
  ndk::ScopedAStatus unregisterCcoCallback(
      const std::shared_ptr<IBluetoothCcoCallback>& callback) override;
  ndk::ScopedAStatus enableConnIntervalOptimization(const std::array<uint8_t, 6>& address,
                                                    int8_t address_type,
                                                    ConnIntervalAction action) override;
};

}  // namespace vendor::zorbel::bluetooth_ext::cco::aidl::implementation
