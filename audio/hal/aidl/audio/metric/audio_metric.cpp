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
  utils::dumpsys::Dumpsys(info.Deeper(), LOG_TAG)
      << "speaker version " << speaker_version_ << ", speaker health writes "
      << speaker_health_writes_ << ", adapted info writes " << adapted_info_writes_;
}

void AudioMetric::WriteSpeakerVersion(int version) {
  std::lock_guard lock(mutex_);
  speaker_version_ = version;
}

void AudioMetric::WriteSpeakerImpedance(std::vector<SpeakerHealth::Unit> /*units*/) {
  std::lock_guard lock(mutex_);
  ++speaker_health_writes_;
}

void AudioMetric::WriteSpeakerTemperature(std::vector<SpeakerHealth::Unit> /*units*/) {
  std::lock_guard lock(mutex_);
  ++speaker_health_writes_;
}

void AudioMetric::WriteSpeakerHeartbeats(std::vector<SpeakerHealth::Unit> /*units*/) {
  std::lock_guard lock(mutex_);
  ++speaker_health_writes_;
}

void AudioMetric::WriteSpeakerExcursion(std::vector<SpeakerHealth::Unit> /*units*/) {
  std::lock_guard lock(mutex_);
  ++speaker_health_writes_;
}

void AudioMetric::WriteAdaptedInfo(const AdaptedInfoAtom& info) {
  LOG(INFO) << __func__ << ": feature: " << info.feature << ", active_count: "
            << info.active_count << ", active_duration_ms: " << info.active_duration_ms;
  std::lock_guard lock(mutex_);
  ++adapted_info_writes_;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric
