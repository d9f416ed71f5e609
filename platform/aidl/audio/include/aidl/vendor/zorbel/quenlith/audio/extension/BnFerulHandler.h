#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/vendor/zorbel/quenlith/audio/extension/IFerulHandler.h>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// Server base of IFerulHandler: a service object derives from it and is handed out
// with ndk::SharedRefBase::make.
class BnFerulHandler : public ::ndk::BnCInterface<IFerulHandler> {};

}  // namespace aidl::vendor::zorbel::quenlith::audio::extension
