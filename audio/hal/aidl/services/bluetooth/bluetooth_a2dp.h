#pragma once

#include <aidl/android/hardware/audio/core/BnBluetoothA2dp.h>

#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/device/bt/bt.h"
#include "audio/hal/aidl/audio/router/router.h"
#include "audio/hal/aidl/audio/vendor_parameter_provider.h"

namespace vendor::zorbel::quenlith::audio::hal::services {

// IBluetoothA2dp: the framework turns A2DP offload on and off and asks for
// codec reconfiguration; a thin front end over the Bluetooth device that
// tells the router whether A2DP is enabled and re-evaluates routing. Binder
// threads; the device and the router lock their own state.
class BluetoothA2dp : public ::aidl::android::hardware::audio::core::BnBluetoothA2dp,
                      public audio::VendorParameterProvider {
 public:
  using VendorParameter = ::aidl::android::hardware::audio::core::VendorParameter;

  // `device` may be null: queries answer false, changes fail.
  BluetoothA2dp(audio::Router& router, audio::device::bt::Bluetooth* device)
      : router_(router), device_(device) {}

  ::ndk::ScopedAStatus isEnabled(bool* _aidl_return) override;
  ::ndk::ScopedAStatus setEnabled(bool in_enabled) override;
  ::ndk::ScopedAStatus supportsOffloadReconfiguration(bool* _aidl_return) override;
  ::ndk::ScopedAStatus reconfigureOffload(const std::vector<VendorParameter>& in_parameters) override;

  const std::string& GetPrefix() const override;
  std::optional<VendorParameter> GetParameter(const std::string&) override { return std::nullopt; }
  bool SetParameter(const VendorParameter& parameter) override;

 private:
  audio::Router& router_;
  audio::device::bt::Bluetooth* const device_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services
