// Builds the add-ons a telephony plan asks for and announces each by raw pointer to whoever must
// call it. The pointers are borrowed: ownership goes to the returned vector, and moving a
// unique_ptr leaves the object's address unchanged.
#define LOG_TAG "AHal::Factory"

#include <android-base/logging.h>

#include "audio/hal/aidl/audio/tuner/compensation/telephony_speaker_compensation.h"
#include "audio/hal/aidl/audio/tuner/pellavox/pellavox_wrapper.h"
#include "audio/hal/aidl/audio/tuner/ukt/ukt_tuning_adapters.h"
#include "audio/hal/aidl/services/platform/factory_common.h"

namespace vendor::zorbel::quenlith::audio::hal::services::platform {

std::vector<std::unique_ptr<audio::tuner::TelephonyTuner::Extension>>
FactoryCommon::CreateTelephonyExtensions(const TelephonyTunerPlan& plan) {
  using audio::tuner::compensation::TelephonySpeakerCompensation;
  std::vector<std::unique_ptr<audio::tuner::TelephonyTuner::Extension>> extensions;
  const audio::PlatformConfig& config = environment_.platform_config();
  // The second check keeps GetTunerConfig() from being asked for an entry that is not there when
  // the plan and this configuration disagree.
  if (plan.speaker_compensation && config.HasTunerConfig(TelephonySpeakerCompensation::kName)) {
    auto compensation = std::make_unique<TelephonySpeakerCompensation>(
        std::make_unique<audio::tuner::ukt::UktTelephonySpeakerCompensationTuningBridge>(
            &environment_.tuning_commands()));
    const bool parsed = compensation->ParseConfig(TelephonySpeakerCompensation::GetConfig(
        config.GetTunerConfig(TelephonySpeakerCompensation::kName)));
    // An entry that parses but holds no case, such as one without a scenario, is dropped here with
    // an error; the voice-clarity part below is still built.
    if (!parsed || compensation->index_count() == 0 || compensation->case_count() == 0) {
      LOG(ERROR) << __func__ << ": invalid " << TelephonySpeakerCompensation::kName;
    } else {
      // Registered only after the checks: a rejected compensation dies at the end of this block,
      // and a listener list must not keep its address.
      device_state_listeners_.push_back(compensation.get());
      if (compensation->IsHingeAngleSupported() && sensor_info_ != nullptr) {
        sensor_info_->RegisterListener(utils::adaptedinfo::AudioSensorType::HINGE_ANGLE,
                                       compensation.get());
      }
      extensions.push_back(std::move(compensation));
    }
  }
  if (plan.pellavox) {
    auto wrapper = std::make_unique<audio::tuner::pvx::PellavoxWrapper>(
        std::make_unique<audio::tuner::ukt::UktPellavoxAdapter>(&environment_.tuning_commands(),
                                                                &environment_.mixer()),
        plan.arguments, audio_metric_);
    // Both registrations come before the move, after which wrapper.get() would be null.
    if (telephony_configuration_ != nullptr) telephony_configuration_->AddListener(wrapper.get());
    vendor_parameter_providers_.push_back(wrapper.get());
    extensions.push_back(std::move(wrapper));
  }
  return extensions;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::platform
