#pragma once

#include <aidl/android/hardware/soundtrigger3/ISoundTriggerHwGlobalCallback.h>
#include <android/binder_interface_utils.h>

namespace aidl::android::hardware::soundtrigger3 {

// Server base of ISoundTriggerHwGlobalCallback: a client object derives from it and is handed out
// with ndk::SharedRefBase::make.
class BnSoundTriggerHwGlobalCallback : public ::ndk::BnCInterface<ISoundTriggerHwGlobalCallback> {};

}  // namespace aidl::android::hardware::soundtrigger3
