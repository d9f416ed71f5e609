#pragma once

#include <aidl/android/hardware/audio/core/VendorParameter.h>
#include <android/binder_auto_utils.h>

#include <vector>

#include "audio/hal/aidl/audio/device/bt/bt.h"
#include "audio/hal/aidl/audio/router/router.h"
#include "audio/hal/aidl/utils/interactionlogger/logger.h"

namespace vendor::zorbel::quenlith::audio::hal::services {

// The four operations that IBluetoothA2dp and IBluetoothLe share, over one
// profile of the Bluetooth device: the front end answers with these and
// logs under its own tag. A missing device makes the queries answer false,
// setEnabled fail with EX_ILLEGAL_STATE and reconfigureOffload with
// EX_UNSUPPORTED_OPERATION. Binder threads; no lock of its own.
class BluetoothOffload {
 public:
  using Device = audio::device::bt::Bluetooth;
  using VendorParameter = ::aidl::android::hardware::audio::core::VendorParameter;
  struct Profile {
    const char* log_tag;
    const char* descriptor;           // interface name in the interaction log
    const char* reconfigure_failure;  // logged when the device refuses
    bool (Device::*is_enabled)();
    bool (Device::*enable)(bool);
    bool (Device::*reconfigure)();
    void (audio::Router::*set_router_enabled)(bool);
    void (utils::interactionlogger::Logger::*set_disabled)(bool);
  };

  // `device` may be null.
  BluetoothOffload(const Profile& profile, audio::Router& router, Device* device)
      : profile_(profile), router_(router), device_(device) {}

  ::ndk::ScopedAStatus IsEnabled(bool* enabled);
  ::ndk::ScopedAStatus SetEnabled(bool enabled);
  ::ndk::ScopedAStatus SupportsReconfiguration(bool* supported);
  ::ndk::ScopedAStatus Reconfigure(const std::vector<VendorParameter>& parameters);

  Device* device() const { return device_; }

 private:
  const Profile& profile_;
  audio::Router& router_;
  Device* const device_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services
