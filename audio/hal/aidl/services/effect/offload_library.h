#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/audio/tuner/dsp_mode_listener.h"
#include "audio/hal/aidl/effect/offload_effect_builder.h"
#include "audio/hal/aidl/services/effect/effect.h"
#include "audio/hal/aidl/services/effect/library.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"
#include "audio/hal/aidl/utils/ukt/ukt_tuning_commands.h"

namespace vendor::zorbel::quenlith::audio::hal::services::effect {

// The library of DSP-offloaded effects: creates and destroys their wrappers,
// tells every created effect which offload playback use cases are routed
// and the DSP mode, and keeps three days of usage per effect type for the
// metric hub. One mutex serialises binder threads, the router (with its
// mutex held), the DSP mode adapter and the metric polling thread; it is
// taken before a wrapper's mutex or an interval recorder's lock.
class OffloadLibrary : public Library,
                       public audio::metric::AtomReaderInterface,
                       public audio::RoutingGraphListener,
                       public audio::tuner::DspModeListener {
 public:
  static constexpr char kSpatializerUseCase[] = "spatializer-offload-playback";
  static constexpr char kCompressUseCase[] = "compress-offload-playback";
  static constexpr std::chrono::seconds kUsageAge{259'200};
  static constexpr int64_t kReadingIntervalUs = 3'600'000'000;

  OffloadLibrary(utils::ukt::UktTuningCommands& tuning, utils::mixer::Mixer& mixer);

  void Dump(const utils::dumpsys::DumpsysInfo& info) override;
  bool Initialize() override;
  std::shared_ptr<IEffect> CreateEffect(const AudioUuid& uuid) override;
  bool DestroyEffect(std::shared_ptr<IEffect> effect) override;
  const std::vector<Descriptor>& GetDescriptors() const override { return descriptors_; }

  std::vector<audio::metric::AtomVariant> Read(audio::metric::WallInterval window) override;
  int64_t GetReadingInterval() override { return kReadingIntervalUs; }

  void OnRoutingGraphChanged(const audio::RoutingGraph& graph) override;
  void OnDspModePostChanged(audio::tuner::DspMode mode) override;
  void OnDspModePreChanged(audio::tuner::DspMode) override {}

  // The haptic session of the haptic-volume effects built afterwards (-1
  // for none); a build takes it and leaves -1.
  void SetHapticVolumeAudioSessionId(int32_t session_id);
  int32_t haptic_volume_session_id();

 private:
  using Intervals = Effect::Intervals;
  struct Holder {
    std::shared_ptr<Effect> effect;
    ::ndk::SpAIBinder binder;
  };

  utils::ukt::UktTuningCommands& tuning_;
  utils::mixer::Mixer& mixer_;
  std::mutex mutex_;
  hal::effect::OffloadEffectBuilder builder_ GUARDED_BY(mutex_);
  std::vector<Descriptor> descriptors_;
  std::vector<Holder> effects_ GUARDED_BY(mutex_);
  std::unordered_map<std::string, std::unique_ptr<Intervals>> usage_ GUARDED_BY(mutex_);
  bool spatializer_routed_ GUARDED_BY(mutex_) = false;
  bool compress_routed_ GUARDED_BY(mutex_) = false;
  audio::tuner::DspMode dsp_mode_ GUARDED_BY(mutex_) = audio::tuner::DspMode::kAmbient;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::effect
