#pragma once

namespace vendor::zorbel::quenlith::audio::hal::services::module {

// What the module asks of the telephony front end. Called with the module
// mutex (patch updates) or the module's state mutex (microphone mute) held;
// an implementation must not call back into the module.
class TelephonyControl {
 public:
  virtual ~TelephonyControl() = default;
  // A telephony routing patch was set or reset; false when the call's
  // patches could not follow or the call did not start.
  virtual bool UpdateVoiceCallPatches() = 0;
  virtual void SetMicMute(bool mute) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::module
