#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/vendor/zorbel/quenlith/audio/extension/ISensorHandler.h>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// Server base of ISensorHandler: a service object derives from it and is handed out
// with ndk::SharedRefBase::make.
class BnSensorHandler : public ::ndk::BnCInterface<ISensorHandler> {};

}  // namespace aidl::vendor::zorbel::quenlith::audio::extension
