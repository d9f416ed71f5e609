#define LOG_TAG "AHal::BatteryMitigation::Tas25xxThrottle"

#include "audio/hal/aidl/audio/adaptedfeatures/tas25xx_throttle.h"

#include <android-base/logging.h>

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

namespace {
constexpr char kRampLeft[] = "TAS25XX VOLUME_RAMP_RATE_LEFT";
constexpr char kRampRight[] = "TAS25XX VOLUME_RAMP_RATE_RIGHT";
constexpr char kVolumeLeft[] = "TAS25XX PLAYBACK_VOLUME_LEFT";
constexpr char kVolumeRight[] = "TAS25XX PLAYBACK_VOLUME_RIGHT";
}  // namespace

int Tas25xxThrottle::getPcmRampConfig(const std::string& text) {
  const auto ms = ParseConfigInteger(text);
  if (!ms.has_value()) return -1;
  if (*ms < 0 || *ms > 1000) return kDefaultPcmRamp;
  return kDefaultPcmRamp - *ms / kRampStepMs;
}

int Tas25xxThrottle::getDigitalVolumeConfig(const std::string& text) {
  const auto value = ParseConfigInteger(text);
  if (!value.has_value()) return -1;
  return *value < 0 ? kDefaultDigitalVolume : *value;
}

int Tas25xxThrottle::ReadFirst(const char* left, const char* right, int fallback,
                               const char* operation) {
  if (mixer_ == nullptr) {
    LOG(ERROR) << operation << ": invalid mixer";
    return fallback;
  }
  for (const char* control : {left, right}) {
    if (auto value = mixer_->GetIntegerValue(control)) return *value;
  }
  return fallback;
}

bool Tas25xxThrottle::WriteBoth(const char* left, const char* right, int value,
                                const char* operation) {
  if (mixer_ == nullptr) {
    LOG(ERROR) << operation << ": invalid mixer";
    return false;
  }
  for (const char* control : {left, right}) {
    if (!mixer_->SetIntegerValue(control, value)) {
      LOG(DEBUG) << operation << ": failed to set " << control << " to " << value;
      return false;
    }
  }
  return true;
}

int Tas25xxThrottle::GetOverallSpeakerPcmRamp() {
  return ReadFirst(kRampLeft, kRampRight, kDefaultPcmRamp, __func__);
}

bool Tas25xxThrottle::SetSpeakersPcmRamp(int value) {
  return WriteBoth(kRampLeft, kRampRight, value, __func__);
}

int Tas25xxThrottle::GetOverallDigitalVolume() {
  return ReadFirst(kVolumeLeft, kVolumeRight, kDefaultDigitalVolume, __func__);
}

bool Tas25xxThrottle::SetDigitalVolumes(int value) {
  return WriteBoth(kVolumeLeft, kVolumeRight, value, __func__);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
