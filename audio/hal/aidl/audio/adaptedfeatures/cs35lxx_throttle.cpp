// Translates between ramp texts and small integers and moves ramp and volume settings to and from
// the amplifier's mixer controls. The ramp code talks to the mixer itself: a read takes the first
// control that answers, a write goes through both in order. Digital volume goes through the base
// class helpers with the left and right control names.
#define LOG_TAG "AHal::BatteryMitigation::Cs35lxxThrottle"

#include "audio/hal/aidl/audio/adaptedfeatures/cs35lxx_throttle.h"

#include <android-base/logging.h>

#include <array>

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

namespace {

constexpr std::array<const char*, 7> kRampTexts = {".5ms", "1ms",  "2ms", "4ms",
                                                   "8ms",  "15ms", "30ms"};
constexpr const char* kRampControls[] = {"PCM Soft Ramp", "R PCM Soft Ramp"};
constexpr char kVolumeLeft[] = "Digital PCM Volume";
constexpr char kVolumeRight[] = "R Digital PCM Volume";

// The value is the text's index in kRampTexts, so "8ms" gives 4. Unknown text gives 0, the same as
// ".5ms".
int RampValue(const std::string& text) {
  for (size_t i = 0; i < kRampTexts.size(); ++i) {
    if (text == kRampTexts[i]) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace

int Cs35lxxThrottle::getPcmRampConfig(const std::string& text) { return RampValue(text); }

int Cs35lxxThrottle::GetOverallSpeakerPcmRamp() {
  if (mixer_ == nullptr) {
    LOG(ERROR) << __func__ << ": invalid mixer";
    return 0;
  }
  for (const char* control : kRampControls) {
    if (auto text = mixer_->GetEnumValue(control)) return RampValue(*text);
  }
  return 0;
}

bool Cs35lxxThrottle::SetSpeakersPcmRamp(int value) {
  if (mixer_ == nullptr) {
    LOG(ERROR) << __func__ << ": invalid mixer";
    return false;
  }
  const std::string text =
      value >= 0 && value < static_cast<int>(kRampTexts.size()) ? kRampTexts[value] : "";
  // Stops at the first failure without undoing: if the second control fails, the first keeps the
  // new ramp.
  for (const char* control : kRampControls) {
    if (!mixer_->SetEnumValue(control, text)) {
      LOG(DEBUG) << __func__ << ": failed to set " << control << " to " << text;
      return false;
    }
  }
  return true;
}

int Cs35lxxThrottle::GetOverallDigitalVolume() {
  return ReadFirstInteger({kVolumeLeft, kVolumeRight}, kDefaultDigitalVolume, __func__);
}

bool Cs35lxxThrottle::SetDigitalVolumes(int value) {
  return WriteIntegers({kVolumeLeft, kVolumeRight}, value, __func__);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
