#pragma once

#include "audio/hal/aidl/audio/tuner/capture_tuner.h"
#include "audio/hal/aidl/audio/tuner/compensation/microphone_compensation.h"
#include "audio/hal/aidl/audio/tuner/dsp_mode_adapter.h"
#include "audio/hal/aidl/audio/tuner/playback_tuner.h"
#include "audio/hal/aidl/audio/tuner/runtime_tuning_interface.h"
#include "audio/hal/aidl/audio/tuner/telephony_tuner.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/soundcardstate/sound_card_state.h"

// The tuners and adapters the composition root owns. The post-processing
// switch has no behaviour yet: the platform factory builds none.
namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

using compensation::MicrophoneCompensation;

namespace postprocessing {
class Switch : public utils::SoundCardStateListener, public utils::Dumpable {
 public:
  ~Switch() override = default;
};
}  // namespace postprocessing

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
