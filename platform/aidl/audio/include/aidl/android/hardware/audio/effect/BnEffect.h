#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/android/hardware/audio/effect/IEffect.h>

namespace aidl::android::hardware::audio::effect {

// Server base of IEffect: a service object derives from it and is handed out
// with ndk::SharedRefBase::make.
class BnEffect : public ::ndk::BnCInterface<IEffect> {};

}  // namespace aidl::android::hardware::audio::effect
