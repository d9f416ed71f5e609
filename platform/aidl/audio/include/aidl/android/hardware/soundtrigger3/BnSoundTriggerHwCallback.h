#pragma once

#include <aidl/android/hardware/soundtrigger3/ISoundTriggerHwCallback.h>
#include <android/binder_interface_utils.h>

namespace aidl::android::hardware::soundtrigger3 {

// Server base of ISoundTriggerHwCallback: a client object derives from it and is handed out
// with ndk::SharedRefBase::make.
class BnSoundTriggerHwCallback : public ::ndk::BnCInterface<ISoundTriggerHwCallback> {};

}  // namespace aidl::android::hardware::soundtrigger3
