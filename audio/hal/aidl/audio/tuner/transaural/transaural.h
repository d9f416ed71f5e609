#pragma once

#include <android-base/thread_annotations.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/audio/tuner/transaural/waves_nx_deliver.h"
#include "audio/hal/aidl/audio/tuner/tuning_adapters.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/timer/timer.h"
#include "audio/hal/aidl/utils/ukt/ukt_tuning_commands.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::transaural {

enum class TransauralState : int32_t { kEnabled = 0, kDisabled = 1 };
std::string ToString(TransauralState state);

// Switches the loudspeaker's stereo spatializer: on while a spatializer
// stream plays to "speaker" outside a call. Inputs only recompute the next
// state; the Waves tuner applies it around its tuning writes (Disable
// before its flush, Enable after a successful one). Every operation holds
// the one mutex for its whole run, the Nx delivery's calls included.
class Transaural {
 public:
  // Spatial-audio usage: counted and timed while enabled.
  struct UsageRecord {
    utils::Timer timer;
    metric::AudioMetric* metric = nullptr;
    metric::AdaptedInfoAtom atom{.feature = metric::AdaptedInfoAtom::kSpatialAudio};
  };

  Transaural(std::unique_ptr<TransauralTuningAdapter> adapter,
             std::unique_ptr<WavesNxDeliver> nx_deliver = nullptr);

  void set_usage_record(std::unique_ptr<UsageRecord> record);

  void UpdateActiveDevices(const std::vector<std::string_view>& removed,
                           const std::vector<std::string_view>& added);
  void UpdateActiveUseCase(std::string_view use_case, bool active, float volume);
  void OnStreamStarted(std::string_view use_case, int32_t stream_id);
  void OnStreamStopped(std::string_view use_case, int32_t stream_id);
  void UpdateAudioMode(int32_t mode);
  void UpdateScreenOrientation(int32_t degrees);
  void UpdateFoldedType(FoldedType type);
  void Enable(const std::string& device);
  void Disable(const std::string& device);

  TransauralState next_state() const;
  TransauralState current_state() const;
  void Dump(const utils::DumpsysInfo& info);

 private:
  struct TrackInfo {
    std::string use_case;
    std::vector<int32_t> stream_ids;
    float volume = 0.0f;
  };

  TrackInfo* FindTrack(std::string_view use_case) REQUIRES(mutex_);
  float MaxVolume() const REQUIRES(mutex_);
  void SetNextState() REQUIRES(mutex_);

  mutable std::mutex mutex_;
  TransauralState next_state_ GUARDED_BY(mutex_) = TransauralState::kDisabled;
  TransauralState current_state_ GUARDED_BY(mutex_) = TransauralState::kDisabled;
  std::vector<TrackInfo> tracks_ GUARDED_BY(mutex_);
  std::vector<std::string> active_devices_ GUARDED_BY(mutex_);
  const std::unique_ptr<TransauralTuningAdapter> adapter_;
  std::unique_ptr<UsageRecord> usage_record_ GUARDED_BY(mutex_);
  const std::unique_ptr<WavesNxDeliver> nx_deliver_ PT_GUARDED_BY(mutex_);
  int32_t audio_mode_ GUARDED_BY(mutex_) = 0;
  int32_t screen_orientation_ GUARDED_BY(mutex_) = 0;
  FoldedType folded_type_ GUARDED_BY(mutex_) = FoldedType::kUnknown;
};

// Builds the transaural tuner of one extension name; a "WavesNx" tuner adds
// its Nx delivery's runtime tuning interface to `runtime_tuners`.
class TransauralBuilder {
 public:
  TransauralBuilder(utils::ukt::UktTuningCommands* commands, std::string name,
                    std::vector<RuntimeTuningInterface*>* runtime_tuners)
      : commands_(commands), name_(std::move(name)), runtime_tuners_(runtime_tuners) {}
  std::unique_ptr<Transaural> Build();

 private:
  utils::ukt::UktTuningCommands* const commands_;
  const std::string name_;
  std::vector<RuntimeTuningInterface*>* const runtime_tuners_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::transaural
