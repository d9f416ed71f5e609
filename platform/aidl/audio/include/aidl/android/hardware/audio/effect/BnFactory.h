#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/android/hardware/audio/effect/IFactory.h>

namespace aidl::android::hardware::audio::effect {

// Server base of IFactory: a service object derives from it and is handed out
// with ndk::SharedRefBase::make.
class BnFactory : public ::ndk::BnCInterface<IFactory> {};

}  // namespace aidl::android::hardware::audio::effect
