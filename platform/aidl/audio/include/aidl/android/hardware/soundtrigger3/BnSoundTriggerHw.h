#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/android/hardware/soundtrigger3/ISoundTriggerHw.h>

namespace aidl::android::hardware::soundtrigger3 {

// Server base of ISoundTriggerHw: a service object derives from it and is handed out
// with ndk::SharedRefBase::make.
class BnSoundTriggerHw : public ::ndk::BnCInterface<ISoundTriggerHw> {};

}  // namespace aidl::android::hardware::soundtrigger3
