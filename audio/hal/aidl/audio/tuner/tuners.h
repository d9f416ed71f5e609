#pragma once

#include "audio/hal/aidl/audio/tuner/dsp_mode_adapter.h"
#include "audio/hal/aidl/audio/tuner/playback_tuner.h"
#include "audio/hal/aidl/audio/tuner/postprocessing/switch.h"
#include "audio/hal/aidl/audio/tuner/runtime_tuning_interface.h"
#include "audio/hal/aidl/audio/tuner/telephony_tuner.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/soundcardstate/sound_card_state.h"

// The tuners and adapters the composition root owns. The capture tuner
// and the microphone compensation have no behaviour yet: the
// platform factory builds neither.
namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

class CaptureTuner {
 public:
  virtual ~CaptureTuner() = default;
};

class MicrophoneCompensation : public utils::SoundCardStateListener, public utils::Dumpable {
 public:
  ~MicrophoneCompensation() override = default;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
