#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/android/hardware/audio/core/ITelephony.h>

namespace aidl::android::hardware::audio::core {

// Server base of ITelephony: a service object derives from it and is
// handed out with ndk::SharedRefBase::make.
class BnTelephony : public ::ndk::BnCInterface<ITelephony> {};

}  // namespace aidl::android::hardware::audio::core
