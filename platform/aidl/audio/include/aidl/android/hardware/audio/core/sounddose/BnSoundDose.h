#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/android/hardware/audio/core/sounddose/ISoundDose.h>

namespace aidl::android::hardware::audio::core::sounddose {

// Server base of ISoundDose: a service object derives from it and is
// handed out with ndk::SharedRefBase::make.
class BnSoundDose : public ::ndk::BnCInterface<ISoundDose> {};

}  // namespace aidl::android::hardware::audio::core::sounddose
