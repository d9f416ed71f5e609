#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/vendor/zorbel/quenlith/audio/extension/IDcHandler.h>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// Server base of IDcHandler: a service object derives from it and is handed out
// with ndk::SharedRefBase::make.
class BnDcHandler : public ::ndk::BnCInterface<IDcHandler> {};

}  // namespace aidl::vendor::zorbel::quenlith::audio::extension
