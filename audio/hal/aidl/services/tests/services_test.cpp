/*
 * Builds the composition root over small XML configurations and checks which objects it creates,
 * how they are connected and in what order they are listed. A test writes its configuration,
 * constructs Root, calls Initialize() and then looks at the result through getters, binders, dumps
 * and captured log lines. Configuration and sound card must be in place before Root exists,
 * because it sets up the environment in its constructor. Properties and simulated cards are shared
 * by the whole process, so the fixture resets them around each test. The largest test fixes the
 * order of the listener lists, which decides who is called first.
 */
#include "audio/hal/aidl/services/services.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/tuner/ukt/ukt_dsp_mode_adapter.h"
#include "platform/binder/binder_testing.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::services {
namespace {

constexpr char kConfigPath[] = "/vendor/etc/audio_platform_configuration.xml";
constexpr char kRetryProperty[] = "persist.vendor.zorbel.audio.sound_card_retry_count";
constexpr char kSkipDspProperty[] = "persist.vendor.zorbel.audio.sound_trigger_skip_dsp";

// The monitoring features, each complete.
constexpr char kMonitoringFeatures[] = R"(
      <feature name="BatteryThrottle"><argument name="Type" value="BCL"/>
        <argument name="Name" value="battery"/><argument name="Strategy" value="WholeSpeaker"/></feature>
      <feature name="BatteryMitigation"><argument name="ThrottleMitigationLevel" value="LIGHT"/></feature>
      <feature name="PlaybackThermalThrottle"><argument name="ThermistorName" value="spk"/>
        <argument name="ThermistorType" value="speaker"/><argument name="ThrottlingSeverity" value="3"/>
        <argument name="PollWaitMs" value="1000"/><argument name="SpeakerPowerPollWaitMs" value="500"/></feature>
      <feature name="ThermalThrottle"><argument name="Type" value="skin"/><argument name="Name" value="skin"/></feature>
)";

// The body is pasted in unescaped, so it has to be well-formed XML elements; an empty body gives a
// configuration without settings.
std::string Config(const std::string& body) {
  return "<audioPlatformConfiguration>" + body + "</audioPlatformConfiguration>";
}

// The environment and the composition root; the sound-card state (and its
// notify thread) stops before the listeners it calls are destroyed, and the
// environment outlives the devices that use its mixer.
struct Root {
  // The result of SetUp() is dropped on purpose of the tests that have no sound card: the fixture
  // installs none, and Initialize() is expected to succeed in that state as well.
  Root() { environment->SetUp(); }
  ~Root() { environment->StopSoundCardState(); }
  // The order of these two members matters. Services takes a reference to the environment, so the
  // environment has to be constructed first; members are destroyed in reverse, so it also goes
  // last. The destructor body runs before either of them and stops the notifications while the
  // listeners still exist.
  std::unique_ptr<audio::AudioEnvironment> environment = std::make_unique<audio::AudioEnvironment>();
  Services services{*environment};
};

class ServicesTest : public ::testing::Test {
 protected:
  // Both properties outlive a test. SoundTriggerSkipsTheDspWithoutACard leaves the skip property
  // at "true", for instance, and without this reset a test that runs later would start with the
  // DSP skipped.
  void SetUp() override {
    android::base::SetProperty(kRetryProperty, "1");
    android::base::SetProperty(kSkipDspProperty, "false");
  }
  void TearDown() override { platform::sim::SoundCards::Reset(); }

  // The test build of the speech-enhancer library, where the network loads it.
  void InstallSpeechEnhancer() {
    // Read in binary mode and copied byte for byte, since the loader needs the library unchanged.
    // The copy has to be made before Services::Initialize(), which is when the network is built.
    std::ifstream library(FAKE_SPEECH_ENHANCER_PATH, std::ios::binary);
    std::stringstream bytes;
    bytes << library.rdbuf();
    root_.WriteFile(audio::tuner::gsenet::GuidedSpeechEnhancementNetwork::kLibraryPath,
                    bytes.str());
  }

  platform::testing::TempRoot root_;
};

// The baseline: a configuration with one volume and no features, tuners or devices. It separates
// the objects that exist in any case from those that need a configuration entry, and it pins the
// log line for several of the absent ones.
TEST_F(ServicesTest, WithoutFeaturesEveryServedObjectIsBuilt) {
  root_.WriteFile(kConfigPath, Config(R"(<volumes><volume stream="AUDIO_STREAM_MUSIC"
      deviceCategory="DEVICE_CATEGORY_SPEAKER"><point>0,-100</point></volume></volumes>)"));
  platform::testing::LogCapture log;
  Root root;
  Services& services = root.services;
  // The configuration can be loaded on its own ahead of the rest, but just once: the second call
  // returns false and leaves the loaded one in place. Initialize() still succeeds afterwards. The
  // other tests skip this call and see their configuration applied, so Initialize() loads it when
  // needed.
  ASSERT_TRUE(services.InitializeConfig());
  EXPECT_FALSE(services.InitializeConfig());
  ASSERT_NE(services.config(), nullptr);
  EXPECT_EQ(services.config()->volume_groups().size(), 1u);

  ASSERT_TRUE(services.Initialize());
  // These binders are handed out without being registered with the service manager, so the
  // scheduling policy must already be set on the objects themselves. SCHED_OTHER with -16 is a
  // nice value, and inherit_rt lets a real-time caller's priority carry over to the serving
  // thread.
  for (const auto& binder : {services.config_binder(), services.module_binder(),
                             services.extension_binder(), services.effect_factory_binder(),
                             services.sound_trigger_binder()}) {
    ASSERT_NE(binder.get(), nullptr);
    const auto policy = platform::binder::GetSchedulerPolicy(binder.get());
    EXPECT_EQ(policy.policy, SCHED_OTHER);
    EXPECT_EQ(policy.priority, -16);
    EXPECT_TRUE(policy.inherit_rt);
  }
  // Features that are switched by configuration report their absence in two ways, a has_...() flag
  // or an empty optional. Callers have to test the optional before they use it.
  EXPECT_FALSE(services.has_battery_adaptive_audio());
  EXPECT_FALSE(services.battery_mitigation_control().has_value());
  EXPECT_FALSE(services.playback_thermal_throttle_by_temperature().has_value());
  EXPECT_FALSE(services.has_telephony_thermal_throttle());
  EXPECT_FALSE(services.has_runtime_tuning_dump());
  for (const char* line :
       {"Initialize: No telephony tuner.",
        "Initialize: No gsenet support.", "Initialize: initialized with dsp offline."}) {
    EXPECT_TRUE(log.Contains(line, android::base::WARNING)) << line;
  }
  // The capture tuner is always built; the DSP mode adapter needs nothing
  // but the telephony configuration.
  EXPECT_FALSE(log.Contains("Initialize: No capture tuner."));
  EXPECT_FALSE(log.Contains("Initialize: No dsp mode adapter."));
  ASSERT_NE(services.dsp_mode_adapter(), nullptr);
  EXPECT_TRUE(log.Contains("CreateDspModeAdapter: create dsp mode", android::base::INFO));
  // Building the adapter is not enough: it must also be registered with the telephony
  // configuration and listed for sound-card changes, or it would never hear of either.
  EXPECT_TRUE(services.telephony_configuration()->HasListener(services.dsp_mode_adapter()));
  const auto& card_listeners = services.sound_card_state_listeners();
  EXPECT_NE(std::find(card_listeners.begin(), card_listeners.end(), services.dsp_mode_adapter()),
            card_listeners.end());
  EXPECT_EQ(services.speech_enhancement_network(), nullptr);
  // Without the speech-enhancement network the plain "voip-capture" use case exists. The next test
  // shows the counterpart, where "voip-gsenet-capture" takes its place.
  EXPECT_NE(services.use_case_manager()->GetUseCase("voip-capture"), nullptr);
  EXPECT_TRUE(log.Contains("Initialize: No multiple channel switch .", android::base::INFO));
  EXPECT_TRUE(log.Contains("Initialize: Platform doesn't support Microphone Compensation.",
                           android::base::INFO));
  // The dump list starts with the sound-card state and the battery, sensor
  // and thermal information.
  const std::vector<utils::Dumpable*> first = {&root.environment->sound_card_state(),
                                               &services.battery_info(), &services.sensor_info(),
                                               &services.thermal_info()};
  // The size is asserted first because the next check forms begin() + 4, which is undefined on a
  // shorter vector. Only the first four places are compared; what follows them is the business of
  // EveryListenerListInItsOrder.
  ASSERT_GE(services.dumpables().size(), first.size());
  EXPECT_EQ(std::vector<utils::Dumpable*>(services.dumpables().begin(),
                                          services.dumpables().begin() + first.size()),
            first);

  // Cleared so that the message found below can come only from this second call and not from
  // anything logged during the first start-up.
  log.Clear();
  EXPECT_FALSE(services.Initialize());
  EXPECT_TRUE(log.Contains("Initialize: has already been initialized", android::base::ERROR));
}

// With the tuner "gsenet" on a Quorv3 platform the network is built and
// its two capture use cases exist.
TEST_F(ServicesTest, SpeechEnhancementNetworkAddsItsCaptureUseCases) {
  // The library has to be in the temporary root before Initialize() builds the network. Both tuner
  // entries are given: "gsenet" asks for the network, and "quorv3" is what the adapter check at
  // the end relies on.
  InstallSpeechEnhancer();
  root_.WriteFile(kConfigPath, Config(R"(<tuners>
      <tuner type="capture" name="gsenet"><argument name="microphones" value="3"/></tuner>
      <tuner type="telephony" name="quorv3"/></tuners>)"));
  platform::testing::LogCapture log;
  Root root;
  Services& services = root.services;
  ASSERT_TRUE(services.Initialize());
  EXPECT_FALSE(log.Contains("Initialize: No gsenet support."));
  ASSERT_NE(services.speech_enhancement_network(), nullptr);
  EXPECT_TRUE(services.speech_enhancement_network()->voip_enabled());
  audio::UseCaseManager& use_cases = *services.use_case_manager();
  // The use cases are exclusive: with the network present, "voip-capture" is absent and
  // "voip-gsenet-capture" exists. Code that looks up a use case by name has to expect null for the
  // one that was not chosen.
  EXPECT_EQ(use_cases.GetUseCase("voip-capture"), nullptr);
  ASSERT_NE(use_cases.GetUseCase("voip-gsenet-capture"), nullptr);
  const audio::UseCase* primary = use_cases.GetUseCase("primary-capture");
  ASSERT_NE(primary, nullptr);
  using ::aidl::android::media::audio::common::AudioChannelLayout;
  // One profile with the four-channel index mask is enough, wherever it stands in the list. The
  // loop therefore collects with |= and does not stop at a profile that lacks the mask.
  const auto four = AudioChannelLayout::make<AudioChannelLayout::indexMask>(
      AudioChannelLayout::INDEX_MASK_4);
  bool has_four = false;
  for (const auto& profile : primary->port().profiles) {
    has_four |= std::find(profile.channelMasks.begin(), profile.channelMasks.end(), four) !=
                profile.channelMasks.end();
  }
  EXPECT_TRUE(has_four);
  // A static_cast checks nothing at run time. It holds as long as the adapter built for this
  // configuration is a UktDspModeAdapter; a different class behind the same getter would make the
  // next line undefined behaviour.
  auto* adapter =
      static_cast<audio::tuner::ukt::UktDspModeAdapter*>(services.dsp_mode_adapter());
  EXPECT_TRUE(adapter->quorv3_supported());
}

// Shows how number arguments are read. "0x10" is taken as hexadecimal and gives 16, and the
// leading blank of " 250" is skipped. "soon" is no number and "4294967296" is 2^32, beyond
// int32_t, so both fall back to 5000. The speaker-power throttle is built for "100", but not when
// its argument is absent, "0" or "-5": it needs a positive interval.
TEST_F(ServicesTest, FeatureGatesAndNumberArguments) {
  const struct {
    const char* poll_wait;
    const char* speaker_poll_wait;  // null: absent
    int32_t expected_poll_wait;
    bool speaker_power;
  } kCases[] = {
      {"0x10", nullptr, 16, false},
      {" 250", "100", 250, true},
      {"soon", "0", 5000, false},
      {"4294967296", "-5", 5000, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.poll_wait);
    std::string throttle = std::string(R"(<feature name="PlaybackThermalThrottle">
        <argument name="ThermistorName" value="spk"/><argument name="ThermistorType" value="t"/>
        <argument name="ThrottlingSeverity" value="3"/><argument name="PollWaitMs" value=")") +
                           c.poll_wait + "\"/>";
    // Null leaves the argument out altogether, which is a different input from a value of "0",
    // although both end without a speaker-power throttle.
    if (c.speaker_poll_wait != nullptr) {
      throttle += std::string("<argument name=\"SpeakerPowerPollWaitMs\" value=\"") +
                  c.speaker_poll_wait + "\"/>";
    }
    throttle += "</feature>";
    // The remaining features are the same in each round. Some are complete, while others lack an
    // argument or carry an unknown one, so a single start-up shows both how a gap disables a
    // feature and how it falls back to a default.
    root_.WriteFile(kConfigPath, Config("<features>" + throttle + R"(
        <feature name="BatteryThrottle"><argument name="Type" value="a"/><argument name="Name" value="b"/></feature>
        <feature name="ThermalThrottle"><argument name="Type" value="a"/><argument name="Name" value="b"/></feature>
        <feature name="BatteryMitigation"><argument name="Level" value="2"/></feature>
        <feature name="RuntimeTuningDump"/><feature name="MicrophoneCompensation"/>
        <feature name="SoundDose"/></features>)"));
    platform::testing::LogCapture log;
    // Each round needs a new Root: Initialize() works once per Services object, and the
    // configuration was rewritten just above.
    Root root;
    Services& services = root.services;
    ASSERT_TRUE(services.Initialize());
    // Asserted, because the next line dereferences the optional.
    ASSERT_TRUE(services.playback_thermal_throttle_by_temperature().has_value());
    EXPECT_EQ(services.playback_thermal_throttle_by_temperature()->config().poll_wait_ms,
              c.expected_poll_wait);
    EXPECT_EQ(services.playback_thermal_throttle_by_speaker_power().has_value(), c.speaker_power);
    // BatteryThrottle lacks "Strategy": not built, silently.
    EXPECT_FALSE(services.has_battery_adaptive_audio());
    EXPECT_TRUE(services.has_telephony_thermal_throttle());
    EXPECT_TRUE(services.has_runtime_tuning_dump());
    ASSERT_TRUE(services.battery_mitigation_control().has_value());
    // The default codec's throttle; "Level" is no argument of the control.
    EXPECT_TRUE(services.battery_mitigation_control()->has_throttle());
    EXPECT_EQ(services.battery_mitigation_control()->target_level(), 0);
    EXPECT_TRUE(log.Contains("Initialize: Use default cs35l41 codec", android::base::INFO));
    // The bare feature element is sufficient here; no argument is needed for the microphone
    // compensation to be built.
    EXPECT_NE(services.microphone_compensation(), nullptr);
    // "SoundDose" without "Curves": the bridge runs without offset curves.
    ASSERT_NE(services.sound_dose(), nullptr);
    EXPECT_TRUE(services.sound_dose()->curves().empty());
    EXPECT_FALSE(log.Contains("failed to create sound_dose_impl"));
  }
}

// Checks the routing tables and the router that owns them. The offload feature changes which use
// cases exist, and the two latency entries show one pair that is accepted and one that is skipped
// with a warning while start-up goes on.
TEST_F(ServicesTest, RoutingTablesAreBuiltWithTheConfiguredOptionsAndLatencies) {
  root_.WriteFile(kConfigPath, Config(R"(<features><feature name="spatializer-offload"/></features>
      <latencies><latency source="primary-playback" sink="speaker" milliseconds="20"/>
      <latency source="group-microphones" sink="primary-capture" milliseconds="15"/></latencies>)"));
  platform::testing::LogCapture log;
  Root root;
  Services& services = root.services;
  ASSERT_TRUE(services.Initialize());
  ASSERT_NE(services.use_case_manager(), nullptr);
  ASSERT_NE(services.device_manager(), nullptr);
  audio::PortRouteManager* ports = services.port_route_manager();
  ASSERT_NE(ports, nullptr);
  // The offload use case takes a fixed place, index 7, so this also fails when a use case is
  // inserted or removed ahead of it.
  EXPECT_EQ(services.use_case_manager()->GetUseCaseName(7), "spatializer-offload-playback");
  // The two summands are kept apart to show which side changed. 33 is also the number of device
  // ports that DevicesStandBehindEveryInterface counts from, which leaves 23 for the use cases;
  // together they make 56 ports.
  EXPECT_EQ(ports->ports().size(), 23u + 33u);
  EXPECT_EQ(ports->port_configs().size(), 2u + 15u);
  EXPECT_FALSE(ports->routes().empty());
  // The known pair is set; an interface name is not a port.
  EXPECT_TRUE(log.Contains("SetUpLatencies: set primary-playback to speaker latency 20",
                           android::base::INFO));
  EXPECT_TRUE(log.Contains("source group-microphones to sink primary-capture latency 15 not inserted",
                           android::base::WARNING));
  EXPECT_FALSE(log.Contains("router initialize failed"));
  // The router owns the tables, dumps them, and follows the telephony
  // configuration; the reapply worker runs on it and dumps just before it.
  ASSERT_NE(services.router(), nullptr);
  EXPECT_EQ(&services.router()->port_route_manager(), ports);
  // The list holds Dumpable pointers, so the router is converted to that base before the
  // comparison. With several bases the converted address can differ from the address of the
  // object.
  auto router_entry = std::find(services.dumpables().begin(), services.dumpables().end(),
                                static_cast<utils::Dumpable*>(services.router()));
  ASSERT_NE(router_entry, services.dumpables().end());
  // Guards the step back in the next check: the entry before begin() must not be read.
  ASSERT_NE(router_entry, services.dumpables().begin());
  EXPECT_EQ(*(router_entry - 1), static_cast<utils::Dumpable*>(&services.reapply_helper()));
  EXPECT_TRUE(services.reapply_helper().IsRunning());
  EXPECT_EQ(services.reapply_helper().name(), "reapply-routing-graph");
  EXPECT_TRUE(services.telephony_configuration()->HasListener(services.router()));
  // A reapply request goes through the worker (nothing is routed yet).
  EXPECT_TRUE(services.reapply_helper().ReapplyByUseCases({"primary-playback"}, true));
  // Read directly after the call, so the request has to be finished by the time
  // ReapplyByUseCases() returns. This is the first request of a new helper, and its id is 1.
  EXPECT_EQ(services.reapply_helper().latest_completed_id(), 1);
}

TEST_F(ServicesTest, DevicesStandBehindEveryInterface) {
  root_.WriteFile(kConfigPath, Config(R"(<devices><device name="device-speaker" codec="cs35l43">
      <argument name="SpeakerNum" value="2"/></device></devices>)"));
  platform::testing::LogCapture log;
  Root root;
  Services& services = root.services;
  ASSERT_TRUE(services.Initialize());
  audio::device::DeviceManager& manager = *services.device_manager();
  // Groups port names by the device that should stand behind them; a null device name means that
  // none is expected. Several ports may share one device: "hdmi-device" belongs to "device-usb",
  // and the three speaker ports belong to "device-speaker".
  const std::vector<std::pair<std::vector<const char*>, const char*>> kTable = {
      {{"speaker", "speaker-safe", "speaker-earpiece"}, "device-speaker"},
      {{"usb-device", "usb-headset", "usb-dock", "hdmi-device", "usb-device-microphones",
        "usb-headset-microphones", "usb-dock-microphones"},
       "device-usb"},
      {{"in-call-capture-source-0"}, "device-in-call-capture-source-0"},
      {{"in-call-capture-source-1"}, "device-in-call-capture-source-1"},
      {{"in-call-capture-source-2"}, "device-in-call-capture-source-2"},
      {{"bluetooth-sco-default", "bluetooth-a2dp-device", "bluetooth-low-energy-broadcast",
        "bluetooth-sco-headset-microphones"},
       "device-bluetooth"},
      // The rest have none by design.
      {{"null-sink", "microphones", "back-microphones",
        "null-source", "echo-reference", "ultrasound-microphones", "sound-trigger-microphones",
        "telephony-tx", "telephony-rx"},
       nullptr},
  };
  size_t rows = 0;
  for (const auto& [ports, device] : kTable) {
    for (const char* port : ports) {
      SCOPED_TRACE(port);
      ++rows;
      const auto descriptor = manager.GetPortDescriptor(std::string(port));
      ASSERT_TRUE(descriptor.has_value());
      // The lookup takes two steps: the port's id selects the interface, and the interface is then
      // asked for the device by port name. Null is a regular answer for ports such as
      // "microphones" and is turned into "none" so that a mismatch prints readable names.
      audio::device::Device* found = manager.GetDeviceInterface(descriptor->id)->GetDevice(port);
      EXPECT_EQ(found == nullptr ? std::string("none") : std::string(found->name()),
                device == nullptr ? "none" : device);
    }
  }
  // Keeps the table complete. The groups hold 3 + 7 + 1 + 1 + 1 + 4 + 9 = 26 names, which is 33
  // less the 7 Bluetooth ports left out. Adding a device port means extending the table or this
  // subtraction.
  EXPECT_EQ(rows, 33u - 7u);  // the Bluetooth ports not listed share one device
  // The speaker hears the device state, the audio mode and the sound card.
  ASSERT_NE(services.speaker(), nullptr);
  // The device manager and the composition root must refer to the same speaker object, otherwise
  // state set through one would not be seen through the other.
  EXPECT_EQ(manager.GetSpeakerDevice(), services.speaker());
  EXPECT_TRUE(services.telephony_configuration()->HasListener(services.speaker()));
  const auto& card_listeners = services.sound_card_state_listeners();
  EXPECT_NE(std::find(card_listeners.begin(), card_listeners.end(), services.speaker()),
            card_listeners.end());
  EXPECT_TRUE(log.Contains("CreateSpeakerDevice: Loading speaker device cs35l43 with args = "
                           "SpeakerNum=2"));
  // A device that a port refers to but that was not created would be reported by name. These
  // checks complement the table, which looks at the ports and not at the creation of the devices.
  EXPECT_FALSE(log.Contains("can't find device-speaker"));
  EXPECT_FALSE(log.Contains("can't find device-usb"));
  EXPECT_FALSE(log.Contains("can't find device-in-call"));
}

// The vendor extension, reached through its binder, drives the telephony
// configuration, the speaker and the module's stream manager.
TEST_F(ServicesTest, VendorExtensionReachesTheObjectsItServes) {
  namespace ext = ::aidl::vendor::zorbel::quenlith::audio::extension;
  root_.WriteFile(kConfigPath, Config(R"(<devices><device name="device-speaker" codec="cs35l43">
      <argument name="SpeakerNum" value="2"/></device></devices>)"));
  // The operator number is one of three inputs of the cellular information compared below. It is
  // set before start-up, so it is available whenever it is read.
  android::base::SetProperty("gsm.sim.operator.numeric", "310260");
  Root root;
  Services& services = root.services;
  ASSERT_TRUE(services.Initialize());
  auto extension = ext::IAudioExtension::fromBinder(services.extension_binder());
  ASSERT_NE(extension, nullptr);

  bool result = false;
  ASSERT_TRUE(extension->updateNetwork({.rat = ext::Rat::VOLTE, .band = ext::Band::WB}, &result)
                  .isOk());
  EXPECT_TRUE(result);
  // Traces one update: the operator number gives carrier 1, VOLTE gives network_rat 1 and WB gives
  // network_band 2. The values come from a property and from two enums of the extension interface,
  // and they meet in the telephony configuration.
  EXPECT_EQ(services.telephony_configuration()->cellular_info(),
            (audio::CellularInfo{.carrier = 1, .network_rat = 1, .network_band = 2}));

  std::shared_ptr<ext::ISensorHandler> sensor;
  // The handlers are separate binder objects obtained from the extension. Each setting below is
  // made through a handler and read back from the object that uses it, which proves the connection
  // and not just a successful call.
  ASSERT_TRUE(extension->getSensorHandler(&sensor).isOk());
  ASSERT_TRUE(sensor->setAlwaysAvailableDisplayEnabled(true).isOk());
  ASSERT_NE(services.speaker(), nullptr);
  EXPECT_TRUE(services.speaker()->always_available_display());

  std::shared_ptr<ext::IAudioLoggerHandler> logger;
  ASSERT_TRUE(extension->getAudioLoggerHandler(&logger).isOk());
  ASSERT_TRUE(logger->setRecorderEnabled("primary-capture", true).isOk());
  EXPECT_TRUE(services.module()->stream_manager().IsRecorderEnabled("primary-capture"));

  // The telephony handler reaches the telephony front end.
  std::shared_ptr<ext::ITelephonyHandler> telephony;
  ASSERT_TRUE(extension->getTelephonyHandler(&telephony).isOk());
  ASSERT_TRUE(telephony->setNonTerrestrialNetworksEnabled(true).isOk());
  // The dump is written through info.buffer, a plain pointer, so the stringbuf has to live until
  // Dump() has returned.
  std::stringbuf buffer;
  utils::DumpsysInfo info;
  info.buffer = &buffer;
  ASSERT_NE(services.telephony(), nullptr);
  services.telephony()->Dump(info);
  EXPECT_NE(buffer.str().find("Non Terrestrial Networks Mode: true"), std::string::npos)
      << buffer.str();
  // Cleared again because the property would stay set for the tests that follow; the fixture does
  // not reset this one.
  android::base::SetProperty("gsm.sim.operator.numeric", "");
}

// A codec name that cannot be resolved costs the speaker and nothing else: Initialize() returns
// true and speaker() is null. Code that uses the speaker has to allow for that.
TEST_F(ServicesTest, AnUnknownSpeakerCodecLeavesTheSpeakerOut) {
  root_.WriteFile(kConfigPath, Config(R"(<devices><device name="device-speaker" codec="max98"/>
      </devices>)"));
  platform::testing::LogCapture log;
  Root root;
  ASSERT_TRUE(root.services.Initialize());
  EXPECT_EQ(root.services.speaker(), nullptr);
  EXPECT_TRUE(log.Contains("CreateSpeakerDevice: fail to create codec interface max98",
                           android::base::ERROR));
  // The device table of the previous tests names six devices. Without "device-speaker" five are
  // left: the USB one, the three in-call capture sources and the Bluetooth one.
  EXPECT_EQ(root.services.device_manager()->GetDevices().size(), 5u);
}

TEST_F(ServicesTest, ModuleServesTheRoutersTablesAndTheDeviceState) {
  root_.WriteFile(kConfigPath, Config(""));
  Root root;
  Services& services = root.services;
  ASSERT_TRUE(services.Initialize());
  auto module = ::aidl::android::hardware::audio::core::IModule::fromBinder(
      services.module_binder());
  ASSERT_NE(module, nullptr);
  std::vector<::aidl::android::media::audio::common::AudioPort> ports;
  ASSERT_TRUE(module->getAudioPorts(&ports).isOk());
  {
    // The port tables are read under the router's mutex. The lock has its own block so that it is
    // released before the next call into the module, which would deadlock if it took the same
    // mutex on this thread.
    std::lock_guard lock(services.router()->mutex());
    EXPECT_EQ(ports, services.port_route_manager()->GetExternalPorts());
  }
  // The device state answers its vendor parameters through the module.
  ::aidl::android::hardware::audio::core::VendorParameter camera;
  // A vendor parameter carries its value as a parcelable, here an Int. The value 1 comes out as
  // CameraType::kBack, so the key and the number are both part of the interface.
  camera.id = audio::DeviceState::kCameraFacingKey;
  ASSERT_EQ(camera.ext.setParcelable(::aidl::android::media::audio::common::Int{1}), STATUS_OK);
  ASSERT_TRUE(module->setVendorParameters({camera}, false).isOk());
  EXPECT_EQ(services.module()->device_state().camera_type(), audio::CameraType::kBack);
  // Without microphones in the configuration the call is not offered.
  std::vector<::aidl::android::media::audio::common::MicrophoneInfo> microphones;
  EXPECT_EQ(module->getMicrophones(&microphones).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
}

// Checks two connections of the stream manager that are easy to lose when start-up is reordered:
// its place among the sound-card listeners and its place among the providers of vendor parameters.
TEST_F(ServicesTest, StreamManagerFollowsTheCardAndAnswersItsParameters) {
  root_.WriteFile(kConfigPath, Config(""));
  Root root;
  Services& services = root.services;
  ASSERT_TRUE(services.Initialize());
  core::StreamManager& manager = services.module()->stream_manager();
  // A sound-card listener right after the audio metric.
  const auto& listeners = services.sound_card_state_listeners();
  // Both pointers are converted to the listener base first, since the list stores that type. The
  // two assertions after the search make the step back to the previous entry valid.
  auto entry = std::find(listeners.begin(), listeners.end(),
                         static_cast<utils::SoundCardStateListener*>(&manager));
  ASSERT_NE(entry, listeners.end());
  ASSERT_NE(entry, listeners.begin());
  EXPECT_EQ(*(entry - 1),
            static_cast<utils::SoundCardStateListener*>(&services.audio_metric()));
  // A vendor-parameter provider of the module; "vendor.tamsor.stream." keys
  // reach it, other keys of the stream manager give nothing.
  auto module = ::aidl::android::hardware::audio::core::IModule::fromBinder(
      services.module_binder());
  std::vector<::aidl::android::hardware::audio::core::VendorParameter> parameters;
  // Two keys go in and one parameter comes out. A key that the stream manager does not know is
  // left out of the answer without turning the status into an error, so callers must match results
  // by id and not by position.
  ASSERT_TRUE(module
                  ->getVendorParameters({"vendor.tamsor.stream.offload.variable.rate.supported",
                                         "vendor.tamsor.stream.other"},
                                        &parameters)
                  .isOk());
  ASSERT_EQ(parameters.size(), 1u);
  EXPECT_EQ(parameters[0].id, "vendor.tamsor.stream.offload.variable.rate.supported");
}

// The two telephony tuners exclude each other unless a "fmquorv3hybrid" entry joins them. The
// conflict is logged as an error and no telephony tuner is built, but the module is still served.
TEST_F(ServicesTest, TelephonyTunerConfigurationErrorsDoNotStopStartUp) {
  root_.WriteFile(kConfigPath, Config(R"(<tuners><tuner type="telephony" name="fortemedia"/>
      <tuner type="telephony" name="quorv3"/></tuners>)"));
  platform::testing::LogCapture log;
  Root root;
  ASSERT_TRUE(root.services.Initialize());
  // The third argument narrows the search to lines with this log tag, so the message has to come
  // from the factory itself.
  EXPECT_TRUE(log.Contains("CreateTelephonyTuner: fortemedia and quorv3 without a fmquorv3hybrid",
                           android::base::ERROR, "AHal::Factory"));
  EXPECT_TRUE(log.Contains("Initialize: No telephony tuner.", android::base::WARNING));
  // The factory had a telephony configuration to work with.
  EXPECT_FALSE(log.Contains("invalid input!"));
  EXPECT_NE(root.services.module_binder().get(), nullptr);
}

TEST_F(ServicesTest, SoundTriggerSkipsTheDspWithoutACard) {
  const struct {
    // The DSP is skipped when there is no card or when the property asks for it. The rows cover no
    // card with "false", a card with "false" and a card with "true"; just the middle one leaves
    // the DSP in use.
    bool card;
    const char* property;
    bool skip;
  } kCases[] = {{false, "false", true}, {true, "false", false}, {true, "true", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.card ? "card " : "no card ") + c.property);
    // Removes the card of the round before, so that a new one can be installed as number 0. In the
    // first round there is none to remove, and the result is ignored.
    platform::sim::SoundCards::Remove(0);
    if (c.card) {
      ASSERT_NE(platform::sim::SoundCards::Install(
                    R"(<sound_card number="0" id="ukt" name="zorbel,ukt-snd-card"/>)"),
                nullptr);
    }
    android::base::SetProperty(kSkipDspProperty, c.property);
    Root root;
    Services& services = root.services;
    ASSERT_TRUE(services.Initialize());
    ASSERT_NE(services.sound_trigger(), nullptr);
    EXPECT_EQ(services.sound_trigger()->skip_dsp(), c.skip);
    // The module reports the number of the installed card, or -1 when there is none.
    EXPECT_EQ(services.module()->sound_card_id(), c.card ? 0 : -1);
  }
}

// The back end answers the module's "vendor.tamsor.st." parameters and
// writes its part of the module dump.
TEST_F(ServicesTest, SoundTriggerBackEndIsWiredIntoTheModule) {
  // No configuration file is written here, and Initialize() is still expected to succeed: its
  // absence does not stop start-up.
  Root root;
  Services& services = root.services;
  ASSERT_TRUE(services.Initialize());
  std::vector<::aidl::android::hardware::audio::core::VendorParameter> parameters;
  // The call succeeds with an empty list. The key has the back end's prefix, but there is no value
  // to report in this setup, and that is not treated as an error.
  EXPECT_TRUE(services.module()
                  ->getVendorParameters({"vendor.tamsor.st.wireless.charger.with.fan"}, &parameters)
                  .isOk());
  EXPECT_TRUE(parameters.empty());
  // A memory file: the whole dump (tens of KiB) would fill a pipe nobody reads yet.
  const int fd = memfd_create("module-dump", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  services.module()->dump(fd, nullptr, 0);
  std::string dump;
  char buffer[4096];
  // pread() takes an explicit offset, so it reads from the start although writing has moved the
  // file position to the end. The offset is the number of bytes collected so far: 0, then 4096
  // after a full first block, and so on. The loop ends at 0 for the end of the file or at -1 for
  // an error.
  for (ssize_t n; (n = pread(fd, buffer, sizeof(buffer), dump.size())) > 0;) {
    dump.append(buffer, n);
  }
  close(fd);
  EXPECT_NE(dump.find("is dsp online: "), std::string::npos);
  EXPECT_NE(dump.find("mic swap enabled: 0"), std::string::npos);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services

namespace vendor::zorbel::quenlith::audio::hal::services {
namespace {

// Switches on the monitoring features and sound dose together and checks the order of their dumps
// in the text. That order follows the dump list, with the metric hub at its end.
TEST_F(ServicesTest, MonitoringFeaturesJoinTheDumpListBeforeTheSoundDoseBridgeAndTheMetricHub) {
  root_.WriteFile(kConfigPath, Config(std::string("<features>") + kMonitoringFeatures +
                                      R"(<feature name="SoundDose">
      <argument name="Curves" value="merrit=60,60,1"/></feature></features>)"));
  platform::testing::LogCapture log;
  Root root;
  Services& services = root.services;
  ASSERT_TRUE(services.Initialize());
  EXPECT_TRUE(log.Contains("Initialize: Enable Battery Adaptive Audio successfully."));
  EXPECT_FALSE(log.Contains("initialization failed"));
  // The level name "LIGHT" is turned into 2. Without a valid ThrottleMitigationLevel the control
  // is still built and its level is 0, as FeatureGatesAndNumberArguments shows.
  EXPECT_EQ(services.battery_mitigation_control()->target_level(), 2);
  ASSERT_NE(services.sound_dose(), nullptr);
  EXPECT_EQ(services.sound_dose()->curves().count("merrit"), 1u);
  EXPECT_EQ(services.dumpables().back(),
            static_cast<utils::Dumpable*>(&services.audio_metric()));

  std::stringbuf buffer;
  utils::DumpsysInfo info;
  info.buffer = &buffer;
  // The objects write into one buffer in list order, so positions in the text reflect positions in
  // the list.
  for (utils::Dumpable* dumpable : services.dumpables()) dumpable->Dump(info);
  const std::string dump = buffer.str();
  size_t previous = 0;
  for (const char* heading :
       {"Battery Adaptive Audio:", "BatteryMitigationControl", "Playback Thermal Throttle By Temperature:",
        "Playback Thermal Throttle By SpeakerPower:", "Telephony Thermal Throttle", "AHal Sound Dose:",
        "AudioMetric:"}) {
    SCOPED_TRACE(heading);
    // find() gives the first occurrence, and each one must lie behind the one before. Since
    // previous starts at 0, the first heading may not open the text either; the sound-card,
    // battery, sensor and thermal entries are dumped ahead of it.
    const size_t at = dump.find(heading);
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(at, previous);
    previous = at;
  }
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services

namespace vendor::zorbel::quenlith::audio::hal::services {
namespace {

// Names the members of one listener list; members not named render as
// "unnamed".
template <typename T>
class Names {
 public:
  // Converts to the listener type while the static type U is still known, so the stored address is
  // the one a list of T* would hold. U therefore has to be T or derive from it. Null objects are
  // skipped, and the returned reference allows chained calls.
  template <typename U>
  Names& Add(const U* object, const std::string& name) {
    if (object != nullptr) names_.emplace_back(static_cast<const T*>(object), name);
    return *this;
  }
  // Returns one name per list entry in the order of the list, so an additional, absent or repeated
  // member changes the result. The order of the Add() calls has no influence, except that the
  // first name wins for an object added twice.
  std::vector<std::string> Of(const std::vector<T*>& list) const {
    std::vector<std::string> out;
    for (T* member : list) {
      auto it = std::find_if(names_.begin(), names_.end(),
                             [member](const auto& entry) { return entry.first == member; });
      out.push_back(it == names_.end() ? "unnamed" : it->second);
    }
    return out;
  }

 private:
  // The pointers are not owned and are only compared, never followed.
  std::vector<std::pair<const T*, std::string>> names_;
};

using Expected = std::vector<std::string>;

// One platform with every product, feature and front end: each list the
// pass fills holds its members in order.
TEST_F(ServicesTest, EveryListenerListInItsOrder) {
  // Builds a configuration with as many optional parts as possible, so that the lists are filled.
  // A change in the order of construction or registration appears below as a readable difference
  // between two lists of names.
  InstallSpeechEnhancer();
  root_.WriteFile(kConfigPath, Config(std::string("<features>") + kMonitoringFeatures + R"(
      <feature name="RuntimeTuningDump"/><feature name="MicrophoneCompensation"/>
      <feature name="SoundDose"><argument name="Curves" value="merrit=60,60,1"/></feature>
      <feature name="PostProcessSwitch"/>
    </features>
    <tuners>
      <tuner type="playback" name="quenbirl"><argument name="ConfigFile" value="q.pb"/></tuner>
      <tuner type="capture" name="gsenet"><argument name="microphones" value="3"/></tuner>
      <tuner type="telephony" name="quorv3"><argument name="PVX" value="VoIPMode:Dl"/></tuner>
      <tuner type="telephony" name="TelephonySpeakerCompensation">
        <scenario condition="ScreenRotation:0" output="LeftChannel:l.txt RightChannel:r.txt"/></tuner>
    </tuners>
    <devices><device name="device-speaker" codec="cs35l43">
      <argument name="SpeakerNum" value="2"/></device></devices>)"));
  Root root;
  Services& s = root.services;
  ASSERT_TRUE(s.Initialize());
  // Asserted because the first element is taken right after it.
  ASSERT_EQ(s.playback_tuners().size(), 1u);
  audio::tuner::PlaybackTuner* quenbirl = s.playback_tuners()[0].get();
  // Null has to be ruled out here, as Names::Add() passes over null objects without a word. The
  // products have different types, so they are reduced to const void* to go through one loop.
  for (const void* product :
       {static_cast<const void*>(quenbirl), static_cast<const void*>(s.capture_tuner()),
        static_cast<const void*>(s.telephony_tuner()), static_cast<const void*>(s.telephony()),
        static_cast<const void*>(s.dsp_mode_adapter()),
        static_cast<const void*>(s.post_process_switch()),
        static_cast<const void*>(s.speech_enhancement_network()),
        static_cast<const void*>(s.battery_adaptive_audio()),
        static_cast<const void*>(s.telephony_thermal_throttle()),
        static_cast<const void*>(s.runtime_tuning_dump()),
        static_cast<const void*>(s.microphone_compensation()),
        static_cast<const void*>(s.sound_trigger_hal()), static_cast<const void*>(s.sound_dose()),
        static_cast<const void*>(s.speaker()), static_cast<const void*>(s.bluetooth_front_end()),
        static_cast<const void*>(s.effect_factory()->offload_library())}) {
    ASSERT_NE(product, nullptr);
  }
  // Takes the address of the object inside each optional. The optionals must hold a value, which
  // the monitoring features provide, and the pointers are valid as long as Services keeps those
  // objects.
  auto* temperature = &*s.playback_thermal_throttle_by_temperature();
  auto* speaker_power = &*s.playback_thermal_throttle_by_speaker_power();
  auto* mitigation = &*s.battery_mitigation_control();
  core::StreamManager* stream_manager = &s.module()->stream_manager();
  auto* offload = s.effect_factory()->offload_library();
  // Taken once, after Initialize(), so that the checks below look at one and the same set of
  // lists.
  const Services::ListenerLists lists = s.listener_lists();

  // The metric comes first here, while it is last in the dump list, so the order of one list
  // cannot be derived from another. The front ends and the effects library follow the tuners and
  // throttles, and the extension's restart worker closes the list.
  EXPECT_EQ(Names<audio::RoutingGraphListener>()
                .Add(&s.audio_metric(), "metric").Add(quenbirl, "quenbirl")
                .Add(s.capture_tuner(), "capture").Add(s.telephony_tuner(), "telephony")
                .Add(s.dsp_mode_adapter(), "dsp mode").Add(s.post_process_switch(), "switch")
                .Add(s.speech_enhancement_network(), "gsenet")
                .Add(s.battery_adaptive_audio(), "battery adaptive").Add(mitigation, "mitigation")
                .Add(temperature, "temperature").Add(speaker_power, "speaker power")
                .Add(s.telephony_thermal_throttle(), "telephony thermal")
                .Add(s.runtime_tuning_dump(), "tuning dump")
                .Add(s.sound_trigger_hal(), "sound trigger").Add(stream_manager, "streams")
                .Add(&s.telephony()->voice_call(), "telephony front end")
                .Add(s.sound_dose(), "sound dose").Add(offload, "effects")
                .Add(&s.extension()->restart_worker(), "restart worker")
                .Of(lists.routing_graph),
            (Expected{"metric", "quenbirl", "capture", "telephony", "dsp mode", "switch", "gsenet",
                      "battery adaptive", "mitigation", "temperature", "speaker power",
                      "telephony thermal", "tuning dump", "sound trigger", "streams",
                      "telephony front end", "sound dose", "effects", "restart worker"}));
  EXPECT_EQ(lists.routing_state, std::vector<audio::RoutingStateListener*>{stream_manager});
  EXPECT_EQ(lists.audio_patch, std::vector<audio::AudioPatchListener*>{s.bluetooth()});
  // The factory's (the telephony tuner), then the bridge's offset curves.
  EXPECT_EQ(Names<audio::AccessoryListener>()
                .Add(s.telephony_tuner(), "telephony").Add(s.sound_dose(), "sound dose")
                .Of(lists.accessory),
            (Expected{"telephony", "sound dose"}));
  // The DSP mode adapter also listens to the telephony configuration, as the first test shows, but
  // it is not in this list. If it were added, it would appear as "unnamed" because it is not given
  // a name here.
  EXPECT_EQ(Names<audio::TelephonyConfigurationListener>()
                .Add(s.router(), "router").Add(s.speaker(), "speaker")
                .Of(lists.telephony_configuration),
            (Expected{"router", "speaker"}));
  // The list by itself is just a record; this confirms that its members are really registered with
  // the object that calls them.
  for (auto* listener : lists.telephony_configuration) {
    EXPECT_TRUE(s.telephony_configuration()->HasListener(listener));
  }
  // The factory's: the telephony speaker compensation.
  EXPECT_EQ(Names<audio::DeviceStateListener>()
                .Add(&s.audio_metric(), "metric")
                .Add(quenbirl, "quenbirl").Add(s.capture_tuner(), "capture")
                .Add(s.telephony_tuner(), "telephony")
                .Add(s.battery_adaptive_audio(), "battery adaptive")
                .Add(temperature, "temperature").Add(speaker_power, "speaker power")
                .Add(s.speaker()->device_state_listener(), "speaker")
                .Of(lists.device_state),
            (Expected{"metric", "unnamed", "quenbirl", "capture", "telephony",
                      "battery adaptive", "temperature", "speaker power", "speaker"}));
  // The sound-dose bridge hears metadata through the composition root's relay.
  EXPECT_EQ(Names<core::StreamMetadataListener>()
                .Add(quenbirl, "quenbirl").Add(s.capture_tuner(), "capture")
                .Add(s.telephony_tuner(), "telephony").Add(s.sound_trigger_hal(), "sound trigger")
                .Add(s.bluetooth_le(), "bluetooth le")
                .Of(lists.stream_metadata),
            (Expected{"quenbirl", "capture", "telephony", "sound trigger", "unnamed",
                      "bluetooth le"}));
  // Fewer members than in the metadata list: the capture tuner and the sound trigger hear about
  // stream metadata but not about stream state, while the DSP mode adapter is the other way round.
  EXPECT_EQ(Names<core::StreamStateListener>()
                .Add(quenbirl, "quenbirl").Add(s.telephony_tuner(), "telephony")
                .Add(s.dsp_mode_adapter(), "dsp mode")
                .Of(lists.stream_state),
            (Expected{"quenbirl", "telephony", "dsp mode"}));
  // The factory's voice-clarity wrapper first.
  std::vector<std::string> prefixes;
  // Prefixes identify the providers independently of their addresses. This matters for the first
  // one, which has no getter here and is therefore "unnamed" in the next check; its prefix shows
  // which it is.
  for (auto* provider : lists.vendor_parameter_providers) prefixes.push_back(provider->GetPrefix());
  EXPECT_EQ(prefixes, (Expected{"vendor.tamsor.pvx.", "vendor.tamsor.st.", "vendor.tamsor.sco.",
                                "vendor.tamsor.a2dp.", "vendor.tamsor.stream.",
                                "vendor.tamsor.device."}));
  EXPECT_EQ(Names<audio::VendorParameterProvider>()
                .Add(s.sound_trigger_hal(), "sound trigger")
                .Add(s.bluetooth_front_end(), "bluetooth").Add(s.bluetooth_a2dp(), "a2dp")
                .Add(stream_manager, "streams").Add(&s.module()->device_state(), "device state")
                .Of(lists.vendor_parameter_providers),
            (Expected{"unnamed", "sound trigger", "bluetooth", "a2dp", "streams",
                      "device state"}));
  // Not every product takes part in the dump. The capture tuner and the speech-enhancement
  // network, for example, are in the routing-graph list but would show up as "unnamed" if they
  // were dumped here.
  EXPECT_EQ(Names<utils::Dumpable>()
                .Add(&root.environment->sound_card_state(), "card").Add(&s.battery_info(), "battery")
                .Add(&s.sensor_info(), "sensor").Add(&s.thermal_info(), "thermal")
                .Add(quenbirl, "quenbirl").Add(s.telephony_tuner(), "telephony")
                .Add(s.dsp_mode_adapter(), "dsp mode").Add(s.post_process_switch(), "switch")
                .Add(s.battery_adaptive_audio(), "battery adaptive").Add(mitigation, "mitigation")
                .Add(temperature, "temperature").Add(speaker_power, "speaker power")
                .Add(s.telephony_thermal_throttle(), "telephony thermal")
                .Add(s.microphone_compensation(), "microphones").Add(&s.reapply_helper(), "reapply")
                .Add(s.router(), "router").Add(&root.environment->path_controller(), "paths")
                .Add(s.sound_dose(), "sound dose").Add(&s.audio_metric(), "metric")
                .Of(lists.dumpables),
            (Expected{"card", "battery", "sensor", "thermal", "quenbirl", "telephony", "dsp mode",
                      "switch", "battery adaptive", "mitigation", "temperature", "speaker power",
                      "telephony thermal", "microphones", "reapply", "router", "paths",
                      "sound dose", "metric"}));
  EXPECT_EQ(Names<audio::tuner::RuntimeTuningInterface>()
                .Add(quenbirl, "quenbirl").Add(s.telephony_tuner(), "telephony")
                .Of(lists.runtime_tuners),
            (Expected{"quenbirl", "telephony"}));
  // The adapter is the source of these notifications and so is not a member. The effects library
  // comes after the two tuners.
  EXPECT_EQ(Names<audio::tuner::DspModeListener>()
                .Add(s.capture_tuner(), "capture").Add(s.telephony_tuner(), "telephony")
                .Add(offload, "effects")
                .Of(lists.dsp_mode),
            (Expected{"capture", "telephony", "effects"}));
  // The Bluetooth front end has to hold the same list as the composition root, otherwise the
  // telephony tuner would be listed without being told about SCO changes.
  EXPECT_EQ(lists.sco, std::vector<audio::ScoListener*>{s.telephony_tuner()});
  EXPECT_EQ(s.bluetooth_front_end()->sco_listeners(), lists.sco);
  // The DSP mode adapter and the speaker come last, after the metric and the stream manager. The
  // metric directly before the streams is the pair that
  // StreamManagerFollowsTheCardAndAnswersItsParameters checks on its own.
  EXPECT_EQ(Names<utils::SoundCardStateListener>()
                .Add(s.telephony_tuner(), "telephony").Add(s.post_process_switch(), "switch")
                .Add(s.microphone_compensation(), "microphones")
                .Add(s.sound_trigger_hal(), "sound trigger").Add(s.telephony(), "telephony front end")
                .Add(s.sound_dose(), "sound dose")
                .Add(&s.audio_metric(), "metric").Add(stream_manager, "streams")
                .Add(s.dsp_mode_adapter(), "dsp mode").Add(s.speaker(), "speaker")
                .Of(lists.sound_card_state),
            (Expected{"telephony", "switch", "microphones", "sound trigger", "telephony front end",
                      "sound dose", "metric", "streams", "dsp mode", "speaker"}));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services

namespace vendor::zorbel::quenlith::audio::hal::services {
namespace {

// The module hands out the Bluetooth and sound-dose front ends; their
// settings reach the router, the Bluetooth device and the sound-dose bridge.
TEST_F(ServicesTest, ModuleServesTheBluetoothAndSoundDoseFrontEnds) {
  using ::aidl::android::hardware::audio::core::IBluetooth;
  using ::aidl::android::media::audio::common::Boolean;
  // This test needs a card with the two Mel controls, so it installs its own and keeps the handle
  // to read a control later. "Mel Processor RS2" spans the full int32_t range because it receives
  // the bit pattern of a float, not a rounded number.
  platform::sim::SoundCards::Remove(0);
  auto card = platform::sim::SoundCards::Install(
      R"(<sound_card number="0" id="ukt" name="zorbel,ukt-snd-card">
      <control name="Mel Processor Enable" type="int" min="0" max="1"/>
      <control name="Mel Processor RS2" type="int" min="-2147483648" max="2147483647"/>
      <proc name="ukt_audio_state">1</proc></sound_card>)");
  ASSERT_NE(card, nullptr);
  root_.WriteFile(kConfigPath, Config(R"(<features><feature name="SoundDose">
      <argument name="Curves" value="merrit=60,60,1"/></feature></features>)"));
  Root root;
  Services& services = root.services;
  ASSERT_TRUE(services.Initialize());
  auto module = ::aidl::android::hardware::audio::core::IModule::fromBinder(
      services.module_binder());

  // SCO: the vendor flag first, then a wide-band link that the device widens.
  ::aidl::android::hardware::audio::core::VendorParameter super_wide_band;
  super_wide_band.id = "vendor.tamsor.sco.super.wide.band";
  ASSERT_EQ(super_wide_band.ext.setParcelable(Boolean{true}), STATUS_OK);
  // The flag has to be set before the link is enabled. The request below asks for SCO_WB, and with
  // the flag on the answer is SCO_SWB, so a caller must use the returned mode and not the one it
  // sent.
  ASSERT_TRUE(module->setVendorParameters({super_wide_band}, false).isOk());
  std::shared_ptr<IBluetooth> bluetooth;
  ASSERT_TRUE(module->getBluetooth(&bluetooth).isOk());
  ASSERT_NE(bluetooth, nullptr);
  IBluetooth::ScoConfig sco;
  sco.isEnabled = Boolean{true};
  sco.mode = IBluetooth::ScoConfig::Mode::SCO_WB;
  IBluetooth::ScoConfig result;
  ASSERT_TRUE(bluetooth->setScoConfig(sco, &result).isOk());
  EXPECT_EQ(result.mode, IBluetooth::ScoConfig::Mode::SCO_SWB);
  EXPECT_TRUE(services.bluetooth()->is_sco_enabled());

  // A2DP and LE offload switched off.
  std::shared_ptr<::aidl::android::hardware::audio::core::IBluetoothA2dp> a2dp;
  std::shared_ptr<::aidl::android::hardware::audio::core::IBluetoothLe> le;
  ASSERT_TRUE(module->getBluetoothA2dp(&a2dp).isOk());
  ASSERT_TRUE(module->getBluetoothLe(&le).isOk());
  ASSERT_NE(a2dp, nullptr);
  ASSERT_NE(le, nullptr);
  // Switching these two off must leave SCO alone. The router's inputs are compared as a whole for
  // that reason: sco stays true while a2dp and le turn false.
  ASSERT_TRUE(a2dp->setEnabled(false).isOk());
  ASSERT_TRUE(le->setEnabled(false).isOk());
  EXPECT_FALSE(services.bluetooth()->IsA2dpEnabled());
  EXPECT_FALSE(services.bluetooth()->IsLeEnabled());
  EXPECT_EQ(services.router()->bluetooth_inputs(),
            (audio::Router::BluetoothInputs{.sco = true, .a2dp = false, .le = false}));

  // Sound dose: a bad bound is refused, a good one reaches the DSP control.
  std::shared_ptr<::aidl::android::hardware::audio::core::sounddose::ISoundDose> sound_dose;
  ASSERT_TRUE(module->getSoundDose(&sound_dose).isOk());
  ASSERT_NE(sound_dose, nullptr);
  // 100.5 is refused with an illegal-argument status, and 85.0 is accepted.
  EXPECT_EQ(sound_dose->setOutputRs2UpperBound(100.5f).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  ASSERT_TRUE(sound_dose->setOutputRs2UpperBound(85.0f).isOk());
  const float bound = 85.0f;
  int32_t bits = 0;
  // Copies the bits of the float without converting the number. 85.0f is stored as 0x42AA0000, so
  // the control is expected to read 1118437376 and not 85.
  std::memcpy(&bits, &bound, sizeof(bits));
  EXPECT_EQ(card->Control("Mel Processor RS2").Value(), bits);
  float read = 0;
  // Reading the bound back through the interface gives the float again, which covers the return
  // path as well.
  ASSERT_TRUE(sound_dose->getOutputRs2UpperBound(&read).isOk());
  EXPECT_EQ(read, 85.0f);
}

TEST_F(ServicesTest, WithoutTheSoundDoseFeatureThereIsNoSoundDoseFrontEnd) {
  root_.WriteFile(kConfigPath, Config(""));
  Root root;
  ASSERT_TRUE(root.services.Initialize());
  std::shared_ptr<::aidl::android::hardware::audio::core::sounddose::ISoundDose> sound_dose;
  // A front end that is not available is reported as a null object with an ok status. This differs
  // from getMicrophones(), which answers EX_UNSUPPORTED_OPERATION without microphones, so callers
  // have to check the pointer as well as the status.
  ASSERT_TRUE(root.services.module()->getSoundDose(&sound_dose).isOk());
  EXPECT_EQ(sound_dose, nullptr);
  EXPECT_EQ(root.services.sound_dose_front_end(), nullptr);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services
