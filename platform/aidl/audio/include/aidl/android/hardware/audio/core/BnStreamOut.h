#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/android/hardware/audio/core/IStreamOut.h>

namespace aidl::android::hardware::audio::core {

// Server base of IStreamOut: a service object derives from it and is
// handed out with ndk::SharedRefBase::make.
class BnStreamOut : public ::ndk::BnCInterface<IStreamOut> {};

}  // namespace aidl::android::hardware::audio::core
