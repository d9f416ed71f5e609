#pragma once

#include <aidl/android/hardware/audio/effect/BnFactory.h>

#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"
#include "audio/hal/aidl/utils/ukt/ukt_tuning_commands.h"

namespace vendor::zorbel::quenlith::audio::hal::services::effect {

// The effect factory served as "default". Software and DSP-offloaded
// effects come with the effect subsystem; until then it offers none and
// every operation answers EX_UNSUPPORTED_OPERATION.
class Factory : public ::aidl::android::hardware::audio::effect::BnFactory {
 public:
  bool Initialize(utils::ukt::UktTuningCommands&, utils::mixer::Mixer&) { return true; }
  // The offload library's atom reader; none yet.
  audio::metric::AtomReaderInterface* atom_reader() { return nullptr; }

  ::ndk::ScopedAStatus destroyEffect(
      const std::shared_ptr<::aidl::android::hardware::audio::effect::IEffect>&) override {
    return ::ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::effect
