#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/android/hardware/audio/core/IStreamOutEventCallback.h>

namespace aidl::android::hardware::audio::core {

// Server base of IStreamOutEventCallback: a service object derives from it and is
// handed out with ndk::SharedRefBase::make.
class BnStreamOutEventCallback : public ::ndk::BnCInterface<IStreamOutEventCallback> {};

}  // namespace aidl::android::hardware::audio::core
