#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/android/hardware/audio/core/IBluetoothA2dp.h>

namespace aidl::android::hardware::audio::core {

// Server base of IBluetoothA2dp: a service object derives from it and is
// handed out with ndk::SharedRefBase::make.
class BnBluetoothA2dp : public ::ndk::BnCInterface<IBluetoothA2dp> {};

}  // namespace aidl::android::hardware::audio::core
