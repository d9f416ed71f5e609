#pragma once

#include <aidl/android/hardware/audio/core/BnBluetoothLe.h>

#include <vector>

#include "audio/hal/aidl/audio/device/bt/bt.h"
#include "audio/hal/aidl/audio/router/router.h"
#include "audio/hal/aidl/services/bluetooth/bluetooth_offload.h"
#include "audio/hal/aidl/services/core/stream/stream_metadata_listener.h"

namespace vendor::zorbel::quenlith::audio::hal::services {

// IBluetoothLe: LE audio offload on and off and reconfiguration; the twin
// of BluetoothA2dp over the device's LE sessions, without vendor
// parameters. Also the stream manager's way to the device for track
// metadata, which the device hands to the LE sessions. Binder threads and
// the stream manager's callers; the device and the router lock their own
// state.
class BluetoothLe : public ::aidl::android::hardware::audio::core::BnBluetoothLe,
                    public core::StreamMetadataListener {
 public:
  using VendorParameter = ::aidl::android::hardware::audio::core::VendorParameter;
  using SourceMetadata = core::StreamManagerInterface::SourceMetadata;
  using SinkMetadata = core::StreamManagerInterface::SinkMetadata;

  // `device` may be null: queries answer false, changes fail.
  BluetoothLe(audio::Router& router, audio::device::bt::Bluetooth* device);

  ::ndk::ScopedAStatus isEnabled(bool* _aidl_return) override;
  ::ndk::ScopedAStatus setEnabled(bool in_enabled) override;
  ::ndk::ScopedAStatus supportsOffloadReconfiguration(bool* _aidl_return) override;
  ::ndk::ScopedAStatus reconfigureOffload(const std::vector<VendorParameter>& in_parameters) override;

  // Passed to the device (nothing without one).
  void OnSourceMetadataChanged(std::string_view use_case, const SourceMetadata& metadata) override;
  void OnSinkMetadataChanged(std::string_view use_case, const SinkMetadata& metadata) override;

 private:
  BluetoothOffload offload_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services
