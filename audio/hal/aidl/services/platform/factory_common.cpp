// Decides from the platform configuration which tuners, adapters and speaker the product gets,
// then builds them and connects them to their listeners. Most parts have a Plan method that only
// decides and a Create method that follows it, so the decision can be examined without building
// anything. Created objects go to the caller as unique_ptr, while registrations elsewhere keep
// plain pointers to them, so a created object must stay alive while those are in use. The optional
// throttle and battery helpers are tested for null at each use and must be set before the Create
// call that connects them.
#define LOG_TAG "AHal::Factory"

#include "audio/hal/aidl/services/platform/factory_common.h"

#include <android-base/logging.h>
#include <android-base/parseint.h>
#include <android-base/properties.h>
#include <android-base/strings.h>

#include <cctype>
#include <string_view>

#include "audio/hal/aidl/audio/device/speaker/cirrus_codec.h"
#include "audio/hal/aidl/audio/device/speaker/tas25xx_codec.h"
#include "audio/hal/aidl/audio/tuner/fortemedia/fortemedia.h"
#include "audio/hal/aidl/audio/tuner/qz_capture/qz_capture.h"
#include "audio/hal/aidl/audio/tuner/quenbirl/quenbirl.h"
#include "audio/hal/aidl/audio/tuner/quorv3/fm_quorv3_hybrid.h"
#include "audio/hal/aidl/audio/tuner/quorv3/quorv3.h"
#include "audio/hal/aidl/audio/tuner/transaural/transaural.h"
#include "audio/hal/aidl/audio/tuner/tutils/file_config_parser.h"
#include "audio/hal/aidl/audio/tuner/ukt/ukt_dsp_mode_adapter.h"
#include "audio/hal/aidl/audio/tuner/ukt/ukt_telephony_volume_adapter.h"
#include "audio/hal/aidl/audio/tuner/ukt/ukt_tuning_adapters.h"
#include "audio/hal/aidl/audio/tuner/waves/waves.h"

namespace vendor::zorbel::quenlith::audio::hal::services::platform {

namespace {

constexpr char kWaves[] = "waves";
constexpr char kQuenbirl[] = "quenbirl";
constexpr char kForteMedia[] = "fortemedia";
constexpr char kQuorv3[] = "quorv3";
constexpr char kFmQuorv3Hybrid[] = "fmquorv3hybrid";
constexpr char kTelephonySpeakerCompensation[] = "TelephonySpeakerCompensation";
constexpr char kSpeakerDevice[] = "device-speaker";
// Must stay one of the names PlanSpeakerDevice recognises, otherwise a platform that names no
// codec would end in its error branch.
constexpr char kDefaultCodec[] = "cs35l41";
// Read by both PlanTelephonyTuner and IsQuorv3Supported with a default of true. The defaults must
// match, or on a platform with only the hybrid entry the tuner chosen and the flag given to the
// DSP mode adapter would disagree.
constexpr char kForceFmProperty[] = "persist.vendor.audio.force.fm.enabled";
// Shared by both telephony tuners, so the two halves of the hybrid work with the same number of
// steps.
constexpr int32_t kVoipVolumeSteps = 7;

}  // namespace

// Returns none for empty text, trailing characters or a value outside int32_t, and leaves the
// fallback to the caller. For example " 0x1F" gives 31, while "12 " and "12ms" give none.
std::optional<int32_t> ParseConfigNumber(const std::string& text) {
  std::string_view view = text;
  // The cast matters because std::isspace is undefined for negative values, which a plain char can
  // hold for non-ASCII bytes.
  while (!view.empty() && std::isspace(static_cast<unsigned char>(view.front()))) {
    view.remove_prefix(1);
  }
  // Decimal, or hexadecimal after "0x"/"0X"; the whole text must be used.
  int32_t value = 0;
  if (!android::base::ParseInt(std::string(view), &value)) return std::nullopt;
  return value;
}

// Only stores what it is given. The environment must outlive the created objects, because they
// receive pointers to its mixer, tuning commands and path controller. A null telephony
// configuration is accepted here: the plans that need it log an error and yield nothing.
FactoryCommon::FactoryCommon(audio::AudioEnvironment& environment,
                             TelephonyConfiguration* telephony_configuration,
                             utils::adaptedinfo::SensorInfo* sensor_info,
                             utils::adaptedinfo::ThermalWrapper* thermal_info,
                             audio::metric::AudioMetric* audio_metric)
    : environment_(environment),
      telephony_configuration_(telephony_configuration),
      sensor_info_(sensor_info),
      thermal_info_(thermal_info),
      audio_metric_(audio_metric) {}

// Callers in this class make sure that the tuner has an entry before asking for its arguments.
std::string FactoryCommon::TunerArguments(const std::string& tuner) const {
  return environment_.platform_config().GetTunerConfig(tuner).arguments.ToString(' ');
}

// Returns the plans in a fixed order, waves before quenbirl, whatever the order in the
// configuration. CreatePlaybackTuners keeps that order in its list.
std::vector<PlaybackTunerPlan> FactoryCommon::PlanPlaybackTuners() const {
  if (telephony_configuration_ == nullptr) {
    LOG(ERROR) << "CreatePlaybackTuners: invalid input!";
    return {};
  }
  const audio::PlatformConfig& config = environment_.platform_config();
  std::vector<PlaybackTunerPlan> plans;
  for (const char* name : {kWaves, kQuenbirl}) {
    if (config.HasTunerConfig(name)) plans.push_back({name, TunerArguments(name)});
  }
  return plans;
}

// The list can be shorter than the plan: if both tuners are planned and waves fails to initialise,
// only quenbirl is returned.
std::vector<std::unique_ptr<audio::tuner::PlaybackTuner>> FactoryCommon::CreatePlaybackTuners() {
  std::vector<std::unique_ptr<audio::tuner::PlaybackTuner>> tuners;
  for (const PlaybackTunerPlan& plan : PlanPlaybackTuners()) {
    if (plan.name == kWaves) {
      if (auto tuner = CreateWavesTuner(plan.arguments)) tuners.push_back(std::move(tuner));
    } else if (plan.name == kQuenbirl) {
      auto tuner = std::make_unique<audio::tuner::quenbirl::Quenbirl>(
          std::make_unique<audio::tuner::tutils::FileConfigParser>(),
          std::make_unique<audio::tuner::ukt::UktQuenbirlTuningAdapter>(
              &environment_.tuning_commands()));
      tuner->ParseConfig(plan.arguments);
      tuner->set_metric(audio_metric_);
      tuners.push_back(std::move(tuner));
    }
  }
  return tuners;
}

// Works in three stages: pick a transaural extension, initialise the tuner with it, then register.
// Nothing outside the tuner is told about it until Initialize has succeeded, so a failed one can
// be destroyed without leaving pointers behind.
std::unique_ptr<audio::tuner::PlaybackTuner> FactoryCommon::CreateWavesTuner(
    const std::string& arguments) {
  namespace transaural = audio::tuner::transaural;
  utils::ukt::UktTuningCommands* commands = &environment_.tuning_commands();
  auto tuner = std::make_unique<audio::tuner::waves::Waves>(
      std::make_unique<audio::tuner::ukt::UktPlaybackTuningAdapter>(commands), arguments);
  // The last extension that builds wins; only its runtime interfaces are
  // handed on, so the list never holds one of a dropped transaural tuner.
  std::unique_ptr<transaural::Transaural> kept;
  std::vector<audio::tuner::RuntimeTuningInterface*> kept_runtime;
  // Each name gets its own runtime list, which is kept only together with the object it belongs
  // to. With two names that both build, the second replaces the first and its interfaces; if the
  // second does not build, the first stays.
  for (const std::string& name : tuner->extension_names()) {
    std::vector<audio::tuner::RuntimeTuningInterface*> runtime;
    if (auto built = transaural::TransauralBuilder(commands, name, &runtime).Build()) {
      LOG(INFO) << "CreateWavesTuner: transaural speaker supported";
      kept = std::move(built);
      kept_runtime = std::move(runtime);
    }
  }
  // The usage record has to be attached here, because ownership of the transaural object moves
  // into the tuner just below.
  if (kept != nullptr && audio_metric_ != nullptr) {
    auto record = std::make_unique<transaural::Transaural::UsageRecord>();
    record->metric = audio_metric_;
    kept->set_usage_record(std::move(record));
  }
  // Passes null when no extension was built. This and the metric are set before Initialize, so the
  // tuner has both when it starts.
  tuner->set_transaural(std::move(kept));
  tuner->set_metric(audio_metric_);
  if (!tuner->Initialize()) {
    LOG(ERROR) << "CreateWavesTuner: failed to initialize waves.";
    return nullptr;
  }
  // The tuner itself joins the list in the composition root.
  runtime_tuning_interfaces_.insert(runtime_tuning_interfaces_.end(), kept_runtime.begin(),
                                    kept_runtime.end());
  // CreatePlaybackTuners never gets here with a null configuration, as its plan is empty then; the
  // test serves direct callers.
  if (telephony_configuration_ != nullptr) telephony_configuration_->AddListener(tuner.get());
  audio::tuner::waves::CustomAction* action = tuner->custom_action();
  if (battery_adaptive_audio_ != nullptr && action->battery_listener() != nullptr) {
    battery_adaptive_audio_->SetPlaybackTunerBatteryThrottleControl(action->battery_listener());
  }
  if (playback_thermal_throttle_by_temperature_ != nullptr &&
      action->temperature_listener() != nullptr) {
    // The views do not own their text, so it has to stay valid for as long as the receiver uses
    // them.
    const std::vector<std::string_view> names(tuner->thermistor_names().begin(),
                                              tuner->thermistor_names().end());
    playback_thermal_throttle_by_temperature_->RegisterClientThermalControl(
        action->temperature_listener(), names);
  }
  if (playback_thermal_throttle_by_speaker_power_ != nullptr &&
      action->speaker_power_listener() != nullptr) {
    playback_thermal_throttle_by_speaker_power_->RegisterSpeakerPowerControl(
        action->speaker_power_listener());
  }
  return tuner;
}

std::unique_ptr<audio::tuner::CaptureTuner> FactoryCommon::CreateCaptureTuner() {
  // Always the QzCapture tuner on the UKT recording adapter.
  return std::make_unique<audio::tuner::qz_capture::QzCapture>(
      std::make_unique<audio::tuner::ukt::UktRecordTuningAdapter>(&environment_.tuning_commands()));
}

// Chooses the product from three configuration entries. Only fortemedia gives ForteMedia and only
// quorv3 gives Quorv3. The hybrid entry, alone or with others, counts as both sides and lets the
// property decide. None of the three, or both single entries without the hybrid one, gives no
// plan.
std::optional<TelephonyTunerPlan> FactoryCommon::PlanTelephonyTuner() const {
  if (telephony_configuration_ == nullptr) {
    LOG(ERROR) << "CreateTelephonyTuner: invalid input!";
    return std::nullopt;
  }
  const audio::PlatformConfig& config = environment_.platform_config();
  const bool fortemedia = config.HasTunerConfig(kForteMedia);
  const bool quorv3 = config.HasTunerConfig(kQuorv3);
  const bool hybrid = config.HasTunerConfig(kFmQuorv3Hybrid);
  if (!fortemedia && !quorv3 && !hybrid) {
    LOG(ERROR) << "CreateTelephonyTuner: invalid telephony tuner platform config!";
    return std::nullopt;
  }
  // Both sides need the hybrid entry for their common arguments.
  if (fortemedia && quorv3 && !hybrid) {
    LOG(ERROR) << "CreateTelephonyTuner: " << kForteMedia << " and " << kQuorv3
               << " without a " << kFmQuorv3Hybrid << " entry, no telephony tuner";
    return std::nullopt;
  }
  const bool fortemedia_side = fortemedia || hybrid;
  const bool quorv3_side = quorv3 || hybrid;

  TelephonyTunerPlan plan{.product = TelephonyTunerPlan::Product::kQuorv3, .arguments = {}};
  // Both sides can be true here only if the hybrid entry exists, because the pair without it has
  // already returned. That makes the lookup of its arguments valid.
  if (fortemedia_side && quorv3_side) {
    plan.arguments = TunerArguments(kFmQuorv3Hybrid);
    // An unset property counts as true, so a hybrid platform gets plain ForteMedia, with the
    // hybrid entry's arguments, unless the property is explicitly false.
    plan.product = android::base::GetBoolProperty(kForceFmProperty, true)
                       ? TelephonyTunerPlan::Product::kForteMedia
                       : TelephonyTunerPlan::Product::kFmQuorv3Hybrid;
  } else if (fortemedia_side) {
    plan.arguments = TunerArguments(kForteMedia);
    plan.product = TelephonyTunerPlan::Product::kForteMedia;
  } else {
    // The product needs no assignment here, as the plan was initialised with kQuorv3.
    plan.arguments = TunerArguments(kQuorv3);
  }
  plan.speaker_compensation = config.HasTunerConfig(kTelephonySpeakerCompensation);
  // A case-sensitive substring search over the whole argument text: "PVX" inside a longer word
  // also matches, while "pvx" does not.
  plan.pellavox = plan.arguments.find("PVX") != std::string::npos;
  return plan;
}

// The argument text is used twice, by the configuration object and by ParseConfig. The tuner is
// returned uninitialised; CreateTelephonyTuner calls Initialize on the finished product, which may
// be the hybrid around this one.
std::unique_ptr<audio::tuner::TelephonyTuner> FactoryCommon::CreateForteMediaTuner(
    const std::string& arguments, bool voice_call_only) {
  using namespace audio::tuner;
  auto tuner = std::make_unique<fortemedia::ForteMedia>(
      std::make_unique<fortemedia::FvsamParser>(),
      std::make_unique<fortemedia::FvsamConfiguration>(arguments),
      std::make_unique<ukt::UktFmTuningAdapter>(&environment_.tuning_commands()),
      std::make_unique<ukt::UktFmVolumeAdapter>(&environment_.tuning_commands(),
                                                &environment_.mixer()),
      std::make_unique<tutils::VoipVolumeCurve>(kVoipVolumeSteps,
                                                environment_.platform_config().voip_volumes()));
  tuner->ParseConfig(arguments);
  tuner->set_audio_metric(audio_metric_);
  tuner->set_voice_call_only(voice_call_only);
  return tuner;
}

// Takes no arguments from the plan. For the plain Quorv3 product that text still sets the plan's
// pellavox flag and reaches CreateTelephonyExtensions with the plan.
std::unique_ptr<audio::tuner::TelephonyTuner> FactoryCommon::CreateQuorv3Tuner() {
  using namespace audio::tuner;
  return std::make_unique<quorv3::Quorv3>(
      std::make_unique<ukt::UktQuorv3TuningAdapter>(&environment_.tuning_commands()),
      std::make_unique<ukt::UktQuorv3VolumeAdapter>(&environment_.tuning_commands(),
                                                    &environment_.mixer()),
      std::make_unique<tutils::VoipVolumeCurve>(kVoipVolumeSteps,
                                                environment_.platform_config().voip_volumes()),
      std::make_unique<tutils::FileConfigParser>());
}

std::unique_ptr<audio::tuner::TelephonyTuner> FactoryCommon::CreateTelephonyTuner() {
  const std::optional<TelephonyTunerPlan> plan = PlanTelephonyTuner();
  if (!plan.has_value()) return nullptr;
  std::unique_ptr<audio::tuner::TelephonyTuner> tuner;
  switch (plan->product) {
    case TelephonyTunerPlan::Product::kForteMedia:
      tuner = CreateForteMediaTuner(plan->arguments, /*voice_call_only=*/false);
      break;
    case TelephonyTunerPlan::Product::kQuorv3:
      tuner = CreateQuorv3Tuner();
      break;
    case TelephonyTunerPlan::Product::kFmQuorv3Hybrid:
      // The hybrid takes ownership of both halves, and its ForteMedia half is the only one built
      // with voice_call_only set.
      tuner = audio::tuner::quorv3::FmQuorv3Hybrid::Make(
          CreateForteMediaTuner(plan->arguments, /*voice_call_only=*/true), CreateQuorv3Tuner());
      break;
  }
  // Initialised before any registration, so that a dropped tuner is
  // registered nowhere.
  if (!tuner->Initialize()) return nullptr;
  // Extensions are attached before the registrations below, so a callback arriving through one of
  // them finds the tuner complete.
  for (auto& extension : CreateTelephonyExtensions(*plan)) tuner->AddExtension(std::move(extension));
  if (telephony_thermal_throttle_ != nullptr) {
    telephony_thermal_throttle_->RegisterListener(tuner.get());
  }
  // Needs no null test, because PlanTelephonyTuner gives no plan without a telephony
  // configuration.
  telephony_configuration_->AddListener(tuner.get());
  accessory_listeners_.push_back(tuner.get());
  return tuner;
}

bool FactoryCommon::PlanDspModeAdapter() const {
  if (telephony_configuration_ == nullptr) {
    LOG(ERROR) << "CreateDspModeAdapter: invalid input!";
    return false;
  }
  return true;
}

// True with a quorv3 entry whatever the property says. With only the hybrid entry it is true just
// when the property is false, the case in which PlanTelephonyTuner picks the hybrid product.
bool FactoryCommon::IsQuorv3Supported() const {
  const audio::PlatformConfig& config = environment_.platform_config();
  if (config.HasTunerConfig(kQuorv3)) return true;
  return config.HasTunerConfig(kFmQuorv3Hybrid) &&
         !android::base::GetBoolProperty(kForceFmProperty, true);
}

std::unique_ptr<audio::tuner::DspModeAdapter> FactoryCommon::CreateDspModeAdapter() {
  if (!PlanDspModeAdapter()) return nullptr;
  // The Quorv3 answer is taken once, at construction, so a later change of the property does not
  // reach an existing adapter.
  auto adapter = std::make_unique<audio::tuner::ukt::UktDspModeAdapter>(
      &environment_.mixer(), environment_.platform_config().spatial_capture(), IsQuorv3Supported());
  telephony_configuration_->AddListener(adapter.get());
  LOG(INFO) << "CreateDspModeAdapter: create dsp mode";
  return adapter;
}

std::unique_ptr<audio::tuner::gsenet::GuidedSpeechEnhancementNetwork>
FactoryCommon::CreateGuidedSpeechEnhancementNetwork() {
  // The common factory has no such network; a product factory overrides this to supply one, and
  // callers must accept null.
  return nullptr;
}

bool FactoryCommon::PlanPostProcessSwitch() const {
  return environment_.platform_config().HasFeature("PostProcessSwitch");
}

std::unique_ptr<audio::tuner::postprocessing::Switch> FactoryCommon::CreatePostProcessSwitch() {
  if (!PlanPostProcessSwitch()) return nullptr;
  return std::make_unique<audio::tuner::postprocessing::Switch>(
      std::make_unique<audio::tuner::ukt::UktMultipleChannelPostProcessSwitchBridge>(
          &environment_.tuning_commands()));
}

std::unique_ptr<audio::tuner::MicrophoneCompensation>
FactoryCommon::CreateMicrophoneCompensation() {
  return nullptr;
}

// Returns null when the plan names no known codec. Otherwise the codec is built first and handed
// to the speaker, which owns it from then on.
std::unique_ptr<audio::device::speaker::Speaker> FactoryCommon::CreateSpeakerDevice() {
  using namespace audio::device::speaker;
  const std::optional<SpeakerPlan> plan = PlanSpeakerDevice();
  if (!plan.has_value()) return nullptr;
  const int card = environment_.sound_card_id();
  std::unique_ptr<CodecInterface> codec;
  switch (plan->codec) {
    case SpeakerPlan::Codec::kTas25xx:
      codec = std::make_unique<Tas25xxCodec>(&environment_.tuning_commands(), card, audio_metric_,
                                             plan->arguments);
      break;
    case SpeakerPlan::Codec::kCs35l43:
      codec = std::make_unique<Cs35l43Codec>(&environment_.mixer(), &environment_.path_controller(),
                                             card, audio_metric_, plan->arguments);
      break;
    case SpeakerPlan::Codec::kCs35l41:
      // Unlike the other two codecs, this one is not given the plan's arguments; they still reach
      // the speaker below.
      codec = std::make_unique<Cs35l41Codec>(&environment_.mixer(), &environment_.path_controller(),
                                             card, audio_metric_);
      break;
  }
  auto speaker = std::make_unique<Speaker>(std::move(codec), &environment_.path_controller(),
                                           card, audio_metric_, sensor_info_, plan->arguments);
  if (battery_adaptive_audio_ != nullptr) {
    battery_adaptive_audio_->SetSpeakerDeviceBatteryThrottleControl(speaker.get());
  }
  if (playback_thermal_throttle_by_speaker_power_ != nullptr) {
    playback_thermal_throttle_by_speaker_power_->SetSpeakerPowerSource(speaker.get());
  }
  if (battery_mitigation_control_ != nullptr) {
    // Here the registration runs the other way: the speaker is given the listener, so the battery
    // mitigation control must stay valid while the speaker can report to it.
    speaker->AddStateListener(battery_mitigation_control_);
  }
  return speaker;
}

// A missing device entry and an entry without a codec both lead to the default codec, but the
// second keeps its arguments. A name that is present but unknown is an error and does not fall
// back to the default.
std::optional<SpeakerPlan> FactoryCommon::PlanSpeakerDevice() const {
  const audio::PlatformConfig& config = environment_.platform_config();
  std::string codec;
  std::string arguments;
  if (config.HasDeviceConfig(kSpeakerDevice)) {
    const audio::DeviceConfig& device = config.GetDeviceConfig(kSpeakerDevice);
    codec = device.codec.value_or("");
    arguments = device.arguments.ToString(' ');
  }
  if (codec.empty()) {
    codec = kDefaultCodec;
    LOG(INFO) << "CreateSpeakerDevice: Use default " << kDefaultCodec << " codec";
  }
  LOG(INFO) << "CreateSpeakerDevice: Loading speaker device " << codec
            << " with args = " << arguments;
  // The arguments are moved into the plan, so the log line that prints them has to come before
  // this.
  SpeakerPlan plan{.codec = SpeakerPlan::Codec::kCs35l41, .arguments = std::move(arguments)};
  if (codec == "tas25xx") {
    plan.codec = SpeakerPlan::Codec::kTas25xx;
  } else if (codec == "cs35l43") {
    plan.codec = SpeakerPlan::Codec::kCs35l43;
  } else if (codec != "cs35l41") {
    LOG(ERROR) << "CreateSpeakerDevice: fail to create codec interface " << codec;
    return std::nullopt;
  }
  return plan;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::platform
