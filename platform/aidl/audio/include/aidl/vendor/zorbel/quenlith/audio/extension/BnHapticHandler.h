#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/vendor/zorbel/quenlith/audio/extension/IHapticHandler.h>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// Server base of IHapticHandler: a service object derives from it and is handed out
// with ndk::SharedRefBase::make.
class BnHapticHandler : public ::ndk::BnCInterface<IHapticHandler> {};

}  // namespace aidl::vendor::zorbel::quenlith::audio::extension
