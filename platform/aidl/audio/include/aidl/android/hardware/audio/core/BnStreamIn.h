#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/android/hardware/audio/core/IStreamIn.h>

namespace aidl::android::hardware::audio::core {

// Server base of IStreamIn: a service object derives from it and is
// handed out with ndk::SharedRefBase::make.
class BnStreamIn : public ::ndk::BnCInterface<IStreamIn> {};

}  // namespace aidl::android::hardware::audio::core
