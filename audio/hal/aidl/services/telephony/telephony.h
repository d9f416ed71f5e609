#pragma once

#include <aidl/android/hardware/audio/core/AudioPatch.h>
#include <aidl/android/hardware/audio/core/BnTelephony.h>
#include <android-base/thread_annotations.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "audio/hal/aidl/audio/path_controller.h"
#include "audio/hal/aidl/audio/router/router.h"
#include "audio/hal/aidl/audio/state/telephony_configuration.h"
#include "audio/hal/aidl/audio/tuner/telephony_tuner.h"
#include "audio/hal/aidl/audio/usecase/use_case.h"
#include "audio/hal/aidl/audio/voice/voice_call.h"
#include "audio/hal/aidl/services/core/stream/stream_manager_interface.h"
#include "audio/hal/aidl/services/extension/non_terrestrial_networks_control.h"
#include "audio/hal/aidl/services/module/telephony_control.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"
#include "audio/hal/aidl/utils/soundcardstate/sound_card_state.h"
#include "audio/hal/aidl/utils/stats/intervals.h"

namespace vendor::zorbel::quenlith::audio::hal::services {

// ITelephony: owns the phone's voice call. Keeps the downlink patch
// (voice-call downlink -> sink device) and the uplink patch (source device
// -> voice-call uplink), starts the call by activating both voice-call port
// configurations in the router and starting the call's PCM devices, and
// stops it on NORMAL / IN_COMMUNICATION, when the sound card goes offline or
// in non-terrestrial-network mode. Binder threads, the module (patch updates,
// microphone mute), the extension and the sound-card notifier call it; one
// mutex guards everything (lock order: module, this, telephony
// configuration, router). The telephony configuration is owned here.
class Telephony : public ::aidl::android::hardware::audio::core::BnTelephony,
                  public utils::SoundCardStateListener,
                  public utils::Dumpable,
                  public module::TelephonyControl,
                  public extension::NonTerrestrialNetworksControl {
 public:
  using AudioMode = ::aidl::android::media::audio::common::AudioMode;
  using AudioPatch = ::aidl::android::hardware::audio::core::AudioPatch;
  using TelecomConfig = ::aidl::android::hardware::audio::core::ITelephony::TelecomConfig;
  using State = core::StreamManagerInterface::State;

  static constexpr char kUplinkUseCase[] = "voice-call-uplink";
  static constexpr char kDownlinkUseCase[] = "voice-call-downlink";
  static constexpr int32_t kIntervalCount = 16;

  // `telephony_tuner` may be null. `restart_use_cases` restarts capture use
  // cases without waiting (the reapply helper).
  Telephony(audio::Router& router,
            std::unique_ptr<audio::TelephonyConfiguration> telephony_configuration,
            audio::tuner::TelephonyTuner* telephony_tuner, audio::PathController* path_controller,
            utils::mixer::Mixer* mixer, core::StreamManagerInterface& stream_manager,
            audio::VoiceCall::RestartUseCases restart_use_cases);
  ~Telephony() override;

  ::ndk::ScopedAStatus getSupportedAudioModes(std::vector<AudioMode>* _aidl_return) override;
  ::ndk::ScopedAStatus switchAudioMode(AudioMode in_mode) override;
  ::ndk::ScopedAStatus setTelecomConfig(const TelecomConfig& in_config,
                                        TelecomConfig* _aidl_return) override;

  // Once, at start-up; missing voice-call use cases or ports stop the process.
  void Initialize(int sound_card_id);
  // TelephonyControl, called by the module.
  bool UpdateVoiceCallPatches() override;
  void SetMicMute(bool mute) override;
  // From the vendor extension's telephony handler.
  void SetNonTerrestrialNetworksMode(bool enabled) override;
  void OnSoundCardStateChanged(bool online) override;
  void Dump(const utils::DumpsysInfo& info) override;

  // The call's side paths, a routing-graph listener of the router.
  audio::VoiceCall& voice_call() { return voice_call_; }
  audio::TelephonyConfiguration& telephony_configuration() { return *telephony_configuration_; }
  bool started();

 private:
  // The static configuration ids of two ports; missing ones stop the process.
  std::pair<int32_t, int32_t> RequirePortConfigs(const char* first, const char* second,
                                                 const char* what);
  bool StartVoiceCall() REQUIRES(mutex_);
  void StopVoiceCall() REQUIRES(mutex_);
  void UpdateVoiceCallState() REQUIRES(mutex_);
  bool SetUpPatches(int32_t sink_config_id, int32_t source_config_id) REQUIRES(mutex_);
  // One side of the call: the device patched to a telephony port, a USB
  // device replaced by a built-in port in one TTY mode, else the null port.
  struct CallSide {
    const char* operation;
    int32_t telephony_config_id;
    const char* telephony_port;
    const char* null_name;
    int32_t null_config_id;
    TelecomConfig::TtyMode tty_mode;
    const char* replacement_port;
  };
  int32_t DeviceConfigIdOf(const CallSide& side) REQUIRES(mutex_);
  int32_t GetSinkConfigIdFromDownlink() REQUIRES(mutex_);
  int32_t GetSourceConfigIdToUplink() REQUIRES(mutex_);
  // The first device configuration linked to `config_id`; -1 when none.
  int32_t LinkedDeviceConfigId(int32_t config_id);
  bool IsUsbDeviceOrHeadset(int32_t config_id);
  void StopIntervals(bool start_time) REQUIRES(mutex_);

  std::mutex mutex_;
  audio::Router& router_;
  const std::unique_ptr<audio::TelephonyConfiguration> telephony_configuration_;
  audio::tuner::TelephonyTuner* const telephony_tuner_;
  AudioPatch downlink_patch_ GUARDED_BY(mutex_);
  AudioPatch uplink_patch_ GUARDED_BY(mutex_);
  audio::VoiceCall voice_call_;
  core::StreamManagerInterface& stream_manager_;
  std::unique_ptr<audio::UseCase::SessionHolder> downlink_session_;
  std::unique_ptr<audio::UseCase::SessionHolder> uplink_session_;
  AudioMode audio_mode_ GUARDED_BY(mutex_) = AudioMode::NORMAL;
  int32_t downlink_config_id_ = -1;
  int32_t uplink_config_id_ = -1;
  int32_t null_sink_config_id_ = -1;
  int32_t null_source_config_id_ = -1;
  int32_t telephony_rx_config_id_ = -1;
  int32_t telephony_tx_config_id_ = -1;
  bool started_ GUARDED_BY(mutex_) = false;
  bool subsystem_online_ GUARDED_BY(mutex_) = true;
  bool non_terrestrial_network_mode_ GUARDED_BY(mutex_) = false;
  bool mic_mute_ GUARDED_BY(mutex_) = false;
  float voice_volume_ GUARDED_BY(mutex_) = 0.0f;
  bool downlink_changed_ GUARDED_BY(mutex_) = false;
  bool uplink_changed_ GUARDED_BY(mutex_) = false;
  // The latest few of each.
  utils::stats::SteadyIntervals downlink_switching_time_{kIntervalCount};
  utils::stats::SteadyIntervals uplink_switching_time_{kIntervalCount};
  utils::stats::SteadyIntervals start_time_{kIntervalCount};
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services
