#pragma once

#include <android-base/thread_annotations.h>

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/hal/aidl/audio/platform_config.h"
#include "audio/hal/aidl/audio/tuner/dsp_mode_adapter.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::ukt {

// The UKT DSP's mode: writes "Audio DSP Mode" and switches the spatial
// capture module ("Mic Spatial Module Enable").
//
// Router, stream-manager, telephony-configuration and sound-card threads
// call in. Each update decides under `mutex_` and applies (listener calls
// and mixer writes) outside it; `apply_mutex_`, taken before `mutex_` and
// held from the decision to the end of its application, keeps the
// application steps of concurrent updates from interleaving and in the
// order they were decided. Listeners are called with `apply_mutex_` held
// and must not call back into the adapter.
class UktDspModeAdapter : public DspModeAdapter {
 public:
  using State = services::core::StreamManagerInterface::State;
  using AudioMode = ::aidl::android::media::audio::common::AudioMode;

  static constexpr char kDspModeControl[] = "Audio DSP Mode";
  static constexpr char kSpatialModuleControl[] = "Mic Spatial Module Enable";

  // What one update decided.
  struct UpdateState {
    DspMode mode = DspMode::kUnknown;
    bool should_dsp_mode_update_to_listeners = false;
    bool should_spatial_capture_disable = false;
    bool should_spatial_capture_enabled = false;
    bool should_spatial_capture_update_to_listeners = false;
    std::string ToString() const;
  };

  // Reads the current mode from the mixer. The mixer and the conditions
  // (the platform configuration's) outlive the adapter.
  UktDspModeAdapter(utils::mixer::Mixer* mixer,
                    const std::vector<SpatialCaptureEnablement>& spatial_capture_conditions,
                    bool quorv3_supported);

  void Dump(const utils::DumpsysInfo& info) override;
  std::string ToYaml() const override;
  void AddRoutes(const std::vector<CaptureRouteConfig>& configs) override;
  void RemoveRoutes(const std::vector<CaptureRouteConfig>& configs) override;
  bool SetDspMode(DspMode mode) override;
  void SetDspModeListeners(std::vector<DspModeListener*> listeners) override;
  void OnSoundCardStateChanged(bool online) override;
  void OnStreamStateChanged(std::string_view use_case, int32_t id, State state) override;
  void OnAudioModeChanged(AudioMode mode) override;

  DspMode dsp_mode() const;
  bool quorv3_supported() const { return quorv3_supported_; }

 private:
  // Decides under the mutex (after `change`, which returns false to stop)
  // and applies outside it.
  template <typename Change>
  void Update(Change change);
  UpdateState Decide() REQUIRES(mutex_);
  void Apply(const UpdateState& state) REQUIRES(apply_mutex_) EXCLUDES(mutex_);
  DspMode GetMode() const REQUIRES(mutex_);
  bool IsCamcorderActive() const REQUIRES(mutex_);
  bool HasSpatialRoute(DspMode mode) const REQUIRES(mutex_);
  bool IsActive(const std::string& use_case, bool voip) const REQUIRES(mutex_);
  void InitialDspMode() REQUIRES(mutex_);
  std::string RoutesText() const REQUIRES(mutex_);

  std::mutex apply_mutex_;
  mutable std::mutex mutex_;
  utils::mixer::Mixer* const mixer_;
  DspMode dsp_mode_ GUARDED_BY(mutex_) = DspMode::kUnknown;
  std::vector<CaptureRouteConfig> active_routes_ GUARDED_BY(mutex_);
  std::unordered_map<std::string, State> use_case_states_ GUARDED_BY(mutex_);
  bool spatial_capture_enabled_ GUARDED_BY(mutex_) = false;
  bool sound_card_online_ GUARDED_BY(mutex_) = true;
  const bool quorv3_supported_;
  const std::vector<SpatialCaptureEnablement>& spatial_capture_conditions_;
  std::optional<UpdateState> stored_update_ GUARDED_BY(mutex_);
  AudioMode audio_mode_ GUARDED_BY(mutex_) = AudioMode::NORMAL;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::ukt
