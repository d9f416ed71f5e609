#pragma once

#include <android/binder_auto_utils.h>

#include <memory>
#include <optional>
#include <vector>

#include "audio/hal/aidl/audio/adaptedfeatures/battery_adaptive_audio.h"
#include "audio/hal/aidl/audio/adaptedfeatures/battery_mitigation_control.h"
#include "audio/hal/aidl/audio/adaptedfeatures/playback_thermal_throttle.h"
#include "audio/hal/aidl/audio/adaptedfeatures/telephony_thermal_throttle.h"
#include "audio/hal/aidl/audio/audio_environment.h"
#include "audio/hal/aidl/audio/device/bt/bt.h"
#include "audio/hal/aidl/audio/device/device_manager.h"
#include "audio/hal/aidl/audio/device/speaker/speaker.h"
#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/audio/router/reapply_helper.h"
#include "audio/hal/aidl/audio/router/router.h"
#include "audio/hal/aidl/audio/sco_listener.h"
#include "audio/hal/aidl/audio/sound_dose/sound_dose.h"
#include "audio/hal/aidl/audio/sound_dose/ukt/ukt_sound_dose_bridge.h"
#include "audio/hal/aidl/audio/state/telephony_configuration.h"
#include "audio/hal/aidl/audio/tuner/gsenet/guided_speech_enhancement_network.h"
#include "audio/hal/aidl/audio/tuner/runtime_tuning_dump.h"
#include "audio/hal/aidl/audio/tuner/tuners.h"
#include "audio/hal/aidl/audio/usecase/use_case_manager.h"
#include "audio/hal/aidl/services/bluetooth/bluetooth.h"
#include "audio/hal/aidl/services/bluetooth/bluetooth_a2dp.h"
#include "audio/hal/aidl/services/bluetooth/bluetooth_le.h"
#include "audio/hal/aidl/services/config/config.h"
#include "audio/hal/aidl/services/effect/factory.h"
#include "audio/hal/aidl/services/extension/audio_extension.h"
#include "audio/hal/aidl/services/interface_holder.h"
#include "audio/hal/aidl/services/module/module.h"
#include "audio/hal/aidl/services/soundtrigger/sound_trigger.h"
#include "audio/hal/aidl/services/telephony/telephony.h"
#include "audio/hal/aidl/soundtrigger/sound_trigger_hal.h"
#include "audio/hal/aidl/utils/adaptedinfo/adapted_info.h"

namespace vendor::zorbel::quenlith::audio::hal::services {

// The composition root: builds every audio object of the service on the
// audio environment, owns them for the life of the process and wires them
// to each other. The constructor stores the reference only; the two
// initialise operations run once each on the start-up thread (false on a
// second call). Missing optional parts are logged and left out; nothing
// else fails. Nothing here runs on its own thread.
class Services {
 public:
  // Every listener list the initialisation pass fills, in list order, as
  // handed to its owner (the telephony configuration's list: what this
  // pass added to it).
  struct ListenerLists {
    const std::vector<audio::RoutingGraphListener*>& routing_graph;
    const std::vector<audio::RoutingStateListener*>& routing_state;
    const std::vector<audio::AudioPatchListener*>& audio_patch;
    const std::vector<audio::AccessoryListener*>& accessory;
    const std::vector<audio::TelephonyConfigurationListener*>& telephony_configuration;
    const std::vector<audio::DeviceStateListener*>& device_state;
    const std::vector<core::StreamMetadataListener*>& stream_metadata;
    const std::vector<core::StreamStateListener*>& stream_state;
    const std::vector<audio::VendorParameterProvider*>& vendor_parameter_providers;
    const std::vector<utils::Dumpable*>& dumpables;
    const std::vector<audio::tuner::RuntimeTuningInterface*>& runtime_tuners;
    const std::vector<audio::tuner::DspModeListener*>& dsp_mode;
    const std::vector<audio::ScoListener*>& sco;
    const std::vector<utils::SoundCardStateListener*>& sound_card_state;
  };

  explicit Services(audio::AudioEnvironment& environment);
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  bool InitializeConfig();
  bool Initialize();

  // Binders of the served objects (null before their initialise step).
  ::ndk::SpAIBinder config_binder() const { return configuration_.binder; }
  ::ndk::SpAIBinder module_binder() const { return module_.binder; }
  ::ndk::SpAIBinder extension_binder() const { return extension_.binder; }
  ::ndk::SpAIBinder effect_factory_binder() const { return effect_factory_.binder; }
  ::ndk::SpAIBinder sound_trigger_binder() const { return sound_trigger_.binder; }

  config::Config* config() const { return configuration_.get(); }
  module::Module* module() const { return module_.get(); }
  extension::AudioExtension* extension() const { return extension_.get(); }
  soundtrigger::SoundTrigger* sound_trigger() const { return sound_trigger_.get(); }
  effect::Factory* effect_factory() const { return effect_factory_.get(); }
  const std::optional<audio::adaptedfeatures::PlaybackThermalThrottleByTemperature>&
  playback_thermal_throttle_by_temperature() const {
    return playback_thermal_throttle_by_temperature_;
  }
  const std::optional<audio::adaptedfeatures::PlaybackThermalThrottleBySpeakerPower>&
  playback_thermal_throttle_by_speaker_power() const {
    return playback_thermal_throttle_by_speaker_power_;
  }
  const std::optional<audio::adaptedfeatures::BatteryMitigationControl>& battery_mitigation_control()
      const {
    return battery_mitigation_control_;
  }
  bool has_battery_adaptive_audio() const { return battery_adaptive_audio_.has_value(); }
  bool has_telephony_thermal_throttle() const { return telephony_thermal_throttle_.has_value(); }
  bool has_runtime_tuning_dump() const { return runtime_tuning_dump_.has_value(); }
  audio::tuner::MicrophoneCompensation* microphone_compensation() {
    return microphone_compensation_.get();
  }
  audio::sound_dose::ukt::UktSoundDoseBridge* sound_dose() { return sound_dose_.get(); }
  audio::tuner::DspModeAdapter* dsp_mode_adapter() { return dsp_mode_adapter_.get(); }
  audio::tuner::gsenet::GuidedSpeechEnhancementNetwork* speech_enhancement_network() {
    return speech_enhancement_network_.get();
  }
  // The router and the routing tables it owns (null before Initialize).
  audio::Router* router() { return router_.has_value() ? &*router_ : nullptr; }
  audio::UseCaseManager* use_case_manager() {
    return router_.has_value() ? &router_->use_case_manager() : nullptr;
  }
  audio::device::DeviceManager* device_manager() {
    return router_.has_value() ? &router_->device_manager() : nullptr;
  }
  audio::PortRouteManager* port_route_manager() {
    return router_.has_value() ? &router_->port_route_manager() : nullptr;
  }
  audio::ReapplyHelper& reapply_helper() { return reapply_helper_; }
  utils::adaptedinfo::BatteryInfo& battery_info() { return battery_info_; }
  utils::adaptedinfo::SensorInfo& sensor_info() { return sensor_info_; }
  utils::adaptedinfo::ThermalInfo& thermal_info() { return thermal_info_; }
  audio::metric::AudioMetric& audio_metric() { return audio_metric_; }
  // The speaker device, owned by the device manager (null without one).
  audio::device::speaker::Speaker* speaker() const { return speaker_; }
  // The Bluetooth device, owned by the device manager.
  audio::device::bt::Bluetooth* bluetooth() const { return bluetooth_; }
  // Held here until the telephony front end takes it (step 14).
  audio::TelephonyConfiguration* telephony_configuration() const {
    return telephony_ != nullptr ? &telephony_->telephony_configuration()
                                 : telephony_configuration_.get();
  }
  // The telephony front end, owned by the module (null before Initialize).
  Telephony* telephony() const { return telephony_; }
  // The module's dump list and the sound-card state listeners, in order.
  const std::vector<utils::Dumpable*>& dumpables() const { return dumpables_; }
  const std::vector<utils::SoundCardStateListener*>& sound_card_state_listeners() const {
    return sound_card_state_listeners_;
  }
  ListenerLists listener_lists() const;

  // Products of the pass (null when left out); owned here or, for the front
  // ends, by the module.
  const std::vector<std::unique_ptr<audio::tuner::PlaybackTuner>>& playback_tuners() const {
    return playback_tuners_;
  }
  audio::tuner::CaptureTuner* capture_tuner() const { return capture_tuner_.get(); }
  audio::tuner::TelephonyTuner* telephony_tuner() const { return telephony_tuner_.get(); }
  audio::tuner::postprocessing::Switch* post_process_switch() const {
    return post_process_switch_.get();
  }
  hal::soundtrigger::SoundTriggerHal* sound_trigger_hal() const { return sound_trigger_hal_.get(); }
  audio::adaptedfeatures::BatteryAdaptiveAudio* battery_adaptive_audio() {
    return battery_adaptive_audio_ ? &*battery_adaptive_audio_ : nullptr;
  }
  audio::adaptedfeatures::TelephonyThermalThrottle* telephony_thermal_throttle() {
    return telephony_thermal_throttle_ ? &*telephony_thermal_throttle_ : nullptr;
  }
  audio::tuner::RuntimeTuningDump* runtime_tuning_dump() {
    return runtime_tuning_dump_ ? &*runtime_tuning_dump_ : nullptr;
  }
  Bluetooth* bluetooth_front_end() const { return bluetooth_front_end_; }
  BluetoothA2dp* bluetooth_a2dp() const { return bluetooth_a2dp_; }
  BluetoothLe* bluetooth_le() const { return bluetooth_le_; }
  audio::sound_dose::SoundDose* sound_dose_front_end() const { return sound_dose_front_end_; }

 private:
  void BuildFeatures();
  void InitializeFeatures();
  void BuildRouting(std::unique_ptr<audio::device::speaker::Speaker> speaker);
  void BuildBluetoothFrontEnds();
  void HandOverListenerLists();

  bool config_initialized_ = false;
  bool initialized_ = false;
  audio::AudioEnvironment& environment_;
  // Owned here until the telephony front end takes it.
  std::unique_ptr<audio::TelephonyConfiguration> telephony_configuration_;
  // Declared before the router and the module: it outlives the capture
  // streams' processors and the router's listener list.
  std::unique_ptr<audio::tuner::gsenet::GuidedSpeechEnhancementNetwork>
      speech_enhancement_network_;
  std::optional<audio::Router> router_;
  utils::InterfaceHolder<config::Config> configuration_;
  utils::InterfaceHolder<module::Module> module_;
  utils::InterfaceHolder<extension::AudioExtension> extension_;
  utils::InterfaceHolder<effect::Factory> effect_factory_;
  utils::InterfaceHolder<soundtrigger::SoundTrigger> sound_trigger_;
  utils::adaptedinfo::BatteryInfo battery_info_;
  utils::adaptedinfo::SensorInfo sensor_info_;
  utils::adaptedinfo::ThermalInfo thermal_info_;
  audio::metric::AudioMetric audio_metric_;
  // Declared after the router: stopped before the router goes.
  audio::ReapplyHelper reapply_helper_;
  std::vector<std::unique_ptr<audio::tuner::PlaybackTuner>> playback_tuners_;
  std::unique_ptr<audio::tuner::CaptureTuner> capture_tuner_;
  std::unique_ptr<audio::tuner::TelephonyTuner> telephony_tuner_;
  std::unique_ptr<audio::tuner::DspModeAdapter> dsp_mode_adapter_;
  std::unique_ptr<audio::tuner::postprocessing::Switch> post_process_switch_;
  std::unique_ptr<hal::soundtrigger::SoundTriggerHal> sound_trigger_hal_;
  std::unique_ptr<audio::tuner::MicrophoneCompensation> microphone_compensation_;
  std::optional<audio::adaptedfeatures::BatteryAdaptiveAudio> battery_adaptive_audio_;
  std::optional<audio::adaptedfeatures::BatteryMitigationControl> battery_mitigation_control_;
  std::optional<audio::adaptedfeatures::PlaybackThermalThrottleByTemperature>
      playback_thermal_throttle_by_temperature_;
  std::optional<audio::adaptedfeatures::PlaybackThermalThrottleBySpeakerPower>
      playback_thermal_throttle_by_speaker_power_;
  std::optional<audio::adaptedfeatures::TelephonyThermalThrottle> telephony_thermal_throttle_;
  std::optional<audio::tuner::RuntimeTuningDump> runtime_tuning_dump_;
  std::unique_ptr<audio::sound_dose::ukt::UktSoundDoseBridge> sound_dose_;
  std::unique_ptr<core::StreamMetadataListener> sound_dose_metadata_;

  audio::device::speaker::Speaker* speaker_ = nullptr;
  audio::device::bt::Bluetooth* bluetooth_ = nullptr;
  // Owned by the module.
  Bluetooth* bluetooth_front_end_ = nullptr;
  BluetoothA2dp* bluetooth_a2dp_ = nullptr;
  BluetoothLe* bluetooth_le_ = nullptr;
  audio::sound_dose::SoundDose* sound_dose_front_end_ = nullptr;
  Telephony* telephony_ = nullptr;
  std::vector<audio::tuner::RuntimeTuningInterface*> runtime_tuners_;
  std::vector<utils::Dumpable*> dumpables_;
  std::vector<utils::SoundCardStateListener*> sound_card_state_listeners_;
  // Handed to the router and the module's device state once the pass ends.
  std::vector<audio::RoutingGraphListener*> routing_graph_listeners_;
  std::vector<audio::RoutingStateListener*> routing_state_listeners_;
  std::vector<audio::AudioPatchListener*> audio_patch_listeners_;
  std::vector<audio::AccessoryListener*> accessory_listeners_;
  std::vector<audio::TelephonyConfigurationListener*> telephony_configuration_listeners_;
  std::vector<audio::DeviceStateListener*> device_state_listeners_;
  std::vector<audio::VendorParameterProvider*> vendor_parameter_providers_;
  // Handed to the module's stream manager.
  std::vector<core::StreamMetadataListener*> stream_metadata_listeners_;
  std::vector<core::StreamStateListener*> stream_state_listeners_;
  // Handed to the DSP mode adapter.
  std::vector<audio::tuner::DspModeListener*> dsp_mode_listeners_;
  // Handed to the core Bluetooth front end.
  std::vector<audio::ScoListener*> sco_listeners_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services
