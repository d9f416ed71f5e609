#pragma once

#include <aidl/android/hardware/audio/core/BnModule.h>
#include <aidl/android/hardware/audio/core/IBluetooth.h>
#include <aidl/android/hardware/audio/core/IBluetoothA2dp.h>
#include <aidl/android/hardware/audio/core/IBluetoothLe.h>
#include <aidl/android/hardware/audio/core/ITelephony.h>
#include <aidl/android/hardware/audio/core/sounddose/ISoundDose.h>
#include <aidl/android/media/audio/common/AudioIoFlags.h>
#include <aidl/android/media/audio/common/AudioMode.h>
#include <aidl/android/media/audio/common/MicrophoneInfo.h>
#include <android-base/thread_annotations.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/router/router.h"
#include "audio/hal/aidl/audio/state/device_state.h"
#include "audio/hal/aidl/audio/stream/builder/input_stream_builder.h"
#include "audio/hal/aidl/audio/stream/builder/output_stream_builder.h"
#include "audio/hal/aidl/audio/vendor_parameter_provider.h"
#include "audio/hal/aidl/services/core/stream/route_activation.h"
#include "audio/hal/aidl/services/core/stream/stream_common_impl.h"
#include "audio/hal/aidl/services/core/stream/stream_manager.h"
#include "audio/hal/aidl/services/interface_holder.h"
#include "audio/hal/aidl/services/module/telephony_control.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {
class TelephonyTuner;
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {
class SoundTriggerHal;
}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger

namespace vendor::zorbel::quenlith::audio::hal::services::module {

// The primary module served as "default": the framework's view of the
// router's ports, port configurations, routes and patches, external device
// connections, microphone mute, audio mode, screen state and vendor
// parameters, and the opener of input and output streams. It owns no
// routing state: it checks a request, calls the router and turns the answer
// into a binder status. It owns the stream manager (the registry of the open
// streams) and the stream builders.
//
// Binder threads call it concurrently. Port, configuration, patch, device
// and stream-opening calls are serialised by the module mutex, which is
// taken before the router mutex (never the other way round); the microphone
// mute and the debug flag use the separate state mutex (taken after the
// module mutex, before a stream's own mutex). A failed stream opening
// leaves nothing behind. Every call of the framework's routing, stream and
// state operations is entered in the process-wide interaction log.
class Module : public ::aidl::android::hardware::audio::core::BnModule {
 public:
  using AudioPatch = ::aidl::android::hardware::audio::core::AudioPatch;
  using AudioRoute = ::aidl::android::hardware::audio::core::AudioRoute;
  using VendorParameter = ::aidl::android::hardware::audio::core::VendorParameter;
  using AudioPort = ::aidl::android::media::audio::common::AudioPort;
  using AudioPortConfig = ::aidl::android::media::audio::common::AudioPortConfig;
  using AudioMode = ::aidl::android::media::audio::common::AudioMode;
  using MicrophoneInfo = ::aidl::android::media::audio::common::MicrophoneInfo;
  using ITelephony = ::aidl::android::hardware::audio::core::ITelephony;
  using IBluetooth = ::aidl::android::hardware::audio::core::IBluetooth;
  using IBluetoothA2dp = ::aidl::android::hardware::audio::core::IBluetoothA2dp;
  using IBluetoothLe = ::aidl::android::hardware::audio::core::IBluetoothLe;
  using ISoundDose = ::aidl::android::hardware::audio::core::sounddose::ISoundDose;

  // `mixer` (the sound card's) and `router` outlive the module.
  // `sound_card_id` is -1 without a card.
  Module(int sound_card_id, utils::mixer::Mixer& mixer, audio::Router* router);
  ~Module() override = default;

  // Start-up wiring, before the module is registered: what the stream
  // builders hand to the streams they build. Each may be null.
  bool Initialize(audio::tuner::TelephonyTuner* telephony_tuner,
                  hal::soundtrigger::SoundTriggerHal* sound_trigger_hal,
                  audio::MicrophoneControlInterface* microphone_control,
                  audio::tuner::gsenet::GuidedSpeechEnhancementNetwork*
                      speech_enhancement_network = nullptr);
  void SetMicrophones(std::vector<MicrophoneInfo> microphones) {
    microphones_ = std::move(microphones);
  }
  // `control` is the telephony front end behind `telephony`; both may be null.
  void SetTelephony(utils::InterfaceHolder<ITelephony> telephony, TelephonyControl* control);
  void SetBluetooth(utils::InterfaceHolder<IBluetooth> bluetooth,
                    utils::InterfaceHolder<IBluetoothA2dp> a2dp,
                    utils::InterfaceHolder<IBluetoothLe> le);
  void SetSoundDose(utils::InterfaceHolder<ISoundDose> sound_dose);
  void AddDumpable(utils::Dumpable* dumpable) { dumpables_.push_back(dumpable); }
  // The telephony front end's dump section, when there is one.
  void SetTelephonyDumpable(utils::Dumpable* dumpable) { telephony_dumpable_ = dumpable; }
  void AddVendorParameterProvider(audio::VendorParameterProvider* provider) {
    vendor_parameter_providers_.push_back(provider);
  }

  const std::vector<MicrophoneInfo>& microphones() const { return microphones_; }
  int sound_card_id() const { return sound_card_id_; }
  bool sound_card_present() const { return sound_card_present_; }
  audio::DeviceState& device_state() { return device_state_; }
  core::StreamManager& stream_manager() { return stream_manager_; }
  AudioMode audio_mode() const { return audio_mode_; }
  audio::tuner::TelephonyTuner* telephony_tuner() const { return telephony_tuner_; }
  hal::soundtrigger::SoundTriggerHal* sound_trigger_hal() const { return sound_trigger_hal_; }
  audio::MicrophoneControlInterface* microphone_control() const { return microphone_control_; }

  ::ndk::ScopedAStatus setModuleDebug(
      const ::aidl::android::hardware::audio::core::ModuleDebug& in_debug) override;
  ::ndk::ScopedAStatus getTelephony(std::shared_ptr<ITelephony>* _aidl_return) override;
  ::ndk::ScopedAStatus getBluetooth(std::shared_ptr<IBluetooth>* _aidl_return) override;
  ::ndk::ScopedAStatus getBluetoothA2dp(std::shared_ptr<IBluetoothA2dp>* _aidl_return) override;
  ::ndk::ScopedAStatus getBluetoothLe(std::shared_ptr<IBluetoothLe>* _aidl_return) override;
  ::ndk::ScopedAStatus connectExternalDevice(const AudioPort& in_templateIdAndAdditionalData,
                                             AudioPort* _aidl_return) override;
  ::ndk::ScopedAStatus disconnectExternalDevice(int32_t in_portId) override;
  ::ndk::ScopedAStatus getAudioPatches(std::vector<AudioPatch>* _aidl_return) override;
  ::ndk::ScopedAStatus getAudioPort(int32_t in_portId, AudioPort* _aidl_return) override;
  ::ndk::ScopedAStatus getAudioPortConfigs(std::vector<AudioPortConfig>* _aidl_return) override;
  ::ndk::ScopedAStatus getAudioPorts(std::vector<AudioPort>* _aidl_return) override;
  ::ndk::ScopedAStatus getAudioRoutes(std::vector<AudioRoute>* _aidl_return) override;
  ::ndk::ScopedAStatus getAudioRoutesForAudioPort(int32_t in_portId,
                                                  std::vector<AudioRoute>* _aidl_return) override;
  ::ndk::ScopedAStatus openInputStream(const OpenInputStreamArguments& in_args,
                                       OpenInputStreamReturn* _aidl_return) override;
  ::ndk::ScopedAStatus openOutputStream(const OpenOutputStreamArguments& in_args,
                                        OpenOutputStreamReturn* _aidl_return) override;
  ::ndk::ScopedAStatus getSupportedPlaybackRateFactors(
      SupportedPlaybackRateFactors* _aidl_return) override;
  ::ndk::ScopedAStatus setAudioPatch(const AudioPatch& in_requested,
                                     AudioPatch* _aidl_return) override;
  ::ndk::ScopedAStatus setAudioPortConfig(const AudioPortConfig& in_requested,
                                          AudioPortConfig* out_suggested,
                                          bool* _aidl_return) override;
  ::ndk::ScopedAStatus resetAudioPatch(int32_t in_patchId) override;
  ::ndk::ScopedAStatus resetAudioPortConfig(int32_t in_portConfigId) override;
  ::ndk::ScopedAStatus getMasterMute(bool* _aidl_return) override;
  ::ndk::ScopedAStatus setMasterMute(bool in_mute) override;
  ::ndk::ScopedAStatus getMasterVolume(float* _aidl_return) override;
  ::ndk::ScopedAStatus setMasterVolume(float in_volume) override;
  ::ndk::ScopedAStatus getMicMute(bool* _aidl_return) override;
  ::ndk::ScopedAStatus setMicMute(bool in_mute) override;
  ::ndk::ScopedAStatus getMicrophones(std::vector<MicrophoneInfo>* _aidl_return) override;
  ::ndk::ScopedAStatus updateAudioMode(AudioMode in_mode) override;
  ::ndk::ScopedAStatus updateScreenRotation(ScreenRotation in_rotation) override;
  ::ndk::ScopedAStatus updateScreenState(bool in_isTurnedOn) override;
  ::ndk::ScopedAStatus getSoundDose(std::shared_ptr<ISoundDose>* _aidl_return) override;
  ::ndk::ScopedAStatus generateHwAvSyncId(int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus getVendorParameters(const std::vector<std::string>& in_ids,
                                           std::vector<VendorParameter>* _aidl_return) override;
  ::ndk::ScopedAStatus setVendorParameters(const std::vector<VendorParameter>& in_parameters,
                                           bool in_async) override;
  ::ndk::ScopedAStatus addDeviceEffect(
      int32_t in_portConfigId,
      const std::shared_ptr<::aidl::android::hardware::audio::effect::IEffect>& in_effect)
      override;
  ::ndk::ScopedAStatus removeDeviceEffect(
      int32_t in_portConfigId,
      const std::shared_ptr<::aidl::android::hardware::audio::effect::IEffect>& in_effect)
      override;
  ::ndk::ScopedAStatus getMmapPolicyInfos(
      ::aidl::android::media::audio::common::AudioMMapPolicyType in_mmapPolicyType,
      std::vector<::aidl::android::media::audio::common::AudioMMapPolicyInfo>* _aidl_return)
      override;
  ::ndk::ScopedAStatus supportsVariableLatency(bool* _aidl_return) override;
  ::ndk::ScopedAStatus getAAudioMixerBurstCount(int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus getAAudioHardwareBurstMinUsec(int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus prepareToDisconnectExternalDevice(int32_t in_portId) override;

  // Arguments "tags" <sections...> filter the dump; "dump_from_audioserver"
  // writes only a pointer to this dump. Always 0.
  binder_status_t dump(int fd, const char** args, uint32_t num_args) override;
  // The same, into an already set-up dump.
  void Dump(const utils::DumpsysInfo& info, const char** args, uint32_t num_args);

  // Every tag must match "VX_[A-Z0-9]{3,}_[_A-Z0-9]+" as a whole.
  static ::ndk::ScopedAStatus ValidateAudioTrackAttributeTags(
      const std::vector<std::string>& tags);
  // Channels of a stream opened on `config`, which must carry a channel
  // mask: the set bits of its layout, index or voice mask without bit 31;
  // 0 for other kinds of mask.
  static size_t StreamChannelCount(const AudioPortConfig& config);

 private:
  using AudioIoFlags = ::aidl::android::media::audio::common::AudioIoFlags;

  // The checks every stream opening starts with; the status says why not.
  ::ndk::ScopedAStatus CheckOpenStreamParameters(int32_t port_config_id,
                                                 int64_t buffer_size_frames) REQUIRES(mutex_);
  // Command, reply and data queues (or the MMAP buffer) of a new stream;
  // false when they are not usable.
  // `operation` names the opening call in the log.
  static bool BuildQueues(const char* operation, audio::Stream& stream, core::Queues& queues);
  // The queues of a new stream, the descriptor handed to the client and the
  // stream's workers over the queues (not initialised yet); null when the
  // queues are not usable.
  std::unique_ptr<core::Workers> BuildWorkers(
      const char* operation, audio::Stream& stream, std::string_view name, int32_t session,
      ::aidl::android::hardware::audio::core::StreamDescriptor& descriptor);
  // The binder object of a new stream (StreamIn or StreamOut) with its
  // IStreamCommon object handed over.
  template <typename FrontEnd>
  std::shared_ptr<FrontEnd> MakeFrontEnd(std::unique_ptr<core::Workers> workers,
                                         std::unique_ptr<audio::Stream> stream,
                                         std::unique_ptr<audio::UseCase::SessionHolder> holder,
                                         const AudioPortConfig& config);
  // Registers a new stream with the stream manager and brings it up to the
  // service's state (subsystem online, recorder, microphone mute).
  void AddStream(const std::shared_ptr<core::StreamCommonImpl>& stream) REQUIRES(mutex_);

  // After a patch was set or reset: the telephony front end handles its
  // own patches; any other patch rebuilds the routing graph.
  void ReevaluateRouting(bool telephony_patch) REQUIRES(mutex_);
  // Whether the patch of that id is one of the voice-call paths' (it uses
  // a configuration of an internal port).
  bool IsInternalPatch(int32_t patch_id) REQUIRES(mutex_);

  std::mutex mutex_;
  utils::InterfaceHolder<ISoundDose> sound_dose_;
  utils::InterfaceHolder<ITelephony> telephony_;
  TelephonyControl* telephony_control_ = nullptr;
  utils::Dumpable* telephony_dumpable_ = nullptr;
  utils::InterfaceHolder<IBluetooth> bluetooth_;
  utils::InterfaceHolder<IBluetoothA2dp> bluetooth_a2dp_;
  utils::InterfaceHolder<IBluetoothLe> bluetooth_le_;
  std::mutex state_mutex_;
  audio::Router* const router_;
  const int sound_card_id_;
  const bool sound_card_present_;
  // For the stream builders.
  utils::mixer::Mixer& mixer_;
  audio::DeviceState device_state_;
  // Effect changes on a stream rebuild the routing through it; declared
  // before the stream manager, which may hold the last stream references.
  core::RouterInvalidation<audio::Router> routing_invalidation_;
  core::StreamManager stream_manager_;
  std::optional<audio::output::OutputStreamBuilder> output_stream_builder_ GUARDED_BY(mutex_);
  std::optional<audio::input::InputStreamBuilder> input_stream_builder_ GUARDED_BY(mutex_);
  bool mic_mute_ GUARDED_BY(state_mutex_) = false;
  std::atomic<AudioMode> audio_mode_ = AudioMode::NORMAL;
  std::vector<utils::Dumpable*> dumpables_;
  std::vector<audio::VendorParameterProvider*> vendor_parameter_providers_;
  std::vector<MicrophoneInfo> microphones_;
  // Set by Initialize for the stream builders.
  audio::tuner::TelephonyTuner* telephony_tuner_ = nullptr;
  hal::soundtrigger::SoundTriggerHal* sound_trigger_hal_ = nullptr;
  audio::MicrophoneControlInterface* microphone_control_ = nullptr;
  audio::tuner::gsenet::GuidedSpeechEnhancementNetwork* speech_enhancement_network_ = nullptr;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::module
