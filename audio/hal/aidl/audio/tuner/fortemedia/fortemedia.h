#pragma once

#include <android-base/thread_annotations.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/audio/tuner/fortemedia/fvsam_configuration.h"
#include "audio/hal/aidl/audio/tuner/fortemedia/fvsam_parser.h"
#include "audio/hal/aidl/audio/tuner/fortemedia/microphone_interpreter.h"
#include "audio/hal/aidl/audio/tuner/telephony_tuner.h"
#include "audio/hal/aidl/audio/tuner/tuning_adapters.h"
#include "audio/hal/aidl/audio/tuner/tutils/voip_volume_curve.h"
#include "audio/hal/aidl/utils/timer/timer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia {

// The telephony tuner of cellular voice calls and VoIP calls on the DSP's
// ForteMedia module. From the active telephony routes it decides the kind
// of call and its downlink and uplink devices, asks its configuration for
// the mode configuration and the parser for its tuning blocks, and sends
// configuration, blocks, volume tables, volume, mutes and MCPS to the DSP,
// only while the DSP runs Telephony. It also relays the host tool's
// run-time tuning requests to the module and reports the microphone state
// and background noise of calls to the metric hub.
//
// Called from the router's thread, the DSP mode adapter, "sc-notify",
// stream, binder and telephony-configuration threads. One mutex guards the
// tuning state and the configuration; the adapters, parser, curve and
// metric hub are called with it held. Run-time requests use only the
// tuning adapter and the atomic device id, without that mutex; the
// background-noise polling has a mutex of its own (taken after the tuner's
// when both are held).
class ForteMedia : public TelephonyTuner {
 public:
  using TuningType = FvsamConfiguration::TuningType;
  static constexpr int32_t kTuningId = 0x466F5465;
  static constexpr int32_t kMicrophoneStatusParameter = 0x62000000;
  static constexpr int32_t kBackgroundNoiseParameter = 0x68000000;
  static constexpr int32_t kBackgroundNoisePeriodMs = 5000;
  static constexpr size_t kBulkReplyRoom = 16384;

  // Any of the five may be null but the tuning adapter.
  ForteMedia(std::unique_ptr<ForteMediaParserWrapper> parser,
             std::unique_ptr<FvsamConfiguration> configuration,
             std::unique_ptr<TelephonyTuningAdapter> tuning_adapter,
             std::unique_ptr<TelephonyVolumeAdapter> volume_adapter,
             std::unique_ptr<tutils::VoipVolumeCurve> curve);

  // Reads "MCPS_TABLE" of the tuner's arguments.
  void ParseConfig(const std::string& arguments);
  void set_audio_metric(metric::AudioMetric* metric) { audio_metric_ = metric; }
  void set_voice_call_only(bool voice_call_only);
  // Tests: the clock of the background-noise timer.
  void set_timer_clock(utils::Timer::Clock clock);

  void Dump(const utils::DumpsysInfo& info) override;
  bool Initialize() override;
  void Deinitialize() override {}
  bool UpdateTuningConfiguration(const std::vector<TelephonyRouteConfig>& removed,
                                 const std::vector<TelephonyRouteConfig>& added) override;
  bool SetVoiceVolume(float volume) override;
  bool SetMicMute(bool mute) override;
  std::optional<bool> GetMicMute() override;
  std::optional<bool> GetParameter(std::string_view key) override;
  void SetParameter(std::string_view key, bool value) override;

  void OnDspModePostChanged(DspMode mode) override;
  void OnDspModePreChanged(DspMode mode) override;
  void OnAccessoryConnected(int port_id, const std::string& name) override;
  void OnAccessoryDisconnected(int port_id) override;
  void OnScoModeChanged(ScoMode mode) override;
  void OnScoNrecChanged(bool nrec) override;
  void OnSourceMetadataChanged(
      std::string_view, const services::core::StreamManagerInterface::SourceMetadata&) override {}
  void OnSinkMetadataChanged(std::string_view use_case,
                             const services::core::StreamManagerInterface::SinkMetadata& metadata)
      override;
  void OnSoundCardStateChanged(bool online) override;
  void OnCellularInfoChanged(const CellularInfo& info) override;
  void OnCallStateChanged(const CallState& state) override;
  void OnTtyModeChanged(TtyMode mode) override;
  void OnHacStateChanged(bool enabled) override;
  void OnAudioModeChanged(::aidl::android::media::audio::common::AudioMode mode) override;
  void OnScreenRotationChanged(ScreenRotation rotation) override;
  void OnThermalThrottleStateChanged(bool throttled) override;
  void OnStreamStarted(std::string_view use_case, int32_t stream_id) override;
  void OnStreamStopped(std::string_view use_case, int32_t stream_id) override;

  // Run-time tuning (requests of TuningRequest's layout).
  bool WriteBuffer(const void* request, size_t size) override;
  bool WriteReadBuffer(const void* request, size_t size, void* reply,
                       size_t& reply_size) override;
  int32_t TuningId() const override { return kTuningId; }
  void ResetNotifier() override {}
  bool ShouldNotify() const override { return false; }
  void set_listeners(std::vector<RuntimeTuningListener*>) override {}

 protected:
  bool SetVoipVolume(float volume) override;

 private:
  using AudioMode = ::aidl::android::media::audio::common::AudioMode;
  static constexpr int kUseCases = 4;

  int GetIndexByUseCase(std::string_view use_case) const;
  bool UpdateTuning() REQUIRES(mutex_);
  bool UpdateTuningConfiguration();
  void ResetTuningState() REQUIRES(mutex_);
  int GetVoiceVolumeIndex() REQUIRES(mutex_);
  int GetVoipVolumeIndex() REQUIRES(mutex_);
  void UpdateTelephonyThermalThrottle(bool throttled);
  void GetAndDeliverMicrophoneState(bool voice_call);
  void UpdateAndDeliverBackgroundNoise();
  bool IsTelephonyMode() const { return dsp_mode_.load() == DspMode::kTelephony; }

  std::mutex mutex_;
  const std::unique_ptr<ForteMediaParserWrapper> parser_;
  const std::unique_ptr<FvsamConfiguration> configuration_ PT_GUARDED_BY(mutex_);
  const std::unique_ptr<TelephonyTuningAdapter> tuning_adapter_;
  const std::unique_ptr<TelephonyVolumeAdapter> volume_adapter_;
  const std::unique_ptr<tutils::VoipVolumeCurve> curve_ PT_GUARDED_BY(mutex_);
  std::string downlink_device_ GUARDED_BY(mutex_);
  std::string uplink_device_ GUARDED_BY(mutex_);
  bool use_mcps_table_ = false;
  std::atomic<bool> call_active_{false};
  bool last_call_active_ = false;  // OnCallStateChanged only
  bool mic_mute_ GUARDED_BY(mutex_) = false;
  std::atomic<bool> in_communication_{false};
  bool voice_call_only_ = false;
  int32_t microphone_count_ GUARDED_BY(mutex_) = 0;
  int32_t sample_rate_ GUARDED_BY(mutex_) = 0;
  int32_t downlink_channels_ GUARDED_BY(mutex_) = 0;
  TuningType tuning_type_ GUARDED_BY(mutex_) = TuningType::kNone;
  std::array<std::string, kUseCases> active_devices_ GUARDED_BY(mutex_);
  std::array<bool, kUseCases> stream_started_ GUARDED_BY(mutex_) = {false, false, false, false};
  float voice_volume_ GUARDED_BY(mutex_) = 0.0f;
  float voip_volume_ GUARDED_BY(mutex_) = 0.0f;
  int32_t voice_volume_steps_ GUARDED_BY(mutex_) = 0;
  bool thermal_throttled_ GUARDED_BY(mutex_) = false;
  // Read by the diagnostics without the tuner's mutex.
  std::atomic<DspMode> dsp_mode_{DspMode::kAmbient};
  std::atomic<int32_t> device_id_{0};
  std::vector<std::pair<int, std::string>> accessories_ GUARDED_BY(mutex_);
  fvsam_param_mode_cfg_t current_config_ GUARDED_BY(mutex_) = FvsamConfiguration::kNoConfiguration;
  std::atomic<AudioMode> audio_mode_{AudioMode::NORMAL};
  bool hac_enabled_ GUARDED_BY(mutex_) = false;
  metric::AudioMetric* audio_metric_ = nullptr;

  // Diagnostics: the microphone state and the background-noise polling.
  std::mutex background_noise_mutex_;
  MicrophoneInterpreter microphone_interpreter_ GUARDED_BY(background_noise_mutex_);
  MicrophoneInterpreter::State last_microphone_state_ GUARDED_BY(background_noise_mutex_);
  utils::Timer timer_ GUARDED_BY(background_noise_mutex_);
  int32_t accumulated_ms_ GUARDED_BY(background_noise_mutex_) = 0;
  int32_t last_background_noise_ GUARDED_BY(background_noise_mutex_) = -1;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia
