#pragma once

#include <aidl/vendor/zorbel/quenlith/audio/extension/BnAudioExtension.h>

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

// The vendor audio extension served as "default". Its handlers come with
// the extension's own work; until then every operation answers
// EX_UNSUPPORTED_OPERATION.
class AudioExtension : public ::aidl::vendor::zorbel::quenlith::audio::extension::BnAudioExtension {
 public:
  ::ndk::ScopedAStatus getPvxEnabled(bool*) override { return Unsupported(); }
  ::ndk::ScopedAStatus setPvxEnabled(bool) override { return Unsupported(); }
  ::ndk::ScopedAStatus getPvxVoipCoex(bool*) override { return Unsupported(); }
  ::ndk::ScopedAStatus setPvxVoipCoex(bool) override { return Unsupported(); }

 private:
  static ::ndk::ScopedAStatus Unsupported() {
    return ::ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
