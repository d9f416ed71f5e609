// Serves the framework's LE audio calls through a BluetoothOffload bound to the LE methods of the
// device, router and logger. Track metadata does not pass through that shared code: the two
// listener methods hand it directly to the device.
#define LOG_TAG "ASvc::BluetoothLe"

#include "audio/hal/aidl/services/bluetooth/bluetooth_le.h"

namespace vendor::zorbel::quenlith::audio::hal::services {

using ::ndk::ScopedAStatus;

namespace {
// Held by reference in offload_, so it must outlive every BluetoothLe. The member pointers are all
// that steers the shared code to LE; an A2DP method put here by mistake would still compile, since
// the signatures match.
const BluetoothOffload::Profile kLe = {
    .log_tag = LOG_TAG,
    .descriptor = BluetoothLe::descriptor,
    .reconfigure_failure = "failed to reconfigure BLE",
    .is_enabled = &BluetoothOffload::Device::IsLeEnabled,
    .enable = &BluetoothOffload::Device::EnableLe,
    .reconfigure = &BluetoothOffload::Device::ReconfigureLe,
    .set_router_enabled = &audio::Router::SetBtLeEnabled,
    .set_disabled = &utils::interactionlogger::Logger::SetLeDisabled,
};
}  // namespace

BluetoothLe::BluetoothLe(audio::Router& router, audio::device::bt::Bluetooth* device)
    : offload_(kLe, router, device) {}

ScopedAStatus BluetoothLe::isEnabled(bool* _aidl_return) { return offload_.IsEnabled(_aidl_return); }

ScopedAStatus BluetoothLe::setEnabled(bool in_enabled) { return offload_.SetEnabled(in_enabled); }

ScopedAStatus BluetoothLe::supportsOffloadReconfiguration(bool* _aidl_return) {
  return offload_.SupportsReconfiguration(_aidl_return);
}

ScopedAStatus BluetoothLe::reconfigureOffload(const std::vector<VendorParameter>& in_parameters) {
  return offload_.Reconfigure(in_parameters);
}

void BluetoothLe::OnSourceMetadataChanged(std::string_view use_case,
                                          const SourceMetadata& metadata) {
  // BluetoothOffload checks for a missing device only inside its own operations, so a direct use
  // of device() needs this check. There is no status to return, and the metadata is dropped
  // silently.
  if (offload_.device() != nullptr) offload_.device()->OnSourceMetadataChanged(use_case, metadata);
}

void BluetoothLe::OnSinkMetadataChanged(std::string_view use_case, const SinkMetadata& metadata) {
  if (offload_.device() != nullptr) offload_.device()->OnSinkMetadataChanged(use_case, metadata);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services
