#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/vendor/zorbel/quenlith/audio/extension/ITelephonyHandler.h>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// Server base of ITelephonyHandler: a service object derives from it and is handed out
// with ndk::SharedRefBase::make.
class BnTelephonyHandler : public ::ndk::BnCInterface<ITelephonyHandler> {};

}  // namespace aidl::vendor::zorbel::quenlith::audio::extension
