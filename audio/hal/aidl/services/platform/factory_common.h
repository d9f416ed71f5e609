#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/adaptedfeatures/battery_adaptive_audio.h"
#include "audio/hal/aidl/audio/adaptedfeatures/battery_mitigation_control.h"
#include "audio/hal/aidl/audio/adaptedfeatures/playback_thermal_throttle.h"
#include "audio/hal/aidl/audio/adaptedfeatures/telephony_thermal_throttle.h"
#include "audio/hal/aidl/audio/audio_environment.h"
#include "audio/hal/aidl/audio/device/speaker/speaker.h"
#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/audio/state/device_state.h"
#include "audio/hal/aidl/audio/state/telephony_configuration.h"
#include "audio/hal/aidl/audio/tuner/gsenet/guided_speech_enhancement_network.h"
#include "audio/hal/aidl/audio/tuner/tuners.h"
#include "audio/hal/aidl/utils/adaptedinfo/adapted_info.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
class AccessoryListener;
class VendorParameterProvider;
}  // namespace vendor::zorbel::quenlith::audio::hal::audio

namespace vendor::zorbel::quenlith::audio::hal::services::platform {

using TelephonyConfiguration = audio::TelephonyConfiguration;

// A configuration number, read as the composition root reads its feature
// numbers: decimal, or hexadecimal after "0x"/"0X", after leading white
// space; the whole rest must be a number within 32 bits.
std::optional<int32_t> ParseConfigNumber(const std::string& text);

// A playback tuner to build: its tuner entry and arguments text.
struct PlaybackTunerPlan {
  std::string name;
  std::string arguments;
};

// The telephony tuner this platform gets.
struct TelephonyTunerPlan {
  enum class Product {
    kForteMedia,      // ForteMedia tuner alone, hybrid flag false
    kQuorv3,          // Quorv3 tuner alone
    kFmQuorv3Hybrid,  // hybrid over a Quorv3 and a ForteMedia (hybrid flag true) tuner
  };
  Product product;
  std::string arguments;              // arguments text of the chosen tuner entry
  bool speaker_compensation = false;  // "TelephonySpeakerCompensation" is configured
  bool pellavox = false;              // the arguments ask for voice clarity ("PVX")
};

// The speaker codec and the arguments text of "device-speaker".
struct SpeakerPlan {
  enum class Codec { kTas25xx, kCs35l43, kCs35l41 };
  Codec codec;
  std::string arguments;
};

// Decides, from the platform configuration and a few system properties,
// which tuners, DSP adapters and devices this platform gets, and builds
// them. Built on the composition root's stack for its initialisation pass
// and used from that thread only; products are handed over as owned
// objects, the lists below hold products that registered themselves while
// they were made. Missing inputs and unknown configurations are logged and
// give null or an empty list.
//
// The Plan* operations are the decisions of the Create* operations of the
// same name (they log as those operations); products whose classes this
// tree does not have yet (the telephony tuners) are not built and their
// Create* answers null.
class FactoryCommon {
 public:
  FactoryCommon(audio::AudioEnvironment& environment,
                TelephonyConfiguration* telephony_configuration,
                utils::adaptedinfo::SensorInfo* sensor_info,
                utils::adaptedinfo::ThermalWrapper* thermal_info,
                audio::metric::AudioMetric* audio_metric);
  virtual ~FactoryCommon() = default;
  FactoryCommon(const FactoryCommon&) = delete;
  FactoryCommon& operator=(const FactoryCommon&) = delete;

  virtual std::vector<std::unique_ptr<audio::tuner::PlaybackTuner>> CreatePlaybackTuners();
  virtual std::unique_ptr<audio::tuner::CaptureTuner> CreateCaptureTuner();
  // The planned telephony tuner, registered with the telephony
  // configuration, the thermal throttle and the accessory listeners; null
  // without a plan or when Initialize() fails.
  virtual std::unique_ptr<audio::tuner::TelephonyTuner> CreateTelephonyTuner();
  // The ForteMedia tuner on the UKT adapters, configured from `arguments`.
  std::unique_ptr<audio::tuner::TelephonyTuner> CreateForteMediaTuner(const std::string& arguments,
                                                                      bool voice_call_only);
  std::unique_ptr<audio::tuner::TelephonyTuner> CreateQuorv3Tuner();
  virtual std::unique_ptr<audio::tuner::MicrophoneCompensation> CreateMicrophoneCompensation();
  // Null here; the product's factory builds it.
  virtual std::unique_ptr<audio::tuner::gsenet::GuidedSpeechEnhancementNetwork>
  CreateGuidedSpeechEnhancementNetwork();
  // The UKT DSP mode adapter on the environment's mixer, listening to the
  // telephony configuration; null without a telephony configuration.
  std::unique_ptr<audio::tuner::DspModeAdapter> CreateDspModeAdapter();
  std::unique_ptr<audio::tuner::postprocessing::Switch> CreatePostProcessSwitch();
  // The speaker device on the configured amplifier codec; null for an
  // unknown codec.
  std::unique_ptr<audio::device::speaker::Speaker> CreateSpeakerDevice();

  // Empty without a telephony configuration; "waves" before "quenbirl".
  std::vector<PlaybackTunerPlan> PlanPlaybackTuners() const;
  std::optional<TelephonyTunerPlan> PlanTelephonyTuner() const;
  bool PlanDspModeAdapter() const;
  // The DSP can run the Quorv3 voice module: the tuner "quorv3", or the
  // hybrid with ForteMedia not forced.
  bool IsQuorv3Supported() const;
  bool PlanPostProcessSwitch() const;
  std::optional<SpeakerPlan> PlanSpeakerDevice() const;

  // Optional features, set by the composition root after construction.
  void set_battery_adaptive_audio(audio::adaptedfeatures::BatteryAdaptiveAudio* feature) {
    battery_adaptive_audio_ = feature;
  }
  void set_playback_thermal_throttle_by_temperature(
      audio::adaptedfeatures::PlaybackThermalThrottleByTemperature* feature) {
    playback_thermal_throttle_by_temperature_ = feature;
  }
  void set_playback_thermal_throttle_by_speaker_power(
      audio::adaptedfeatures::PlaybackThermalThrottleBySpeakerPower* feature) {
    playback_thermal_throttle_by_speaker_power_ = feature;
  }
  void set_telephony_thermal_throttle(audio::adaptedfeatures::TelephonyThermalThrottle* feature) {
    telephony_thermal_throttle_ = feature;
  }
  void set_battery_mitigation_control(audio::adaptedfeatures::BatteryMitigationControl* feature) {
    battery_mitigation_control_ = feature;
  }

  // The run-time tuning interfaces of the products' parts (the transaural
  // tuner's); the tuners themselves are not in it.
  const std::vector<audio::tuner::RuntimeTuningInterface*>& runtime_tuning_interfaces() const {
    return runtime_tuning_interfaces_;
  }
  const std::vector<audio::DeviceStateListener*>& device_state_listeners() const {
    return device_state_listeners_;
  }
  const std::vector<audio::AccessoryListener*>& accessory_listeners() const {
    return accessory_listeners_;
  }
  const std::vector<audio::VendorParameterProvider*>& vendor_parameter_providers() const {
    return vendor_parameter_providers_;
  }

  // The extensions of the telephony tuner `plan` chooses, in insertion
  // order: the speaker compensation (when configured and its cases parse;
  // a device-state listener, and a hinge-angle listener when a case asks
  // for the angle), then the voice-clarity wrapper (when the arguments ask
  // for "PVX"; a telephony-configuration listener and a vendor-parameter
  // provider). The tuner takes ownership.
  std::vector<std::unique_ptr<audio::tuner::TelephonyTuner::Extension>> CreateTelephonyExtensions(
      const TelephonyTunerPlan& plan);

 protected:
  // The Waves tuner with its transaural tuner; null when the controller
  // library is missing or refuses it.
  std::unique_ptr<audio::tuner::PlaybackTuner> CreateWavesTuner(const std::string& arguments);
  // The arguments of a tuner entry joined with a blank.
  std::string TunerArguments(const std::string& tuner) const;

  audio::AudioEnvironment& environment_;
  TelephonyConfiguration* const telephony_configuration_;
  utils::adaptedinfo::SensorInfo* const sensor_info_;
  utils::adaptedinfo::ThermalWrapper* const thermal_info_;
  audio::metric::AudioMetric* const audio_metric_;
  audio::adaptedfeatures::BatteryAdaptiveAudio* battery_adaptive_audio_ = nullptr;
  audio::adaptedfeatures::PlaybackThermalThrottleByTemperature*
      playback_thermal_throttle_by_temperature_ = nullptr;
  audio::adaptedfeatures::PlaybackThermalThrottleBySpeakerPower*
      playback_thermal_throttle_by_speaker_power_ = nullptr;
  audio::adaptedfeatures::TelephonyThermalThrottle* telephony_thermal_throttle_ = nullptr;
  audio::adaptedfeatures::BatteryMitigationControl* battery_mitigation_control_ = nullptr;
  std::vector<audio::tuner::RuntimeTuningInterface*> runtime_tuning_interfaces_;
  std::vector<audio::DeviceStateListener*> device_state_listeners_;
  std::vector<audio::AccessoryListener*> accessory_listeners_;
  std::vector<audio::VendorParameterProvider*> vendor_parameter_providers_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::platform
