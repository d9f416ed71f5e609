#pragma once

#include <cstdint>
#include <string>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

// Operating mode of the UKT DSP; the names are also the texts of the mixer
// control "Audio DSP Mode".
enum class DspMode : int32_t {
  kUnknown = -1,
  kAmbient = 0,
  kRecord = 1,
  kTelephony = 2,
  kTelephonyQuorv3 = 3,
};
// "Ambient", "Record", "Telephony", "Telephony_QUORV3"; "Unknown" otherwise.
std::string ToString(DspMode mode);

// Told by the DSP mode adapter before and after each mode change and when
// spatial capture turns on or off; called without the adapter's lock.
class DspModeListener {
 public:
  virtual ~DspModeListener() = default;
  virtual void OnDspModePostChanged(DspMode mode) = 0;
  virtual void OnDspModePreChanged(DspMode mode) = 0;
  virtual void OnSpatialCaptureChanged(bool /*enabled*/) {}
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
