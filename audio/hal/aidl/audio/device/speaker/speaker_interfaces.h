#pragma once

#include <string_view>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {

// Battery-adaptive audio switches the speaker to its current-limited route.
class SpeakerCodecBatteryListener {
 public:
  virtual ~SpeakerCodecBatteryListener() = default;
  virtual void OnThrottleCurrentLimitChanged(bool on) = 0;
};

// Estimated speaker output power, one value per amplifier (thermal throttle).
class SpeakerPowerInterface {
 public:
  virtual ~SpeakerPowerInterface() = default;
  virtual std::vector<float> GetSpeakerPower() = 0;
};

enum class State : int { kDisabled = 0, kEnabled = 1 };

// Told of every speaker enable and disable with the device port name;
// called with the speaker mutex held.
class StateListener {
 public:
  virtual ~StateListener() = default;
  virtual void OnStateChanged(State state, std::string_view port) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
