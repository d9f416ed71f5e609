#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/android/hardware/audio/core/IStreamCommon.h>

namespace aidl::android::hardware::audio::core {

// Server base of IStreamCommon: a service object derives from it and is
// handed out with ndk::SharedRefBase::make.
class BnStreamCommon : public ::ndk::BnCInterface<IStreamCommon> {};

}  // namespace aidl::android::hardware::audio::core
