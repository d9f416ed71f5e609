#pragma once

#include <aidl/vendor/zorbel/quenlith/audio/extension/BnHapticHandler.h>

#include "audio/hal/aidl/services/effect/offload_library.h"

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

// Hands the haptic-volume audio session to the offload effect library.
// A session id must be positive or -1 (EX_ILLEGAL_ARGUMENT otherwise);
// without the library the call answers EX_UNSUPPORTED_OPERATION.
class HapticHandler : public ::aidl::vendor::zorbel::quenlith::audio::extension::BnHapticHandler {
 public:
  // `offload_library` may be null; otherwise it outlives the handler.
  explicit HapticHandler(effect::OffloadLibrary* offload_library)
      : offload_library_(offload_library) {}

  ::ndk::ScopedAStatus setHapticVolumeAudioSessionId(int32_t session_id) override;

 private:
  effect::OffloadLibrary* const offload_library_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
