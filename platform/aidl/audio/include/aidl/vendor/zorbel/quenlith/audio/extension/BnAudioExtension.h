#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/vendor/zorbel/quenlith/audio/extension/IAudioExtension.h>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// Server base of IAudioExtension: a service object derives from it and is handed out
// with ndk::SharedRefBase::make.
class BnAudioExtension : public ::ndk::BnCInterface<IAudioExtension> {};

}  // namespace aidl::vendor::zorbel::quenlith::audio::extension
