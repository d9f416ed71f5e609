// Builds the audio services of the HAL in one pass and connects them through listener lists.
// Initialize makes the optional features, then the platform factory's products, the router with
// its devices, the module and the front ends. Along the way each object is appended to the lists
// for the events it follows, and the position in a list is the order of registration. Only at the
// end are the lists handed to the router, the module and the other owners, so every append has to
// come before that. Most parts are optional: a missing one is logged or skipped and the pass goes
// on.
#define LOG_TAG "ASvc::Services"

#include "audio/hal/aidl/services/services.h"

#include <android-base/logging.h>
#include <android-base/properties.h>

#include "audio/hal/aidl/services/platform/factory.h"

#include "audio/hal/aidl/audio/device/bt/bt.h"
#include "audio/hal/aidl/audio/device/usb/usb_port.h"

#include "audio/hal/aidl/audio/usecase/use_case_manager_builder.h"

namespace vendor::zorbel::quenlith::audio::hal::services {

namespace {

// Used when PollWaitMs is present but ParseConfigNumber yields no value for it. A missing
// PollWaitMs does not lead here: it leaves the whole playback throttle out.
constexpr int32_t kDefaultPollWaitMs = 5000;

// The named arguments of a feature, or nothing when one is missing.
std::optional<std::vector<std::string>> ReadArguments(const audio::PlatformConfig& config,
                                                      const std::string& feature,
                                                      const std::vector<std::string>& names) {
  // A feature that is absent and a feature that lacks an argument give the same result, so callers
  // treat both as switched off. An argument that is present but empty still counts as present.
  if (!config.HasFeature(feature)) return std::nullopt;
  const audio::Arguments& arguments = config.GetFeatureArguments(feature);
  std::vector<std::string> values;
  for (const auto& name : names) {
    auto it = arguments.find(name);
    if (it == arguments.end()) return std::nullopt;
    // Values are stored in the order of names, not in the order of the configuration. Callers
    // index the result by position, so the names and the indexes at a call site must change
    // together.
    values.push_back(it->second);
  }
  return values;
}

// Hands the stream manager's playback metadata to the sound-dose bridge.
class SoundDoseMetadataListener : public core::StreamMetadataListener {
 public:
  explicit SoundDoseMetadataListener(audio::sound_dose::ukt::UktSoundDoseBridge* bridge)
      : bridge_(bridge) {}
  void OnSourceMetadataChanged(std::string_view use_case,
                               const core::StreamManagerInterface::SourceMetadata& metadata) override {
    bridge_->OnSourceMetadataChanged(use_case, metadata);
  }
  // Capture metadata is dropped on purpose: only the source side is passed to the bridge.
  void OnSinkMetadataChanged(std::string_view,
                             const core::StreamManagerInterface::SinkMetadata&) override {}

 private:
  audio::sound_dose::ukt::UktSoundDoseBridge* const bridge_;
};

}  // namespace

// Keeps a reference to the environment and does no work yet. The environment must outlive this
// object, because the mixer, the path controller and the sound card state are later passed on from
// it by address or reference.
Services::Services(audio::AudioEnvironment& environment) : environment_(environment) {}

// Makes the configuration object and gives it the platform's volume groups. It has its own flag,
// separate from the one in Initialize, and neither method checks the other's. A second call
// returns false and leaves the first object in place.
bool Services::InitializeConfig() {
  if (config_initialized_) {
    LOG(ERROR) << __func__ << ": has already been initialized";
    return false;
  }
  configuration_ = utils::MakeServedObject<config::Config>();
  configuration_.object->SetVolumeGroups(environment_.platform_config().volume_groups());
  config_initialized_ = true;
  return true;
}

// Engages the optional feature members that the platform configuration asks for. Nothing is
// registered here; InitializeFeatures does that later, so that the factory's products get the
// earlier places in the lists. An optional left empty means that the feature is off, and the rest
// of the class tests for that.
void Services::BuildFeatures() {
  const audio::PlatformConfig& config = environment_.platform_config();
  using namespace audio::adaptedfeatures;

  // All three arguments are required. If one is missing, the optional stays empty and the factory
  // is given a null pointer for this feature.
  if (auto args = ReadArguments(config, "BatteryThrottle", {"Type", "Name", "Strategy"})) {
    battery_adaptive_audio_.emplace(
        BatteryAdaptiveAudioConfig{.type = (*args)[0], .name = (*args)[1], .strategy = (*args)[2]});
  }

  if (config.HasFeature("BatteryMitigation")) {
    std::string codec;
    // The codec name comes from the speaker's device entry. If the entry is missing, or has no
    // codec, the feature is still built with the fallback name.
    if (config.HasDeviceConfig("device-speaker") &&
        config.GetDeviceConfig("device-speaker").codec.has_value()) {
      codec = *config.GetDeviceConfig("device-speaker").codec;
    } else {
      codec = "cs35l41";
      LOG(INFO) << "Initialize: Use default " << codec << " codec";
    }
    battery_mitigation_control_.emplace(&environment_.mixer());
    battery_mitigation_control_->SetArguments(
        config.GetFeatureArguments("BatteryMitigation").ToString(' '), codec);
  }

  if (auto args = ReadArguments(config, "PlaybackThermalThrottle",
                                {"ThermistorName", "ThermistorType", "ThrottlingSeverity",
                                 "PollWaitMs"})) {
    const audio::Arguments& all = config.GetFeatureArguments("PlaybackThermalThrottle");
    // Unlike the four names above, this argument is optional. Absent text and text without a
    // usable number both leave it empty, and the temperature throttle then gets 0.
    std::optional<int32_t> speaker_power_ms;
    if (auto it = all.find("SpeakerPowerPollWaitMs"); it != all.end()) {
      speaker_power_ms = platform::ParseConfigNumber(it->second);
    }
    PlaybackThermalThrottleConfig throttle{
        .thermistor_name = (*args)[0],
        .thermistor_type = (*args)[1],
        .throttling_severity = (*args)[2],
        .poll_wait_ms = platform::ParseConfigNumber((*args)[3]).value_or(kDefaultPollWaitMs),
        .speaker_power_poll_wait_ms = speaker_power_ms.value_or(0)};
    // The optional is filled in place, so its address stays the same for the factory and the
    // listener lists. Filling it again after Initialize has run would destroy an object that those
    // lists still point to.
    playback_thermal_throttle_by_temperature_.emplace(&thermal_info_, std::move(throttle));
    // The second throttle needs a positive interval. For example, "250" makes both throttles, with
    // 250 in each, while "0" or a missing argument makes only the temperature one.
    if (speaker_power_ms.has_value() && *speaker_power_ms > 0) {
      playback_thermal_throttle_by_speaker_power_.emplace(*speaker_power_ms);
    }
  }

  if (auto args = ReadArguments(config, "ThermalThrottle", {"Type", "Name"})) {
    telephony_thermal_throttle_.emplace(
        TelephonyThermalThrottleConfig{.type = (*args)[0], .name = (*args)[1]});
  }

  if (config.HasFeature("RuntimeTuningDump")) runtime_tuning_dump_.emplace();
}

// Connects the features that BuildFeatures engaged to their information sources, the metric hub
// and the lists. It must run after the factory's products have been appended and before the
// sound-trigger HAL is, because its place in Initialize fixes the order of the routing graph list.
void Services::InitializeFeatures() {
  using audio::adaptedfeatures::AdaptedInfoRecorder;
  using audio::metric::AdaptedInfoAtom;
  // Each engaged feature follows routing and joins the dump list here,
  // after the products of the platform factory.
  if (battery_adaptive_audio_) {
    // The listener is registered before Initialize is called and stays registered if that fails. A
    // failure costs only a warning: the feature still gets its recorder and its places in the
    // lists.
    thermal_info_.RegisterListener(battery_adaptive_audio_->thermal_listener());
    if (!battery_adaptive_audio_->Initialize()) {
      LOG(WARNING) << "Initialize: battery adaptive audio initialization failed";
    }
    battery_adaptive_audio_->SetAdaptedInfoRecorder(std::make_unique<AdaptedInfoRecorder>(
        AdaptedInfoAtom::kBatteryAdaptedAudioControl, &audio_metric_));
    routing_graph_listeners_.push_back(&*battery_adaptive_audio_);
    dumpables_.push_back(&*battery_adaptive_audio_);
  }
  if (battery_mitigation_control_) {
    // The mitigation control has its own registration call on battery_info_, different from the
    // one the sound-trigger HAL uses later.
    battery_info_.RegisterBatteryMitigationListener(&*battery_mitigation_control_);
    routing_graph_listeners_.push_back(&*battery_mitigation_control_);
    dumpables_.push_back(&*battery_mitigation_control_);
  }
  if (playback_thermal_throttle_by_temperature_) {
    // The recorder is attached only after a successful start. On failure the throttle still hears
    // thermal and routing events and still appears in the dump.
    if (!playback_thermal_throttle_by_temperature_->Initialize()) {
      LOG(WARNING) << "Initialize: thermal throttle by temperature initialization failed";
    } else {
      playback_thermal_throttle_by_temperature_->SetAdaptedInfoRecorder(
          std::make_unique<AdaptedInfoRecorder>(AdaptedInfoAtom::kMediaPlaybackThermalThrottle,
                                                &audio_metric_));
    }
    thermal_info_.RegisterListener(&*playback_thermal_throttle_by_temperature_);
    routing_graph_listeners_.push_back(&*playback_thermal_throttle_by_temperature_);
    dumpables_.push_back(&*playback_thermal_throttle_by_temperature_);
  }
  if (playback_thermal_throttle_by_speaker_power_) {
    // Same pattern as the temperature throttle, but the metric hub is passed directly and there is
    // no thermal registration.
    if (!playback_thermal_throttle_by_speaker_power_->Initialize()) {
      LOG(WARNING) << "Initialize: thermal throttle by speaker initialization failed";
    } else {
      playback_thermal_throttle_by_speaker_power_->SetAudioMetric(&audio_metric_);
    }
    routing_graph_listeners_.push_back(&*playback_thermal_throttle_by_speaker_power_);
    dumpables_.push_back(&*playback_thermal_throttle_by_speaker_power_);
  }
  if (telephony_thermal_throttle_) {
    // This throttle has no start step here that could fail, so its recorder is set
    // unconditionally.
    thermal_info_.RegisterListener(&*telephony_thermal_throttle_);
    telephony_thermal_throttle_->SetAdaptedInfoRecorder(std::make_unique<AdaptedInfoRecorder>(
        AdaptedInfoAtom::kTelephonyThermalThrottle, &audio_metric_));
    routing_graph_listeners_.push_back(&*telephony_thermal_throttle_);
    dumpables_.push_back(&*telephony_thermal_throttle_);
  }
  // The run-time tuning dump follows the highest-priority use cases and
  // hears the capture tuner.
  if (runtime_tuning_dump_) routing_graph_listeners_.push_back(&*runtime_tuning_dump_);
}

// Makes the use cases and the devices, then the router that takes both. It reads
// speech_enhancement_network_, so the factory must have been asked for the network first, and the
// module, which is built on the router, has to come after. The speaker may be null, in which case
// speaker_ is not set here and later steps skip it.
void Services::BuildRouting(std::unique_ptr<audio::device::speaker::Speaker> speaker) {
  const audio::PlatformConfig& config = environment_.platform_config();

  // 9. The speech-enhancement network adds the four-channel primary capture
  // and, in VoIP mode, turns the VoIP capture into "voip-gsenet-capture".
  audio::UseCaseManagerBuilderFixed::Options options;
  options.spatializer_offload = config.HasFeature("spatializer-offload");
  options.speech_enhancement_microphones = speech_enhancement_network_ != nullptr;
  // The null test comes first because voip_enabled() can only be asked of an existing network.
  // Without a network both speech options are false; with one whose VoIP mode is off, only the
  // microphone option is true.
  options.speech_enhanced_voip =
      speech_enhancement_network_ != nullptr && speech_enhancement_network_->voip_enabled();
  audio::UseCaseManagerBuilderFixed use_case_builder(options);

  // 10. The speaker from the platform factory and the USB-C port with the
  // USB audio and HDMI devices (the card poller re-applies USB routes through
  // the reapply worker), and the Bluetooth device; the builder adds the
  // in-call capture sources.
  audio::device::DeviceManagerBuilderFixed device_builder;
  if (speaker != nullptr) {
    // The plain pointer is taken before ownership moves into the builder. It is used later for
    // listeners and the vendor extension, and stays valid only while the device manager keeps the
    // device.
    speaker_ = speaker.get();
    device_builder.AddDevice(std::move(speaker));
  }
  // The callback captures this object and goes through reapply_helper_, which has no router yet at
  // this point. It must therefore not be run before set_router below.
  device_builder.AddDevice(std::make_unique<audio::device::UsbPort>(
      &environment_.mixer(), audio_metric_, [this](const std::vector<std::string>& connections) {
        reapply_helper_.ReapplyByDevices(connections, /*wait=*/false);
      }));
  // The Bluetooth device is made before its router and bound to it below.
  auto bluetooth = std::make_unique<audio::device::bt::Bluetooth>(&environment_.mixer(), nullptr,
                                                                  &audio_metric_);
  bluetooth_ = bluetooth.get();
  device_builder.AddDevice(std::move(bluetooth));

  // 11. The router owns the tables; the reapply worker starts on it.
  router_.emplace(&environment_.path_controller(), use_case_builder.BuildUseCaseManager(),
                  device_builder.BuildDeviceManager());
  // Bluetooth was constructed with a null router, because the router needs the finished device
  // manager. This call closes the circle and has to precede InitializeDevices, which may already
  // use the device.
  bluetooth_->BindRouter(&*router_);
  // The worker gets its router before it starts, so that it never runs without one.
  reapply_helper_.set_router(&*router_);
  reapply_helper_.Start();
  dumpables_.push_back(&reapply_helper_);
  dumpables_.push_back(&*router_);
  router_->device_manager().InitializeDevices();
  std::vector<audio::PortRouteManager::Latency> latencies;
  for (const audio::Latency& latency : config.latencies()) {
    // The platform's latency entries are copied field by field into the router's own type, in the
    // order source, sink, milliseconds.
    latencies.push_back({latency.source, latency.sink, latency.milliseconds});
  }
  // A failure is only logged. The router stays in use, and all later steps are built on it.
  if (!router_->Initialize(latencies)) {
    LOG(WARNING) << "Initialize: router initialize failed";
  }
}

// Makes the three Bluetooth front ends on the shared router and device and gives them to the
// module. It needs router_ and bluetooth_ from BuildRouting and module_ from step 12, and it must
// run before the lists are handed over.
void Services::BuildBluetoothFrontEnds() {
  auto core = utils::MakeServedObject<Bluetooth>(*router_, bluetooth_);
  auto a2dp = utils::MakeServedObject<BluetoothA2dp>(*router_, bluetooth_);
  auto le = utils::MakeServedObject<BluetoothLe>(*router_, bluetooth_);
  // The plain pointers have to be read before the objects are moved into the module below;
  // afterwards the local holders no longer own them. From then on the module is the owner.
  bluetooth_front_end_ = core.get();
  bluetooth_a2dp_ = a2dp.get();
  bluetooth_le_ = le.get();
  vendor_parameter_providers_.push_back(bluetooth_front_end_);
  vendor_parameter_providers_.push_back(bluetooth_a2dp_);
  stream_metadata_listeners_.push_back(bluetooth_le_);
  audio_patch_listeners_.push_back(bluetooth_);
  module_.object->SetBluetooth({std::move(core.object), std::move(core.binder)},
                               {std::move(a2dp.object), std::move(a2dp.binder)},
                               {std::move(le.object), std::move(le.binder)});
}

// Presents the lists as they stand at the time of the call, so they are complete only after
// Initialize. C++ wants the designated fields in the order in which ListenerLists declares them.
Services::ListenerLists Services::listener_lists() const {
  return {.routing_graph = routing_graph_listeners_,
          .routing_state = routing_state_listeners_,
          .audio_patch = audio_patch_listeners_,
          .accessory = accessory_listeners_,
          .telephony_configuration = telephony_configuration_listeners_,
          .device_state = device_state_listeners_,
          .stream_metadata = stream_metadata_listeners_,
          .stream_state = stream_state_listeners_,
          .vendor_parameter_providers = vendor_parameter_providers_,
          .dumpables = dumpables_,
          .runtime_tuners = runtime_tuners_,
          .dsp_mode = dsp_mode_listeners_,
          .sco = sco_listeners_,
          .sound_card_state = sound_card_state_listeners_};
}

// Step 21: each list to its owner, in list order.
void Services::HandOverListenerLists() {
  for (audio::RoutingGraphListener* listener : routing_graph_listeners_) {
    router_->AddRoutingGraphListener(listener);
  }
  for (audio::RoutingStateListener* listener : routing_state_listeners_) {
    router_->AddRoutingStateListener(listener);
  }
  for (audio::AudioPatchListener* listener : audio_patch_listeners_) {
    router_->AddAudioPatchListener(listener);
  }
  for (audio::AccessoryListener* listener : accessory_listeners_) {
    router_->AddAccessoryListener(listener);
  }
  module::Module& module = *module_.object;
  for (audio::DeviceStateListener* listener : device_state_listeners_) {
    module.device_state().AddListener(listener);
  }
  module.stream_manager().SetMetadataListeners(stream_metadata_listeners_);
  module.stream_manager().SetStateListeners(stream_state_listeners_);
  for (audio::VendorParameterProvider* provider : vendor_parameter_providers_) {
    module.AddVendorParameterProvider(provider);
  }
  for (utils::Dumpable* dumpable : dumpables_) module.AddDumpable(dumpable);
  // Without an adapter nothing takes this list, even though the capture tuner may already be in
  // it.
  if (dsp_mode_adapter_ != nullptr) dsp_mode_adapter_->SetDspModeListeners(dsp_mode_listeners_);
  bluetooth_front_end_->SetScoListeners(sco_listeners_);
  for (utils::SoundCardStateListener* listener : sound_card_state_listeners_) {
    environment_.sound_card_state().AddListener(listener);
  }
}

// Runs the numbered steps in order and returns true once they are done. False means only that an
// earlier call had already completed; failures of single parts are logged and do not change the
// result. The steps depend on each other through members and lists, so moving one can change the
// notification order or use an object before it exists.
bool Services::Initialize() {
  // 1.
  if (initialized_) {
    LOG(ERROR) << __func__ << ": has already been initialized";
    return false;
  }
  const audio::PlatformConfig& config = environment_.platform_config();

  // 2.
  telephony_configuration_ = std::make_unique<audio::TelephonyConfiguration>();
  dumpables_.push_back(&environment_.sound_card_state());
  dumpables_.push_back(&battery_info_);
  dumpables_.push_back(&sensor_info_);
  dumpables_.push_back(&thermal_info_);

  // 3. Feature objects.
  BuildFeatures();

  // 4. The platform factory lives for the rest of the pass.
  platform::Factory factory(environment_, telephony_configuration_.get(), &sensor_info_,
                            &thermal_info_, &audio_metric_);
  factory.set_battery_adaptive_audio(battery_adaptive_audio_ ? &*battery_adaptive_audio_
                                                             : nullptr);
  factory.set_playback_thermal_throttle_by_temperature(
      playback_thermal_throttle_by_temperature_ ? &*playback_thermal_throttle_by_temperature_
                                                : nullptr);
  factory.set_playback_thermal_throttle_by_speaker_power(
      playback_thermal_throttle_by_speaker_power_ ? &*playback_thermal_throttle_by_speaker_power_
                                                  : nullptr);
  factory.set_telephony_thermal_throttle(
      telephony_thermal_throttle_ ? &*telephony_thermal_throttle_ : nullptr);
  factory.set_battery_mitigation_control(
      battery_mitigation_control_ ? &*battery_mitigation_control_ : nullptr);
  dsp_mode_adapter_ = factory.CreateDspModeAdapter();
  playback_tuners_ = factory.CreatePlaybackTuners();
  capture_tuner_ = factory.CreateCaptureTuner();
  telephony_tuner_ = factory.CreateTelephonyTuner();
  post_process_switch_ = factory.CreatePostProcessSwitch();
  // These two assignments replace the whole list, so the factory's entries come first and later
  // appends follow them. Nothing may be added to either list before this point, or it would be
  // lost.
  runtime_tuners_ = factory.runtime_tuning_interfaces();
  accessory_listeners_ = factory.accessory_listeners();
  speech_enhancement_network_ = factory.CreateGuidedSpeechEnhancementNetwork();

  // 5. Products and their listener lists; the metric hub comes first.
  routing_graph_listeners_.push_back(&audio_metric_);
  for (const auto& tuner : playback_tuners_) {
    // The factory's list may contain null entries. They are skipped one by one, so the remaining
    // tuners are still registered.
    if (tuner == nullptr) {
      LOG(WARNING) << __func__ << ": No playback tuner.";
      continue;
    }
    routing_graph_listeners_.push_back(tuner.get());
    stream_metadata_listeners_.push_back(tuner.get());
    // Not every tuner has a hinge listener; a null result means that no sensor registration is
    // made for it.
    if (auto* hinge = tuner->hinge_angle_listener()) {
      sensor_info_.RegisterListener(utils::adaptedinfo::AudioSensorType::HINGE_ANGLE, hinge);
    }
    stream_state_listeners_.push_back(tuner.get());
    runtime_tuners_.push_back(tuner.get());
    dumpables_.push_back(tuner.get());
  }
  if (capture_tuner_ == nullptr) {
    LOG(WARNING) << __func__ << ": No capture tuner.";
  } else {
    routing_graph_listeners_.push_back(capture_tuner_.get());
    stream_metadata_listeners_.push_back(capture_tuner_.get());
    // This puts the capture tuner first among the DSP mode listeners. The telephony tuner and the
    // effect offload are appended in step 21.
    dsp_mode_listeners_.push_back(capture_tuner_.get());
    if (runtime_tuning_dump_) capture_tuner_->set_listeners({&*runtime_tuning_dump_});
  }
  if (telephony_tuner_ == nullptr) {
    LOG(WARNING) << __func__ << ": No telephony tuner.";
  } else {
    routing_graph_listeners_.push_back(telephony_tuner_.get());
    stream_metadata_listeners_.push_back(telephony_tuner_.get());
    stream_state_listeners_.push_back(telephony_tuner_.get());
    sound_card_state_listeners_.push_back(telephony_tuner_.get());
    sco_listeners_.push_back(telephony_tuner_.get());
    runtime_tuners_.push_back(telephony_tuner_.get());
    dumpables_.push_back(telephony_tuner_.get());
  }
  if (dsp_mode_adapter_ == nullptr) {
    LOG(WARNING) << __func__ << ": No dsp mode adapter.";
  } else {
    routing_graph_listeners_.push_back(dsp_mode_adapter_.get());
    stream_state_listeners_.push_back(dsp_mode_adapter_.get());
    dumpables_.push_back(dsp_mode_adapter_.get());
  }
  if (post_process_switch_ == nullptr) {
    LOG(INFO) << __func__ << ": No multiple channel switch .";
  } else {
    routing_graph_listeners_.push_back(post_process_switch_.get());
    sound_card_state_listeners_.push_back(post_process_switch_.get());
    dumpables_.push_back(post_process_switch_.get());
  }
  if (speech_enhancement_network_ == nullptr) {
    LOG(WARNING) << __func__ << ": No gsenet support.";
  } else {
    routing_graph_listeners_.push_back(speech_enhancement_network_.get());
  }

  // 6.
  InitializeFeatures();

  // 7.
  if (!config.HasFeature("MicrophoneCompensation")) {
    LOG(INFO) << __func__ << ": Platform doesn't support Microphone Compensation.";
  } else if (microphone_compensation_ = factory.CreateMicrophoneCompensation();
             microphone_compensation_ == nullptr) {
    LOG(WARNING) << __func__ << ": No microphone compensation module.";
  } else {
    sound_card_state_listeners_.push_back(microphone_compensation_.get());
    dumpables_.push_back(microphone_compensation_.get());
  }

  // 8. The factory's vendor-parameter providers come first.
  vendor_parameter_providers_ = factory.vendor_parameter_providers();
  sound_trigger_hal_ = hal::soundtrigger::SoundTriggerHalBuilder::BuildSoundTriggerHal();
  if (sound_trigger_hal_ != nullptr) {
    vendor_parameter_providers_.push_back(sound_trigger_hal_.get());
    sound_card_state_listeners_.push_back(sound_trigger_hal_.get());
    // The HAL stays in all of its lists when its start fails; only a warning marks the difference.
    if (!sound_trigger_hal_->Initialize()) {
      LOG(WARNING) << __func__ << ": SoundTrigger initialization failure.";
    }
    battery_info_.RegisterListener(sound_trigger_hal_.get());
    routing_graph_listeners_.push_back(sound_trigger_hal_.get());
    stream_metadata_listeners_.push_back(sound_trigger_hal_.get());
  }

  // 9.-11.
  BuildRouting(factory.CreateSpeakerDevice());

  // 12.
  module_ = utils::MakeServedObject<module::Module>(environment_.sound_card_id(),
                                                    environment_.mixer(), &*router_);
  module_.object->SetMicrophones(config.microphones());
  module_.object->Initialize(telephony_tuner_.get(), sound_trigger_hal_.get(), capture_tuner_.get(),
                             speech_enhancement_network_.get());
  // The stream manager follows routing: the graph (after the sound-trigger
  // HAL's place in the list, before the telephony front end's) and the
  // routing state, whose only listener it is.
  core::StreamManager& stream_manager = module_.object->stream_manager();
  routing_graph_listeners_.push_back(&stream_manager);
  routing_state_listeners_.push_back(&stream_manager);

  // 13. The router follows the audio mode and HAC; so does the speaker's
  // adapted route.
  telephony_configuration_listeners_.push_back(&*router_);
  if (speaker_ != nullptr) telephony_configuration_listeners_.push_back(speaker_);
  for (audio::TelephonyConfigurationListener* listener : telephony_configuration_listeners_) {
    // A listener that is already registered is not added a second time, so it is not entered twice
    // for the same change.
    if (!telephony_configuration_->HasListener(listener)) {
      telephony_configuration_->AddListener(listener);
    }
  }
  // 14. The telephony front end takes the telephony configuration; its
  // voice call follows the routing graph.
  auto telephony = utils::MakeServedObject<Telephony>(
      *router_, std::move(telephony_configuration_), telephony_tuner_.get(),
      &environment_.path_controller(), &environment_.mixer(), stream_manager,
      [this](const std::vector<std::string>& use_cases) {
        reapply_helper_.ReapplyByUseCases(use_cases, /*wait=*/false);
      });
  // Taken before the object is moved into the module a few lines down. The plain pointer then
  // serves the lists, the dump and the vendor extension.
  telephony_ = telephony.get();
  telephony_->Initialize(environment_.sound_card_id());
  sound_card_state_listeners_.push_back(telephony_);
  routing_graph_listeners_.push_back(&telephony_->voice_call());
  module_.object->SetTelephony({std::move(telephony.object), std::move(telephony.binder)},
                               telephony_);
  module_.object->SetTelephonyDumpable(telephony_);

  // 15.
  if (config.HasFeature("SoundDose")) {
    // The bridge is made only when the platform has the feature, and it needs the finished router.
    // If creation fails, the module gets no sound dose front end and the later null test keeps the
    // bridge out of the dump.
    sound_dose_ = factory.CreateSoundDoseImpl(*router_);
    if (sound_dose_ == nullptr) {
      LOG(ERROR) << __func__ << ": failed to create sound_dose_impl";
    } else {
      sound_card_state_listeners_.push_back(sound_dose_.get());
      routing_graph_listeners_.push_back(sound_dose_.get());
      // Held as a member because the stream metadata list stores only a plain pointer to it.
      sound_dose_metadata_ = std::make_unique<SoundDoseMetadataListener>(sound_dose_.get());
      stream_metadata_listeners_.push_back(sound_dose_metadata_.get());
      // The bridge picks the offset curve of the connected accessory.
      accessory_listeners_.push_back(sound_dose_.get());
      auto front_end = utils::MakeServedObject<audio::sound_dose::SoundDose>(sound_dose_.get());
      sound_dose_front_end_ = front_end.get();
      module_.object->SetSoundDose({std::move(front_end.object), std::move(front_end.binder)});
    }
  }

  // 16.
  BuildBluetoothFrontEnds();

  // 17.
  effect_factory_ = utils::MakeServedObject<effect::Factory>();
  effect_factory_.object->Initialize(environment_.tuning_commands(), environment_.mixer());
  // The offload part is optional, and each place that uses it as a listener tests for null.
  if (auto* offload = effect_factory_.object->offload_library()) {
    routing_graph_listeners_.push_back(offload);
  }

  // 18. The vendor extension and its handlers; the telephony handler
  // reaches the telephony front end.
  extension::AudioExtension::Dependencies extension_dependencies{
      .telephony_configuration = telephony_configuration(),
      .telephony_tuner = telephony_tuner_.get(),
      .telephony = telephony_,
      .speaker = speaker_,
      .use_case_manager = &router_->use_case_manager(),
      .stream_manager = &stream_manager,
      .offload_library = effect_factory_.object->offload_library(),
      .camera_listeners = {}};
  if (speech_enhancement_network_ != nullptr) {
    extension_dependencies.camera_listeners.push_back(speech_enhancement_network_.get());
  }
  extension_ =
      utils::MakeServedObject<extension::AudioExtension>(std::move(extension_dependencies));
  extension_.object->SetRuntimeTuners(runtime_tuners_);
  routing_graph_listeners_.push_back(&extension_.object->restart_worker());

  // 19.
  const bool skip_dsp =
      environment_.sound_card_id() < 0 ||
      android::base::GetBoolProperty("persist.vendor.zorbel.audio.sound_trigger_skip_dsp", false);
  sound_trigger_ = utils::MakeServedObject<soundtrigger::SoundTrigger>(sound_trigger_hal_.get(),
                                                                       skip_dsp);

  // 20.
  if (!audio_metric_.StartAtomPollingThread({effect_factory_.object->atom_reader()})) {
    LOG(WARNING) << __func__ << ": metric initialize failed";
  }

  // 21.
  dumpables_.push_back(&environment_.path_controller());
  if (sound_dose_ != nullptr) dumpables_.push_back(sound_dose_.get());
  dumpables_.push_back(&audio_metric_);
  sound_card_state_listeners_.push_back(&audio_metric_);
  sound_card_state_listeners_.push_back(&stream_manager);
  if (dsp_mode_adapter_ != nullptr) {
    sound_card_state_listeners_.push_back(dsp_mode_adapter_.get());
    // Of the capture tuner, the telephony tuner and the effect factory's
    // DSP-offload part, those that exist.
    if (telephony_tuner_ != nullptr) dsp_mode_listeners_.push_back(telephony_tuner_.get());
    if (auto* offload = effect_factory_.object->offload_library()) {
      dsp_mode_listeners_.push_back(offload);
    }
  }
  // The speaker's codec resends its DSP set-up when the card returns.
  if (speaker_ != nullptr) sound_card_state_listeners_.push_back(speaker_);
  device_state_listeners_.push_back(&audio_metric_);
  // The factory's list is read this late so that every product created in the pass had its chance
  // to be entered. begin() and end() come from separate calls, so the accessor must return the
  // same container by reference.
  device_state_listeners_.insert(device_state_listeners_.end(),
                                 factory.device_state_listeners().begin(),
                                 factory.device_state_listeners().end());
  for (const auto& tuner : playback_tuners_) {
    if (tuner != nullptr) device_state_listeners_.push_back(tuner.get());
  }
  if (capture_tuner_ != nullptr) device_state_listeners_.push_back(capture_tuner_.get());
  if (telephony_tuner_ != nullptr) device_state_listeners_.push_back(telephony_tuner_.get());
  if (battery_adaptive_audio_) device_state_listeners_.push_back(&*battery_adaptive_audio_);
  if (playback_thermal_throttle_by_temperature_) {
    device_state_listeners_.push_back(&*playback_thermal_throttle_by_temperature_);
  }
  if (playback_thermal_throttle_by_speaker_power_) {
    device_state_listeners_.push_back(&*playback_thermal_throttle_by_speaker_power_);
  }
  // The speaker itself hears the sound card, but device states go to a separate listener that it
  // may or may not have.
  if (speaker_ != nullptr && speaker_->device_state_listener() != nullptr) {
    device_state_listeners_.push_back(speaker_->device_state_listener());
  }
  // These two go last among the vendor-parameter providers, behind the factory's, the
  // sound-trigger HAL and the Bluetooth front ends.
  vendor_parameter_providers_.push_back(&stream_manager);
  vendor_parameter_providers_.push_back(&module_.object->device_state());
  HandOverListenerLists();

  // 22.
  initialized_ = true;
  return true;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services
