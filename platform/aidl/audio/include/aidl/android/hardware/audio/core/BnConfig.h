#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/android/hardware/audio/core/IConfig.h>

namespace aidl::android::hardware::audio::core {

// Server base of IConfig: a service object derives from it and is
// handed out with ndk::SharedRefBase::make.
class BnConfig : public ::ndk::BnCInterface<IConfig> {};

}  // namespace aidl::android::hardware::audio::core
