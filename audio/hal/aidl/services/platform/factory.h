#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "audio/hal/aidl/audio/router/router.h"
#include "audio/hal/aidl/audio/sound_dose/ukt/ukt_sound_dose_bridge.h"
#include "audio/hal/aidl/services/platform/factory_common.h"

namespace vendor::zorbel::quenlith::audio::hal::services::platform {

// How the guided speech-enhancement network is built.
struct SpeechEnhancementPlan {
  bool voip = false;
  int32_t microphones = 3;
};

// The platform factory of this product: adds the sound-dose bridge, the
// microphone compensation and the speech-enhancement network to the
// common decisions. Same threading and ownership as FactoryCommon.
class Factory : public FactoryCommon {
 public:
  using FactoryCommon::FactoryCommon;

  std::unique_ptr<audio::tuner::MicrophoneCompensation> CreateMicrophoneCompensation() override;
  // With the tuner "gsenet": the network for the HDMIC capture and, on a
  // Quorv3 platform, the VoIP capture; null when the speech-enhancer
  // library cannot be loaded or the microphone count is not 2 or 3.
  std::unique_ptr<audio::tuner::gsenet::GuidedSpeechEnhancementNetwork>
  CreateGuidedSpeechEnhancementNetwork() override;

  // The sound-dose bridge on the mixer and the router's port
  // configurations, with the feature's "Curves" when given; started.
  std::unique_ptr<audio::sound_dose::ukt::UktSoundDoseBridge> CreateSoundDoseImpl(
      audio::Router& router);
  // The arguments text of the feature "SoundDose", which must have
  // "Curves" (the process stops without it); none without the feature.
  std::optional<std::string> PlanSoundDose() const;
  // With the tuner "gsenet" only; its argument "microphones" is required.
  std::optional<SpeechEnhancementPlan> PlanGuidedSpeechEnhancementNetwork() const;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::platform
