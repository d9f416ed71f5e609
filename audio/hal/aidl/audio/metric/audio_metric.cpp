#define LOG_TAG "AHal::AudioMetric"

#include "audio/hal/aidl/audio/metric/audio_metric.h"

#include <android-base/logging.h>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric {

bool AudioMetric::StartAtomPollingThread(const std::vector<AtomReaderInterface*>& readers) {
  std::lock_guard lock(mutex_);
  if (started_) {
    LOG(ERROR) << __func__ << ": has already been initialized";
    return false;
  }
  for (AtomReaderInterface* reader : readers) {
    if (reader != nullptr) readers_.push_back(reader);
  }
  started_ = true;
  return true;
}

void AudioMetric::OnSoundCardStateChanged(bool online) {
  std::lock_guard lock(mutex_);
  if (!online) ++sound_card_offline_count_;
}

void AudioMetric::Dump(const utils::DumpsysInfo& info) {
  std::lock_guard lock(mutex_);
  utils::dumpsys::Dumpsys(info, LOG_TAG) << "Audio metric: atom readers " << readers_.size()
                                         << ", sound card offline " << sound_card_offline_count_;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric
