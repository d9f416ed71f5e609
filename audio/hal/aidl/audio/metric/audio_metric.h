#pragma once

#include <android-base/thread_annotations.h>

#include <mutex>
#include <vector>

#include "audio/hal/aidl/audio/metric/speaker_health.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/soundcardstate/sound_card_state.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric {

// A source of metric atoms polled by the metric hub's thread.
class AtomReaderInterface {
 public:
  virtual ~AtomReaderInterface() = default;
};

// The metric hub, held by value in the composition root. It records the
// sound-card state it hears and keeps the atom readers it is given; atom
// polling and the statsd writers come with the monitoring subsystem.
// Thread-safe.
class AudioMetric : public utils::SoundCardStateListener, public utils::Dumpable {
 public:
  ~AudioMetric() override = default;
  // Takes the readers (null entries are skipped); false when called twice.
  bool StartAtomPollingThread(const std::vector<AtomReaderInterface*>& readers);
  void OnSoundCardStateChanged(bool online) override;
  void Dump(const utils::DumpsysInfo& info) override;

  // Speaker producers (the amplifier codecs and the speaker's adapted route
  // control). Counted for the dump; the statsd writers come with the
  // monitoring subsystem.
  virtual void WriteSpeakerVersion(int version);
  virtual void WriteSpeakerImpedance(std::vector<SpeakerHealth::Unit> units);
  virtual void WriteSpeakerTemperature(std::vector<SpeakerHealth::Unit> units);
  virtual void WriteSpeakerHeartbeats(std::vector<SpeakerHealth::Unit> units);
  virtual void WriteSpeakerExcursion(std::vector<SpeakerHealth::Unit> units);
  virtual void WriteAdaptedInfo(const AdaptedInfoAtom& info);

 private:
  std::mutex mutex_;
  bool started_ GUARDED_BY(mutex_) = false;
  std::vector<AtomReaderInterface*> readers_ GUARDED_BY(mutex_);
  int32_t sound_card_offline_count_ GUARDED_BY(mutex_) = 0;
  int32_t speaker_version_ GUARDED_BY(mutex_) = 0;
  int32_t speaker_health_writes_ GUARDED_BY(mutex_) = 0;
  int32_t adapted_info_writes_ GUARDED_BY(mutex_) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric
