#pragma once

#include <aidl/android/hardware/audio/core/BnBluetoothA2dp.h>

#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/device/bt/bt.h"
#include "audio/hal/aidl/audio/router/router.h"
#include "audio/hal/aidl/audio/vendor_parameter_provider.h"
#include "audio/hal/aidl/services/bluetooth/bluetooth_offload.h"

namespace vendor::zorbel::quenlith::audio::hal::services {

// IBluetoothA2dp: the framework turns A2DP offload on and off and asks for
// codec reconfiguration; a thin front end over the Bluetooth device that
// tells the router whether A2DP is enabled and re-evaluates routing. Also
// the provider of the "vendor.tamsor.a2dp." parameters. Binder threads; the
// device and the router lock their own state.
class BluetoothA2dp : public ::aidl::android::hardware::audio::core::BnBluetoothA2dp,
                      public audio::VendorParameterProvider {
 public:
  using VendorParameter = ::aidl::android::hardware::audio::core::VendorParameter;
  static constexpr char kLowLatencyKey[] = "vendor.tamsor.a2dp.dynamic.low.latency";

  // `device` may be null: queries answer false, changes fail.
  BluetoothA2dp(audio::Router& router, audio::device::bt::Bluetooth* device);

  ::ndk::ScopedAStatus isEnabled(bool* _aidl_return) override;
  ::ndk::ScopedAStatus setEnabled(bool in_enabled) override;
  ::ndk::ScopedAStatus supportsOffloadReconfiguration(bool* _aidl_return) override;
  ::ndk::ScopedAStatus reconfigureOffload(const std::vector<VendorParameter>& in_parameters) override;

  const std::string& GetPrefix() const override;
  std::optional<VendorParameter> GetParameter(const std::string&) override { return std::nullopt; }
  // kLowLatencyKey with an Int: bit 0 game, bit 1 talkback low latency,
  // bit 2 spatial audio allowed.
  bool SetParameter(const VendorParameter& parameter) override;

 private:
  BluetoothOffload offload_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services
