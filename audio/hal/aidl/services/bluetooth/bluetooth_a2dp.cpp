// Answers the framework's A2DP calls by forwarding them to a BluetoothOffload that is bound to the
// A2DP methods of the device, router and logger. Vendor parameters take another path:
// SetParameter() goes straight to the device and splits one integer into three toggles.
#define LOG_TAG "ASvc::BluetoothA2dp"

#include "audio/hal/aidl/services/bluetooth/bluetooth_a2dp.h"

#include <aidl/android/media/audio/common/Int.h>
#include <android-base/logging.h>

namespace vendor::zorbel::quenlith::audio::hal::services {

using ::ndk::ScopedAStatus;

namespace {
// Needs static storage, because BluetoothOffload keeps a reference to the profile and not a copy.
const BluetoothOffload::Profile kA2dp = {
    .log_tag = LOG_TAG,
    .descriptor = BluetoothA2dp::descriptor,
    .reconfigure_failure = "failed to reconfigure A2DP",
    .is_enabled = &BluetoothOffload::Device::IsA2dpEnabled,
    .enable = &BluetoothOffload::Device::EnableA2dp,
    .reconfigure = &BluetoothOffload::Device::ReconfigureA2dp,
    .set_router_enabled = &audio::Router::SetBtA2dpEnabled,
    .set_disabled = &utils::interactionlogger::Logger::SetA2dpDisabled,
};
}  // namespace

BluetoothA2dp::BluetoothA2dp(audio::Router& router, audio::device::bt::Bluetooth* device)
    : offload_(kA2dp, router, device) {}

ScopedAStatus BluetoothA2dp::isEnabled(bool* _aidl_return) {
  return offload_.IsEnabled(_aidl_return);
}

ScopedAStatus BluetoothA2dp::setEnabled(bool in_enabled) { return offload_.SetEnabled(in_enabled); }

ScopedAStatus BluetoothA2dp::supportsOffloadReconfiguration(bool* _aidl_return) {
  return offload_.SupportsReconfiguration(_aidl_return);
}

ScopedAStatus BluetoothA2dp::reconfigureOffload(const std::vector<VendorParameter>& in_parameters) {
  return offload_.Reconfigure(in_parameters);
}

const std::string& BluetoothA2dp::GetPrefix() const {
  static const std::string kPrefix = "vendor.tamsor.a2dp.";
  return kPrefix;
}

bool BluetoothA2dp::SetParameter(const VendorParameter& parameter) {
  audio::device::bt::Bluetooth* device = offload_.device();
  // A missing device gives the same answer as an unknown key.
  if (parameter.id != kLowLatencyKey || device == nullptr) return false;
  std::optional<::aidl::android::media::audio::common::Int> value;
  if (parameter.ext.getParcelable(&value) != STATUS_OK || !value.has_value()) return false;
  // Every call writes all three toggles, so a clear bit switches its toggle off. For example, 5
  // (binary 101) turns game low latency on and talkback off and allows spatial audio, while 2
  // turns on talkback only. Higher bits are ignored.
  device->SetGameAndTalkbackDynamicLowLatencyToggle((value->value & 1) != 0,
                                                    (value->value & 2) != 0);
  device->SetAllowSpatialAudioToggle((value->value & 4) != 0);
  return true;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services
