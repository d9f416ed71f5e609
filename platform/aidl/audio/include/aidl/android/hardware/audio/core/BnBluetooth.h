#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/android/hardware/audio/core/IBluetooth.h>

namespace aidl::android::hardware::audio::core {

// Server base of IBluetooth: a service object derives from it and is
// handed out with ndk::SharedRefBase::make.
class BnBluetooth : public ::ndk::BnCInterface<IBluetooth> {};

}  // namespace aidl::android::hardware::audio::core
