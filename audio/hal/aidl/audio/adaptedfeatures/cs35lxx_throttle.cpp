#define LOG_TAG "AHal::BatteryMitigation::Cs35lxxThrottle"

#include "audio/hal/aidl/audio/adaptedfeatures/cs35lxx_throttle.h"

#include <android-base/logging.h>

#include <array>

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

namespace {

constexpr std::array<const char*, 7> kRampTexts = {".5ms", "1ms",  "2ms", "4ms",
                                                   "8ms",  "15ms", "30ms"};
constexpr const char* kRampControls[] = {"PCM Soft Ramp", "R PCM Soft Ramp"};
constexpr const char* kVolumeControls[] = {"Digital PCM Volume", "R Digital PCM Volume"};

int RampValue(const std::string& text) {
  for (size_t i = 0; i < kRampTexts.size(); ++i) {
    if (text == kRampTexts[i]) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace

int Cs35lxxThrottle::getDigitalVolumeConfig(const std::string& text) {
  const auto value = ParseConfigInteger(text);
  if (!value.has_value()) return -1;
  return *value < 0 ? kDefaultDigitalVolume : *value;
}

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
  for (const char* control : kRampControls) {
    if (!mixer_->SetEnumValue(control, text)) {
      LOG(DEBUG) << __func__ << ": failed to set " << control << " to " << text;
      return false;
    }
  }
  return true;
}

int Cs35lxxThrottle::GetOverallDigitalVolume() {
  if (mixer_ == nullptr) {
    LOG(ERROR) << __func__ << ": invalid mixer";
    return kDefaultDigitalVolume;
  }
  for (const char* control : kVolumeControls) {
    if (auto value = mixer_->GetIntegerValue(control)) return *value;
  }
  return kDefaultDigitalVolume;
}

bool Cs35lxxThrottle::SetDigitalVolumes(int value) {
  if (mixer_ == nullptr) {
    LOG(ERROR) << __func__ << ": invalid mixer";
    return false;
  }
  for (const char* control : kVolumeControls) {
    if (!mixer_->SetIntegerValue(control, value)) {
      LOG(DEBUG) << __func__ << ": failed to set " << control << " to " << value;
      return false;
    }
  }
  return true;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
