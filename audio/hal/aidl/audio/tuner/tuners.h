#pragma once

#include "audio/hal/aidl/audio/tuner/capture_tuner.h"
#include "audio/hal/aidl/audio/tuner/compensation/microphone_compensation.h"
#include "audio/hal/aidl/audio/tuner/dsp_mode_adapter.h"
#include "audio/hal/aidl/audio/tuner/playback_tuner.h"
#include "audio/hal/aidl/audio/tuner/postprocessing/switch.h"
#include "audio/hal/aidl/audio/tuner/runtime_tuning_interface.h"
#include "audio/hal/aidl/audio/tuner/telephony_tuner.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/soundcardstate/sound_card_state.h"

// The tuners and adapters the composition root owns.
namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

using compensation::MicrophoneCompensation;

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
