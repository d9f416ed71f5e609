#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/vendor/zorbel/quenlith/audio/extension/IAudioLoggerHandler.h>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// Server base of IAudioLoggerHandler: a service object derives from it and is handed out
// with ndk::SharedRefBase::make.
class BnAudioLoggerHandler : public ::ndk::BnCInterface<IAudioLoggerHandler> {};

}  // namespace aidl::vendor::zorbel::quenlith::audio::extension
