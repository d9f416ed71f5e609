#pragma once

#include <android-base/thread_annotations.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/metric/atom/atom.h"
#include "audio/hal/aidl/audio/state/telephony_configuration.h"
#include "audio/hal/aidl/audio/tuner/pellavox/pellavox.h"
#include "audio/hal/aidl/audio/tuner/telephony_tuner.h"
#include "audio/hal/aidl/audio/tuner/tuning_adapters.h"
#include "audio/hal/aidl/audio/vendor_parameter_provider.h"
#include "audio/hal/aidl/utils/timer/timer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric {
class AudioMetric;
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::pvx {

// The voice-clarity feature: keeps the call, network, routing and DSP-mode
// state, feeds its Pellavox core's indicators and runs the DSP sequences the
// core asks for (mute, 20 ms, load or unload, unmute; the move between the
// cellular and the VoIP downlink), and reports one usage record per call to
// the metric hub. One mutex serialises every entry point (telephony
// configuration notifier, telephony tuner fan-out, binder threads); the
// core, the adapter and the metric hub are called with it held, the 20 ms
// waits as well. `sleep` and `clock` stand in for real time in tests.
class PellavoxWrapper : public TelephonyConfigurationListener,
                        public TelephonyTuner::Extension,
                        public VendorParameterProvider,
                        public PellavoxControl {
 public:
  using Sleep = std::function<void(std::chrono::milliseconds)>;
  using AudioMode = ::aidl::android::media::audio::common::AudioMode;
  enum class VoipMode : int32_t { kUnsupported = 0, kDlOnly = 1, kBoth = 2 };
  enum class TrackedUseCase : int32_t {
    kVoiceDownlink = 0,
    kVoiceUplink = 1,
    kInCallCapture = 2,
    kVoipPlayback = 3,
  };
  // The vendor extension's call-session status and type this feature reads.
  static constexpr int32_t kCallStatusActive = 1;
  static constexpr int32_t kSessionTypeEmergency = 2;
  static constexpr char kPrefix[] = "vendor.tamsor.pvx.";
  static constexpr char kSupportedKey[] = "vendor.tamsor.pvx.supported";
  static constexpr char kVoipCoexKey[] = "vendor.tamsor.pvx.voip.coex";
  static constexpr char kEnabledKey[] = "vendor.tamsor.pvx.enabled";
  static constexpr char kUnsupportedProtocolKey[] = "PvxUnsupportedProtocol";
  static constexpr char kUnsupportedProperty[] = "persist.vendor.audio.pvx.unsupported";
  static constexpr char kEnabledProperty[] = "persist.vendor.audio.pvx.enabled";
  static constexpr char kControlDisabledProperty[] =
      "persist.vendor.audio.pvx.control.from.audiomanager.disabled";
  static constexpr int32_t kNoSys = -38;

  // `arguments`: the telephony tuner's configuration text ("... PVX=k:v,k:v").
  PellavoxWrapper(std::unique_ptr<PellavoxAdapter> adapter, const std::string& arguments,
                  metric::AudioMetric* audio_metric, Sleep sleep = {},
                  utils::Timer::Clock clock = {});
  ~PellavoxWrapper() override = default;

  // TelephonyConfigurationListener
  void OnCellularInfoChanged(const CellularInfo& info) override;
  void OnCallStateChanged(const CallState& state) override;
  void OnTtyModeChanged(TtyMode mode) override;
  void OnHacStateChanged(bool enabled) override;
  void OnAudioModeChanged(AudioMode mode) override;

  // TelephonyTuner::Extension
  void UpdateRouting(const std::vector<TelephonyTuner::TelephonyRouteConfig>& removed,
                     const std::vector<TelephonyTuner::TelephonyRouteConfig>& added) override;
  void UpdateDspMode(DspMode mode, bool is_pre_change) override;
  void UpdateSoundCardState(bool online) override;
  std::optional<Parameter> GetParameter(std::string_view key) override;
  void SetParameter(const Parameter& parameter) override;
  void Notify(ProcessState state, int sample_rate) override;
  void OnBtHearingAidChanged(bool on) override;
  void Dump(const utils::DumpsysInfo& info) const override;

  // VendorParameterProvider
  const std::string& GetPrefix() const override { return prefix_; }
  std::optional<::aidl::android::hardware::audio::core::VendorParameter> GetParameter(
      const std::string& key) override;
  bool SetParameter(const ::aidl::android::hardware::audio::core::VendorParameter& parameter)
      override;

  // PellavoxControl: called only by the core, with the mutex held.
  int32_t Load(Pellavox::SupportedType type, bool load) override;
  int32_t Enable(Pellavox::SupportedType type, bool on) override;

  // For tests and dumps.
  VoipMode voip_mode() const { return voip_mode_; }
  bool support_bwe() const { return support_bwe_; }
  std::vector<Band> unsupported_bands() const { return core_.unsupported_bands; }
  std::vector<Rat> unsupported_rats() const { return core_.unsupported_rats; }
  std::vector<Band> excluded_share_module_bands() const { return excluded_bands_; }
  const Pellavox& core() const { return core_; }

  static Band SampleRateToBand(int32_t sample_rate);

 private:
  struct UseCaseState {
    std::string device;
    bool changed = false;
  };

  void ParseConfig(const std::string& arguments) REQUIRES(mutex_);
  bool Ready() const REQUIRES(mutex_);
  bool CellCallRuns() const REQUIRES(mutex_);
  bool VoipRuns() const REQUIRES(mutex_);
  void UpdateCore() REQUIRES(mutex_);
  void HandleVoiceCall() REQUIRES(mutex_);
  void HandleInCallCapture() REQUIRES(mutex_);
  void HandleVoipDl() REQUIRES(mutex_);
  void UpdateVoIPDlState() REQUIRES(mutex_);
  int32_t HandlePvxLoadOnVoice(bool load) REQUIRES(mutex_);
  int32_t HandlePvxEnable(bool on) REQUIRES(mutex_);
  int32_t UpdatePvxLoadForDls() REQUIRES(mutex_);
  int32_t UpdatePvxEnableForDls() REQUIRES(mutex_);
  bool MovePvxToVoipDl(bool to_voip) REQUIRES(mutex_);
  void HandleBandwidthExtensionEnable(bool force) REQUIRES(mutex_);
  void SaveTolvDataEndCall(bool voice) REQUIRES(mutex_);
  void StopEnableTimer() REQUIRES(mutex_);
  std::optional<bool> GetValue(std::string_view key) const REQUIRES(mutex_);
  bool SetValue(std::string_view key, bool value) REQUIRES(mutex_);

  mutable std::mutex mutex_;
  Pellavox core_ GUARDED_BY(mutex_);
  const std::unique_ptr<PellavoxAdapter> adapter_;
  const std::string prefix_ = kPrefix;
  metric::AudioMetric* const audio_metric_;
  const Sleep sleep_;
  AudioMode audio_mode_ GUARDED_BY(mutex_) = AudioMode::NORMAL;
  std::array<UseCaseState, 4> use_cases_ GUARDED_BY(mutex_);
  CellularInfo cellular_info_ GUARDED_BY(mutex_);
  CallState call_state_ GUARDED_BY(mutex_);
  TtyMode tty_mode_ GUARDED_BY(mutex_) = TtyMode::OFF;
  std::vector<Band> excluded_bands_ = {Band::SWB, Band::FB};
  VoipMode voip_mode_ = VoipMode::kUnsupported;
  bool support_bwe_ = false;
  bool bwe_state_ GUARDED_BY(mutex_) = false;
  bool hac_ GUARDED_BY(mutex_) = false;
  bool bt_hearing_aid_ GUARDED_BY(mutex_) = false;
  bool voip_playback_routed_ GUARDED_BY(mutex_) = false;
  bool unsupported_property_present_ = false;
  // The shared module of the DlOnly mode.
  std::array<bool, 2> requested_load_ GUARDED_BY(mutex_) = {false, false};
  std::array<bool, 2> requested_enable_ GUARDED_BY(mutex_) = {false, false};
  bool module_loaded_ GUARDED_BY(mutex_) = false;
  bool module_moved_ GUARDED_BY(mutex_) = false;
  bool module_enabled_ GUARDED_BY(mutex_) = false;
  DspMode pre_dsp_mode_ GUARDED_BY(mutex_) = DspMode::kUnknown;
  DspMode post_dsp_mode_ GUARDED_BY(mutex_) = DspMode::kUnknown;
  // The usage record of the current call and its enable stopwatch.
  metric::atom::PvxAtom::PellavoxStatus record_ GUARDED_BY(mutex_);
  utils::Timer enable_timer_ GUARDED_BY(mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::pvx
