#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/android/hardware/audio/core/IModule.h>

namespace aidl::android::hardware::audio::core {

// Server base of IModule: a service object derives from it and is
// handed out with ndk::SharedRefBase::make.
class BnModule : public ::ndk::BnCInterface<IModule> {};

}  // namespace aidl::android::hardware::audio::core
