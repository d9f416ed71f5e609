// Builds the product-specific audio parts from the environment and the platform configuration. The
// Plan methods only read the configuration and report what would be built, and the
// speech-enhancement Create method acts on its plan. CreateSoundDoseImpl reads the configuration
// itself and builds a bridge even when the feature is absent.
#define LOG_TAG "AHal::Factory"

#include "audio/hal/aidl/services/platform/factory.h"

#include "audio/hal/aidl/audio/tuner/ukt/ukt_tuning_adapters.h"

#include <android-base/logging.h>
#include <android-base/properties.h>

namespace vendor::zorbel::quenlith::audio::hal::services::platform {

namespace {

constexpr char kSoundDose[] = "SoundDose";
constexpr char kGsenet[] = "gsenet";
constexpr int32_t kDefaultMicrophones = 3;

}  // namespace

std::unique_ptr<audio::tuner::MicrophoneCompensation> Factory::CreateMicrophoneCompensation() {
  // Always the compensation on the UKT microphone-compensation adapter.
  return std::make_unique<audio::tuner::compensation::MicrophoneCompensation>(
      std::make_unique<audio::tuner::ukt::UktMicrophoneCompensationAdapter>(
          &environment_.tuning_commands()));
}

std::unique_ptr<audio::sound_dose::ukt::UktSoundDoseBridge> Factory::CreateSoundDoseImpl(
    audio::Router& router) {
  // The lambda captures the router by reference and looks up port configurations on demand, so the
  // router must outlive the bridge.
  auto bridge = std::make_unique<audio::sound_dose::ukt::UktSoundDoseBridge>(
      environment_.mixer(), [&router](int32_t id) { return router.GetPortConfigOptional(id); });
  const audio::PlatformConfig& config = environment_.platform_config();
  if (config.HasFeature(kSoundDose)) {
    const audio::Arguments& arguments = config.GetFeatureArguments(kSoundDose);
    if (auto curves = arguments.find("Curves"); curves != arguments.end()) {
      bridge->ParseArgs(curves->second);
    }
  }
  // Init comes after ParseArgs, so the bridge starts with any configured curves already handed
  // over.
  bridge->Init();
  return bridge;
}

std::optional<std::string> Factory::PlanSoundDose() const {
  const audio::PlatformConfig& config = environment_.platform_config();
  if (!config.HasFeature(kSoundDose)) return std::nullopt;
  const audio::Arguments& arguments = config.GetFeatureArguments(kSoundDose);
  CHECK(arguments.count("Curves") != 0)
      << "CreateSoundDoseImpl: feature " << kSoundDose << " has no argument Curves";
  return arguments.ToString(' ');
}

std::unique_ptr<audio::tuner::gsenet::GuidedSpeechEnhancementNetwork>
Factory::CreateGuidedSpeechEnhancementNetwork() {
  const std::optional<SpeechEnhancementPlan> plan = PlanGuidedSpeechEnhancementNetwork();
  if (!plan.has_value()) return nullptr;
  return audio::tuner::gsenet::GuidedSpeechEnhancementNetwork::Build(
      /*hdmic_enabled=*/true, plan->voip, plan->microphones);
}

std::optional<SpeechEnhancementPlan> Factory::PlanGuidedSpeechEnhancementNetwork() const {
  const audio::PlatformConfig& config = environment_.platform_config();
  if (!config.HasTunerConfig(kGsenet)) return std::nullopt;
  const audio::Arguments& arguments = config.GetTunerConfig(kGsenet).arguments;
  auto microphones = arguments.find("microphones");
  CHECK(microphones != arguments.end())
      << "CreateGuidedSpeechEnhancementNetwork: tuner " << kGsenet
      << " has no argument microphones";
  // The default of 3 replaces only text that does not parse: "two" gives 3, while "2" and "0x2"
  // give 2. A number such as "4" is passed on unchanged, and it is left to Build to accept or
  // refuse it.
  return SpeechEnhancementPlan{
      .voip = IsQuorv3Supported(),
      .microphones = ParseConfigNumber(microphones->second).value_or(kDefaultMicrophones)};
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::platform
