#define LOG_TAG "AHal::TelephonyTuner"

#include <android-base/logging.h>

#include "audio/hal/aidl/audio/tuner/tuners.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

bool TelephonyTuner::SetVolume(const std::vector<float>& volumes) {
  if (volumes.empty()) {
    LOG(ERROR) << __func__ << ": invalid gains";
    return false;
  }
  {
    std::lock_guard lock(volume_mutex_);
    volumes_ = volumes;
  }
  SetVoipVolume(volumes.front());
  return true;
}

std::vector<float> TelephonyTuner::GetVolume() {
  std::lock_guard lock(volume_mutex_);
  return volumes_;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
