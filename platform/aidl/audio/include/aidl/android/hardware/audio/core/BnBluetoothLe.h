#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/android/hardware/audio/core/IBluetoothLe.h>

namespace aidl::android::hardware::audio::core {

// Server base of IBluetoothLe: a service object derives from it and is
// handed out with ndk::SharedRefBase::make.
class BnBluetoothLe : public ::ndk::BnCInterface<IBluetoothLe> {};

}  // namespace aidl::android::hardware::audio::core
