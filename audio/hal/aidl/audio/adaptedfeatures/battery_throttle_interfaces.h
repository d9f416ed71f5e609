#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the protection features call on the playback tuner and the speaker
// device. The tuner and the device implement these.
namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

enum class BatteryThrottleState : int32_t { Enabled = 0, Disabled = 1, Bypassed = 2 };
std::string ToString(BatteryThrottleState state);

// The playback tuner's battery listener.
class PlaybackTunerBatteryListener {
 public:
  virtual ~PlaybackTunerBatteryListener() = default;
  virtual void OnThrottleSeverityChanged(BatteryThrottleState state) = 0;
};

// The speaker device: true switches its route to the "-battery-throttled"
// variant, false back.
class SpeakerCodecBatteryListener {
 public:
  virtual ~SpeakerCodecBatteryListener() = default;
  virtual void OnThrottleCurrentLimitChanged(bool limited) = 0;
};

// One power estimate per amplifier; empty without data.
class SpeakerPowerSource {
 public:
  virtual ~SpeakerPowerSource() = default;
  virtual std::vector<float> GetSpeakerPower() = 0;
};

namespace speaker {
enum class State : int32_t { kIdle = 0, kActive = 1 };
// Told by the speaker device on enable (1) and disable (0).
class StateListener {
 public:
  virtual ~StateListener() = default;
  virtual void OnStateChanged(State state, std::string_view interface) = 0;
};
}  // namespace speaker

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
