#pragma once

#include "audio/hal/aidl/audio/adaptedfeatures/battery_throttle_interfaces.h"

// What monitoring and protection call on the speaker device: battery
// throttling, speaker power and the speaker's state.
namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {

using SpeakerCodecBatteryListener = adaptedfeatures::SpeakerCodecBatteryListener;
using SpeakerPowerInterface = adaptedfeatures::SpeakerPowerSource;
using State = adaptedfeatures::speaker::State;
using StateListener = adaptedfeatures::speaker::StateListener;

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
