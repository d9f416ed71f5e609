#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/vendor/zorbel/quenlith/audio/extension/IRuntimeTuningCallback.h>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// Server base of IRuntimeTuningCallback: a service object derives from it and is handed out
// with ndk::SharedRefBase::make.
class BnRuntimeTuningCallback : public ::ndk::BnCInterface<IRuntimeTuningCallback> {};

}  // namespace aidl::vendor::zorbel::quenlith::audio::extension
