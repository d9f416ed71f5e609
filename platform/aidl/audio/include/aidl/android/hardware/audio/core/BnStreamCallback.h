#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/android/hardware/audio/core/IStreamCallback.h>

namespace aidl::android::hardware::audio::core {

// Server base of IStreamCallback: a service object derives from it and is
// handed out with ndk::SharedRefBase::make.
class BnStreamCallback : public ::ndk::BnCInterface<IStreamCallback> {};

}  // namespace aidl::android::hardware::audio::core
