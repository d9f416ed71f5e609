/*
 * Drives a Module through its IModule calls over a router and checks exception codes, returned
 * data, log lines and routing effects. Most tests use fake devices and paths: calls change the
 * router, the router leaves entries in a shared trace, and the tests count these to tell whether
 * routing ran. A second fixture puts the module over a simulated sound card and reads the card's
 * controls instead. The dump tests reuse the first fixture and compare the text that the module
 * writes. Set-up order matters throughout, because the module is built on the router and the
 * router on the path controller.
 */
#include "audio/hal/aidl/services/module/module.h"

#include <aidl/android/media/audio/common/AudioDeviceAddress.h>
#include <android-base/file.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "audio/hal/aidl/audio/audio_route_path_controller.h"
#include "audio/hal/aidl/audio/router/tests/routing_test_fixture.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/interactionlogger/logger.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::services::module {
namespace {

using ::aidl::android::hardware::audio::core::AudioPatch;
using ::aidl::android::hardware::audio::core::AudioRoute;
using ::aidl::android::hardware::audio::core::IModule;
using ::aidl::android::hardware::audio::core::ModuleDebug;
using ::aidl::android::hardware::audio::core::VendorParameter;
using ::aidl::android::media::audio::common::AudioDeviceAddress;
using ::aidl::android::media::audio::common::AudioMMapPolicy;
using ::aidl::android::media::audio::common::AudioMMapPolicyInfo;
using ::aidl::android::media::audio::common::AudioMMapPolicyType;
using ::aidl::android::media::audio::common::AudioMode;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortConfig;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::MicrophoneInfo;
using audio::testing::RouterFixture;
using audio::testing::Trace;
using audio::testing::TracingListener;
using audio::testing::TracingPathController;

// A successful status carries EX_NONE, which is 0, so this one value stands beside the EX_ codes
// in comparisons.
constexpr int32_t kOk = 0;

// Reduces a status to its exception code, so the checks compare plain integers and ignore any
// message the status carries.
int32_t Code(const ::ndk::ScopedAStatus& status) { return status.getExceptionCode(); }

// Builds a patch request. The default id 0 asks for a new patch, while any other id addresses an
// existing one, so an id that no patch has, such as 404 in a later test, is refused.
AudioPatch Patch(std::vector<int32_t> sources, std::vector<int32_t> sinks, int32_t id = 0) {
  AudioPatch patch;
  patch.id = id;
  patch.sourcePortConfigIds = std::move(sources);
  patch.sinkPortConfigIds = std::move(sinks);
  return patch;
}

// Stands in for the telephony side and only records calls. The counter lets a test tell a patch
// that was passed on to telephony from one that was handled by routing.
class FakeTelephonyControl : public TelephonyControl {
 public:
  bool UpdateVoiceCallPatches() override {
    ++patch_updates;
    return true;
  }
  void SetMicMute(bool mute) override { mic_mute = mute; }
  int patch_updates = 0;
  // Empty until SetMicMute is called, so a test can tell "never told" from "told false".
  std::optional<bool> mic_mute;
};

// Records which keys it is asked for and which ids it is given, so a test can check how the module
// spreads parameters over several providers.
class FakeProvider : public audio::VendorParameterProvider {
 public:
  explicit FakeProvider(std::string prefix) : prefix_(std::move(prefix)) {}
  const std::string& GetPrefix() const override { return prefix_; }
  std::optional<VendorParameter> GetParameter(const std::string& key) override {
    // The key is recorded before the lookup is decided, so a request that ends without a value
    // still shows up in the list.
    asked.push_back(key);
    // Keys ending in ".none" play the part of a parameter that belongs to this provider but has no
    // value at the moment.
    if (key.ends_with(".none")) return std::nullopt;
    VendorParameter parameter;
    parameter.id = key;
    return parameter;
  }
  bool SetParameter(const VendorParameter& parameter) override {
    set.push_back(parameter.id);
    return true;
  }
  std::vector<std::string> asked, set;

 private:
  std::string prefix_;
};

// A module over a router with tracing fake devices and paths.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The listener is registered before the module exists, so routing caused by the module's own
    // initialization would be traced as well.
    router().AddRoutingStateListener(&listener_);
    module_ = ::ndk::SharedRefBase::make<Module>(-1, mixer_, &router());
    // A fatal failure here keeps the test body from running, so the tests may use module_ without
    // checking it.
    ASSERT_TRUE(module_->Initialize(nullptr, nullptr, nullptr));
  }
  audio::Router& router() { return fixture_.router(); }
  int32_t PortId(const std::string& name) { return fixture_.PortId(name); }
  // Makes the request for plugging in a USB device: the id and ext of the template port, with an
  // ALSA address filled in. The name must be that of a known device port, because the descriptor
  // is dereferenced and the device member of ext is read without a check.
  AudioPort UsbRequest(const std::string& template_name) {
    AudioPort port;
    port.id = PortId(template_name);
    port.ext = router().GetPortDescriptor(port.id)->ext;
    port.ext.get<AudioPortExt::Tag::device>().device.address =
        AudioDeviceAddress::make<AudioDeviceAddress::Tag::alsa>(std::vector<int32_t>{1, 0});
    return port;
  }
  // A configuration on `port_id` as the framework makes one: the request,
  // or the suggestion when the request is refused.
  int32_t SetConfig(int32_t port_id) {
    AudioPortConfig request, suggested;
    request.portId = port_id;
    bool applied = false;
    EXPECT_EQ(Code(module_->setAudioPortConfig(request, &suggested, &applied)), kOk);
    if (applied) return suggested.id;
    // Sets the port again, so the second request names the right port whatever the suggestion
    // holds in that field.
    suggested.portId = port_id;
    AudioPortConfig added;
    EXPECT_EQ(Code(module_->setAudioPortConfig(suggested, &added, &applied)), kOk);
    EXPECT_TRUE(applied);
    return added.id;
  }
  // Number of routing passes since the trace was last cleared, counted by their "starting"
  // entries. Tests compare it before and after a call to see whether the call rebuilt routing.
  int Routings() const { return std::count(trace_.begin(), trace_.end(), "starting"); }

  // The order of these members matters. trace_ comes first because the next three are built with
  // its address, and paths_ comes before the fixture that takes it. module_ comes last, so its
  // reference is dropped before the mixer and router it was built on are destroyed.
  Trace trace_;
  TracingPathController paths_{&trace_};
  RouterFixture fixture_{&paths_, &trace_};
  TracingListener listener_{&trace_};
  utils::mixer::TinyalsaMixer mixer_;
  std::shared_ptr<Module> module_;
};

// An internal port gets the same answer as an id that does not exist, so the framework cannot tell
// the two apart. The speaker checks show that ordinary ports still pass.
TEST_F(ModuleTest, InternalPortsAreHiddenFromTheFramework) {
  const int32_t uplink = fixture_.UseCasePortId("voice-call-uplink");
  AudioPort port;
  EXPECT_EQ(Code(module_->getAudioPort(uplink, &port)), EX_ILLEGAL_ARGUMENT);
  std::vector<AudioRoute> routes;
  EXPECT_EQ(Code(module_->getAudioRoutesForAudioPort(uplink, &routes)), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(Code(module_->getAudioRoutesForAudioPort(987654, &routes)), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(Code(module_->getAudioPort(987654, &port)), EX_ILLEGAL_ARGUMENT);

  std::vector<AudioPort> ports;
  ASSERT_EQ(Code(module_->getAudioPorts(&ports)), kOk);
  EXPECT_FALSE(ports.empty());
  EXPECT_TRUE(std::none_of(ports.begin(), ports.end(),
                           [uplink](const AudioPort& p) { return p.id == uplink; }));

  const int32_t speaker = PortId("speaker");
  ASSERT_EQ(Code(module_->getAudioPort(speaker, &port)), kOk);
  EXPECT_EQ(port.name, "speaker");
  ASSERT_EQ(Code(module_->getAudioRoutesForAudioPort(speaker, &routes)), kOk);
  EXPECT_FALSE(routes.empty());
  // The routes of a port list no internal port (the speaker's sources
  // include the voice-call downlink).
  const int32_t downlink = fixture_.UseCasePortId("voice-call-downlink");
  for (const AudioRoute& route : routes) {
    EXPECT_EQ(std::count(route.sourcePortIds.begin(), route.sourcePortIds.end(), downlink), 0)
        << route.toString();
  }
  std::vector<AudioRoute> all;
  ASSERT_EQ(Code(module_->getAudioRoutes(&all)), kOk);
  // The routes of one port are a part of all routes, so the full list can never be shorter.
  EXPECT_GE(all.size(), routes.size());

  // Patches of internal configurations are the voice-call paths' own: the
  // framework can neither make, see nor reset them.
  const int32_t null_sink = PortId("null-sink");
  AudioPatch made;
  EXPECT_EQ(Code(module_->setAudioPatch(Patch({downlink}, {null_sink}), &made)),
            EX_ILLEGAL_ARGUMENT);
  // Adds the patch straight to the router, past the module's check, as the voice-call side would.
  // Only with such a patch in place do the checks below prove that the module hides and protects
  // it.
  ASSERT_TRUE(router().UpdateOrAddPatch(Patch({downlink}, {null_sink}), made));
  std::vector<AudioPatch> patches;
  ASSERT_EQ(Code(module_->getAudioPatches(&patches)), kOk);
  EXPECT_TRUE(patches.empty());
  // Now the id is that of a real patch, so the refusal comes from the internal configuration in it
  // and not from an unknown id.
  EXPECT_EQ(Code(module_->setAudioPatch(Patch({downlink}, {null_sink}, made.id), &made)),
            EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(Code(module_->resetAudioPatch(made.id)), EX_ILLEGAL_ARGUMENT);
  // The patch is still in the router after the refused update and the refused reset.
  EXPECT_EQ(router().port_route_manager().patches().size(), 1u);
}

// Follows one device through its life: connect, refused second connect, prepare, refused
// disconnect while a configuration exists, disconnect and connect again. The connected port is a
// new port with its own id; the template stays and is what a later connection names again.
TEST_F(ModuleTest, ExternalDeviceConnectionLifecycle) {
  platform::testing::LogCapture log;
  const int32_t template_id = PortId("usb-headset-microphones");
  AudioPort connected;
  ASSERT_EQ(Code(module_->connectExternalDevice(UsbRequest("usb-headset-microphones"),
                                                &connected)),
            kOk);
  EXPECT_NE(connected.id, template_id);
  // The port handed back must equal the one the router stored, so the caller may rely on each
  // field of it.
  EXPECT_EQ(connected, *router().GetPortDescriptor(connected.id));

  // One device per template.
  AudioPort again;
  EXPECT_EQ(Code(module_->connectExternalDevice(UsbRequest("usb-headset-microphones"), &again)),
            EX_ILLEGAL_STATE);
  EXPECT_TRUE(log.Contains("connectExternalDevice: port " + std::to_string(template_id) +
                               " is connected, should disconnect first",
                           android::base::ERROR, "ASvc::Module"));
  // Not a template / not a port.
  AudioPort speaker;
  // The speaker exists but is no template, while 987654 is no port at all. Both give the same
  // exception code, so the log text is what tells the two checks apart.
  speaker.id = PortId("speaker");
  EXPECT_EQ(Code(module_->connectExternalDevice(speaker, &again)), EX_ILLEGAL_ARGUMENT);
  EXPECT_TRUE(log.Contains("is not a device port template"));
  speaker.id = 987654;
  EXPECT_EQ(Code(module_->connectExternalDevice(speaker, &again)), EX_ILLEGAL_ARGUMENT);
  EXPECT_TRUE(log.Contains("connectExternalDevice: port 987654 not found"));

  // Preparing changes nothing.
  std::vector<AudioPort> before, after;
  ASSERT_EQ(Code(module_->getAudioPorts(&before)), kOk);
  // The connected port's id is accepted here and the template's id is not, the same rule that
  // disconnecting follows below.
  EXPECT_EQ(Code(module_->prepareToDisconnectExternalDevice(connected.id)), kOk);
  ASSERT_EQ(Code(module_->getAudioPorts(&after)), kOk);
  EXPECT_EQ(before, after);
  EXPECT_EQ(Code(module_->prepareToDisconnectExternalDevice(template_id)), EX_ILLEGAL_ARGUMENT);

  // Templates take no configurations and are not disconnected.
  AudioPortConfig request, suggested;
  request.portId = template_id;
  bool applied = true;
  EXPECT_EQ(Code(module_->setAudioPortConfig(request, &suggested, &applied)),
            EX_ILLEGAL_ARGUMENT);
  EXPECT_TRUE(log.Contains("setAudioPortConfig: shouldn't add port configs to a template port",
                           android::base::ERROR));
  EXPECT_EQ(Code(module_->disconnectExternalDevice(template_id)), EX_ILLEGAL_ARGUMENT);
  EXPECT_TRUE(log.Contains("disconnectExternalDevice: port " + std::to_string(template_id) +
                           " not found"));

  // A configuration held by the framework blocks the disconnection.
  const int32_t config = SetConfig(connected.id);
  EXPECT_EQ(Code(module_->disconnectExternalDevice(connected.id)), EX_ILLEGAL_STATE);
  EXPECT_TRUE(log.Contains("disconnectExternalDevice: port " + std::to_string(connected.id) +
                           " has configs"));
  // The order is needed: the configuration has to go first, since a port that still has one
  // refuses to be disconnected.
  ASSERT_EQ(Code(module_->resetAudioPortConfig(config)), kOk);
  ASSERT_EQ(Code(module_->disconnectExternalDevice(connected.id)), kOk);
  EXPECT_FALSE(router().GetPortDescriptor(connected.id).has_value());

  // Connecting again with the same template succeeds, which shows that the disconnection released
  // it.
  ASSERT_EQ(Code(module_->connectExternalDevice(UsbRequest("usb-headset-microphones"),
                                                &connected)),
            kOk);
}

// Covers both outcomes of setAudioPortConfig. A request that lacks fields returns OK with applied
// false and a filled suggestion, and stores nothing; a complete one is stored under a new id.
// Callers must therefore look at applied, not at the status alone.
TEST_F(ModuleTest, PortConfigurationsAreAddedOrSuggested) {
  const int32_t primary = fixture_.UseCasePortId("primary-playback");
  AudioPortConfig request, suggested;
  request.portId = primary;
  // Starts as true, so the false seen after the call must have been written by it.
  bool applied = true;
  // Incomplete: refused with a suggestion, still OK.
  ASSERT_EQ(Code(module_->setAudioPortConfig(request, &suggested, &applied)), kOk);
  EXPECT_FALSE(applied);
  EXPECT_TRUE(suggested.sampleRate.has_value());
  EXPECT_TRUE(suggested.format.has_value());
  std::vector<AudioPortConfig> configs;
  ASSERT_EQ(Code(module_->getAudioPortConfigs(&configs)), kOk);
  // The baseline is taken after the refused request. The list then has to grow by one for the
  // suggestion sent back and by one more for the request that reuses its own object, giving count
  // + 2.
  const size_t count = configs.size();

  AudioPortConfig added;
  ASSERT_EQ(Code(module_->setAudioPortConfig(suggested, &added, &applied)), kOk);
  EXPECT_TRUE(applied);
  EXPECT_GT(added.id, 0);
  ASSERT_EQ(Code(module_->getAudioPortConfigs(&configs)), kOk);
  EXPECT_EQ(configs.size(), count + 1);
  // No routing happens for configurations.
  EXPECT_EQ(Routings(), 0);

  // One object as request and suggestion still stores the request.
  AudioPortConfig same = suggested;
  // Id 0 asks for a new configuration instead of changing an existing one.
  same.id = 0;
  // Input and output are the same object here. If the call wrote its output before it had read the
  // request, the port or sample rate would be lost, and the checks on the last stored entry would
  // show it.
  ASSERT_EQ(Code(module_->setAudioPortConfig(same, &same, &applied)), kOk);
  ASSERT_TRUE(applied);
  ASSERT_EQ(Code(module_->getAudioPortConfigs(&configs)), kOk);
  ASSERT_EQ(configs.size(), count + 2);
  EXPECT_EQ(configs.back().id, same.id);
  EXPECT_EQ(configs.back().portId, primary);
  EXPECT_EQ(configs.back().sampleRate, suggested.sampleRate);

  request.portId = 987654;
  EXPECT_EQ(Code(module_->setAudioPortConfig(request, &suggested, &applied)),
            EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(Code(module_->resetAudioPortConfig(987654)), EX_ILLEGAL_ARGUMENT);
}

// The first configuration has both an open stream and a patch, so either check could refuse the
// reset. The log must show the stream message and not the patch message, which fixes their order.
// The second configuration has no stream, so the patch check is reached.
TEST_F(ModuleTest, ResetPortConfigChecksStreamThenPatch) {
  platform::testing::LogCapture log;
  const int32_t stream = fixture_.OpenStream("primary-playback");
  const int32_t speaker = PortId("speaker");
  AudioPatch patch;
  ASSERT_EQ(Code(module_->setAudioPatch(Patch({stream}, {speaker}), &patch)), kOk);

  // The stream check comes first.
  EXPECT_EQ(Code(module_->resetAudioPortConfig(stream)), EX_ILLEGAL_STATE);
  EXPECT_TRUE(log.Contains("resetAudioPortConfig: there is a stream opened on " +
                               std::to_string(stream),
                           android::base::ERROR));
  EXPECT_FALSE(log.Contains("there is a patch containing"));

  // Without a stream, a configuration in a patch stays.
  const int32_t other = SetConfig(fixture_.UseCasePortId("deep-buffer-playback"));
  AudioPatch second;
  ASSERT_EQ(Code(module_->setAudioPatch(Patch({other}, {speaker}), &second)), kOk);
  EXPECT_EQ(Code(module_->resetAudioPortConfig(other)), EX_ILLEGAL_STATE);
  EXPECT_TRUE(log.Contains("resetAudioPortConfig: there is a patch containing the port config " +
                           std::to_string(other)));
  // Once the patch is gone nothing holds the configuration, and the same reset that was refused
  // above succeeds.
  ASSERT_EQ(Code(module_->resetAudioPatch(second.id)), kOk);
  EXPECT_EQ(Code(module_->resetAudioPortConfig(other)), kOk);
}

// Counts two effects side by side. An ordinary patch adds one routing pass when set and one when
// reset; a telephony patch adds none and instead calls UpdateVoiceCallPatches each time. The
// totals end at two passes and two updates.
TEST_F(ModuleTest, PatchesRebuildRoutingExceptTelephonyPatches) {
  FakeTelephonyControl telephony;
  module_->SetTelephony({}, &telephony);
  const int32_t stream = fixture_.OpenStream("primary-playback");
  const int32_t speaker = PortId("speaker");
  // A playing stream: every rebuild of its routing starts a routing pass.
  ASSERT_TRUE(router().Activate(stream));
  // Drops the entries left by opening and activating the stream, so the counts below start from
  // zero.
  trace_.clear();

  std::vector<AudioPatch> patches;
  AudioPatch patch;
  // Two bad requests, one without sources and one with an unknown patch id. Both must be refused
  // before any routing starts, hence the count of 0 after them.
  EXPECT_EQ(Code(module_->setAudioPatch(Patch({}, {speaker}), &patch)), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(Code(module_->setAudioPatch(Patch({stream}, {speaker}, 404), &patch)),
            EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(Routings(), 0);

  ASSERT_EQ(Code(module_->setAudioPatch(Patch({stream}, {speaker}), &patch)), kOk);
  EXPECT_GT(patch.id, 0);
  EXPECT_EQ(Routings(), 1);
  ASSERT_EQ(Code(module_->getAudioPatches(&patches)), kOk);
  EXPECT_EQ(patches, std::vector<AudioPatch>{patch});

  // A telephony patch goes to the telephony front end, set and reset.
  AudioPatch call;
  ASSERT_EQ(Code(module_->setAudioPatch(Patch({PortId("telephony-rx")}, {speaker}), &call)), kOk);
  EXPECT_EQ(telephony.patch_updates, 1);
  ASSERT_EQ(Code(module_->resetAudioPatch(call.id)), kOk);
  EXPECT_EQ(telephony.patch_updates, 2);
  // Still 1 after the telephony patch was set and reset, although the stream is playing to the
  // same speaker.
  EXPECT_EQ(Routings(), 1);

  ASSERT_EQ(Code(module_->resetAudioPatch(patch.id)), kOk);
  EXPECT_EQ(Routings(), 2);
  // A patch can be reset once; its id is unknown afterwards. This refused call adds no telephony
  // update either.
  EXPECT_EQ(Code(module_->resetAudioPatch(patch.id)), EX_ILLEGAL_ARGUMENT);
  ASSERT_EQ(Code(module_->getAudioPatches(&patches)), kOk);
  EXPECT_TRUE(patches.empty());
  EXPECT_EQ(telephony.patch_updates, 2);
}

TEST_F(ModuleTest, EveryCallIsInTheInteractionLog) {
  auto& logger = utils::interactionlogger::Logger::GetInstance();
  // The same failing call is made twice in a row, so the log can fold the second into the first
  // and mark it " x2".
  EXPECT_EQ(Code(module_->resetAudioPortConfig(4242)), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(Code(module_->resetAudioPortConfig(4242)), EX_ILLEGAL_ARGUMENT);
  std::vector<AudioPort> ports;
  ASSERT_EQ(Code(module_->getAudioPorts(&ports)), kOk);
  ASSERT_EQ(Code(module_->setMicMute(true)), kOk);
  AudioPortConfig request, suggested;
  request.portId = fixture_.UseCasePortId("primary-playback");
  bool applied = true;
  ASSERT_EQ(Code(module_->setAudioPortConfig(request, &suggested, &applied)), kOk);
  AudioPortConfig added;
  ASSERT_EQ(Code(module_->setAudioPortConfig(suggested, &added, &applied)), kOk);
  ASSERT_TRUE(applied);

  const std::string text = logger.ToString();
  // The logged -3 is the value of EX_ILLEGAL_ARGUMENT, so failed calls appear with their exception
  // code.
  EXPECT_NE(text.find("android.hardware.audio.core.IModule::resetAudioPortConfig(in_portConfigId: "
                      "4242) exception: -3"),
            std::string::npos)
      << text;
  // The duplicate was folded into the first.
  EXPECT_NE(text.find(" x2"), std::string::npos) << text;
  // For a list the log holds its size, not its contents.
  EXPECT_NE(text.find("IModule::getAudioPorts() ret: " + std::to_string(ports.size())),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("IModule::setMicMute(in_mute: true)"), std::string::npos) << text;
  // setAudioPortConfig is logged in two forms: "ret: false" when it only made a suggestion, and
  // the new id when it was applied. The space after the id keeps an id such as 12 from matching
  // inside 123.
  EXPECT_NE(text.find("ret: false"), std::string::npos) << text;
  EXPECT_NE(text.find("ret: " + std::to_string(added.id) + " "), std::string::npos) << text;
}

TEST_F(ModuleTest, MicMuteAndStateUpdates) {
  FakeTelephonyControl telephony;
  module_->SetTelephony({}, &telephony);
  bool mute = true;
  // mute starts as true, so reading false proves that the call wrote the default.
  ASSERT_EQ(Code(module_->getMicMute(&mute)), kOk);
  EXPECT_FALSE(mute);
  ASSERT_EQ(Code(module_->setMicMute(true)), kOk);
  ASSERT_EQ(Code(module_->getMicMute(&mute)), kOk);
  EXPECT_TRUE(mute);
  // The mute state is kept in the module and also passed on to telephony.
  EXPECT_EQ(telephony.mic_mute, std::optional<bool>(true));

  // Two valid modes followed by two values outside the accepted range, 5 being one past
  // CALL_SCREEN. The order matters for the check after the loop: IN_CALL is the last valid mode,
  // so finding it there shows that the refused values did not overwrite it.
  const struct {
    AudioMode mode;
    int32_t code;
  } kModes[] = {{AudioMode::CALL_SCREEN, kOk},
                {AudioMode::IN_CALL, kOk},
                {static_cast<AudioMode>(-2), EX_ILLEGAL_ARGUMENT},
                {static_cast<AudioMode>(5), EX_ILLEGAL_ARGUMENT}};
  for (const auto& c : kModes) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    EXPECT_EQ(Code(module_->updateAudioMode(c.mode)), c.code);
  }
  EXPECT_EQ(module_->audio_mode(), AudioMode::IN_CALL);

  ASSERT_EQ(Code(module_->updateScreenRotation(IModule::ScreenRotation::DEG_90)), kOk);
  EXPECT_EQ(module_->device_state().screen_rotation(), IModule::ScreenRotation::DEG_90);
  ASSERT_EQ(Code(module_->updateScreenState(false)), kOk);
  EXPECT_FALSE(module_->device_state().screen_on());

  std::vector<MicrophoneInfo> microphones;
  // Without a microphone list the call is reported as unsupported, not as an empty result. After
  // SetMicrophones it returns exactly the list that was given.
  EXPECT_EQ(Code(module_->getMicrophones(&microphones)), EX_UNSUPPORTED_OPERATION);
  MicrophoneInfo bottom;
  bottom.id = "bottom";
  module_->SetMicrophones({bottom});
  ASSERT_EQ(Code(module_->getMicrophones(&microphones)), kOk);
  EXPECT_EQ(microphones, std::vector<MicrophoneInfo>{bottom});
}

TEST_F(ModuleTest, ConstantAnswersAndUnsupportedCalls) {
  bool flag = false;
  float volume = 0;
  int32_t value = 0;
  EXPECT_EQ(Code(module_->getMasterMute(&flag)), EX_UNSUPPORTED_OPERATION);
  EXPECT_EQ(Code(module_->setMasterMute(true)), EX_UNSUPPORTED_OPERATION);
  EXPECT_EQ(Code(module_->getMasterVolume(&volume)), EX_UNSUPPORTED_OPERATION);
  EXPECT_EQ(Code(module_->setMasterVolume(1.0f)), EX_UNSUPPORTED_OPERATION);
  EXPECT_EQ(Code(module_->generateHwAvSyncId(&value)), EX_UNSUPPORTED_OPERATION);
  // The effect is null and the port id arbitrary; the call is answered as unsupported whatever it
  // is given.
  EXPECT_EQ(Code(module_->addDeviceEffect(1, nullptr)), EX_UNSUPPORTED_OPERATION);
  EXPECT_EQ(Code(module_->removeDeviceEffect(1, nullptr)), EX_UNSUPPORTED_OPERATION);
  // Streams are offered; an unknown port configuration is a bad argument.
  IModule::OpenOutputStreamReturn out;
  // Default arguments name no existing port configuration. The illegal-argument answer, unlike the
  // unsupported one above, shows that opening streams is implemented.
  EXPECT_EQ(Code(module_->openOutputStream({}, &out)), EX_ILLEGAL_ARGUMENT);
  IModule::OpenInputStreamReturn in;
  EXPECT_EQ(Code(module_->openInputStream({}, &in)), EX_ILLEGAL_ARGUMENT);

  ASSERT_EQ(Code(module_->supportsVariableLatency(&flag)), kOk);
  EXPECT_TRUE(flag);
  ASSERT_EQ(Code(module_->getAAudioMixerBurstCount(&value)), kOk);
  EXPECT_EQ(value, 2);
  ASSERT_EQ(Code(module_->getAAudioHardwareBurstMinUsec(&value)), kOk);
  EXPECT_EQ(value, 2000);
  IModule::SupportedPlaybackRateFactors factors;
  ASSERT_EQ(Code(module_->getSupportedPlaybackRateFactors(&factors)), kOk);
  EXPECT_EQ(factors.minSpeed, 0.5f);
  EXPECT_EQ(factors.maxSpeed, 3.0f);
  // Equal limits of 1.0 mean that pitch cannot be changed, while speed may vary from 0.5 to 3.0.
  EXPECT_EQ(factors.minPitch, 1.0f);
  EXPECT_EQ(factors.maxPitch, 1.0f);

  std::shared_ptr<Module::ITelephony> telephony;
  // No telephony was set in this test, so the call succeeds and hands back null. Callers have to
  // check the pointer and not only the status.
  ASSERT_EQ(Code(module_->getTelephony(&telephony)), kOk);
  EXPECT_EQ(telephony, nullptr);
}

TEST_F(ModuleTest, WithoutASoundCardOpeningSkipsTheSubsystemCheck) {
  // Offline with a short wait: a check that ran would refuse the stream.
  module_->stream_manager().SetSubsystemOnlineTimeoutForTest(std::chrono::milliseconds(1));
  module_->stream_manager().OnSoundCardStateChanged(false);
  platform::testing::LogCapture log;
  IModule::OpenOutputStreamReturn ret;
  IModule::OpenOutputStreamArguments args;
  args.portConfigId = SetConfig(fixture_.UseCasePortId("primary-playback"));
  args.bufferSizeFrames = 960;
  // The status is left unchecked, because the test is about the log and holds whether or not a
  // stream comes back.
  module_->openOutputStream(args, &ret);
  EXPECT_TRUE(log.Contains(
      "CheckOpenStreamParameters: sound card not found, skip the subsystem checking",
      android::base::INFO, "ASvc::Module"));
  EXPECT_FALSE(log.Contains("subsystem is not ready"));
  // If a stream was opened, it is closed through its common interface before the test ends.
  if (ret.stream != nullptr) {
    std::shared_ptr<::aidl::android::hardware::audio::core::IStreamCommon> common;
    ASSERT_EQ(Code(ret.stream->getStreamCommon(&common)), kOk);
    EXPECT_EQ(Code(common->close()), kOk);
  }
}

// Both values are accepted while nothing is connected. After a connection, switching simulation on
// is refused, so the flag cannot change under a connected device.
TEST_F(ModuleTest, DebugFlagIsRefusedWhileDevicesAreConnected) {
  EXPECT_EQ(Code(module_->setModuleDebug(ModuleDebug{.simulateDeviceConnections = true})), kOk);
  EXPECT_EQ(Code(module_->setModuleDebug(ModuleDebug{.simulateDeviceConnections = false})), kOk);
  AudioPort connected;
  ASSERT_EQ(Code(module_->connectExternalDevice(UsbRequest("usb-headset-microphones"),
                                                &connected)),
            kOk);
  EXPECT_EQ(Code(module_->setModuleDebug(ModuleDebug{.simulateDeviceConnections = true})),
            EX_ILLEGAL_STATE);
}

TEST_F(ModuleTest, VendorParametersGoToEveryProviderOfTheirPrefix) {
  FakeProvider st("vendor.tamsor.st.");
  FakeProvider stream("vendor.tamsor.stream.");
  module_->AddVendorParameterProvider(&st);
  module_->AddVendorParameterProvider(&stream);

  std::vector<VendorParameter> parameters;
  // One key for each provider, in the opposite order to their registration. Both are asked, each
  // for its own key only, and the single result comes from the provider that has a value.
  ASSERT_EQ(Code(module_->getVendorParameters({"vendor.tamsor.stream.a", "vendor.tamsor.st.none"},
                                              &parameters)),
            kOk);
  // A provider that has no value adds nothing; the prefix is matched whole
  // ("vendor.tamsor.st." is not a prefix of "vendor.tamsor.stream.a").
  ASSERT_EQ(parameters.size(), 1u);
  EXPECT_EQ(parameters[0].id, "vendor.tamsor.stream.a");
  EXPECT_EQ(stream.asked, std::vector<std::string>{"vendor.tamsor.stream.a"});
  EXPECT_EQ(st.asked, std::vector<std::string>{"vendor.tamsor.st.none"});

  parameters.clear();
  // One key without a provider fails the whole read, and the result stays empty although the other
  // key has a value.
  EXPECT_EQ(Code(module_->getVendorParameters({"vendor.tamsor.st.b", "vendor.other.c"},
                                              &parameters)),
            EX_ILLEGAL_ARGUMENT);
  EXPECT_TRUE(parameters.empty());

  VendorParameter known, unknown;
  known.id = "vendor.tamsor.st.b";
  unknown.id = "vendor.other.c";
  // With the async flag set, an unknown parameter refuses the whole call and the known one is not
  // set. Without it, the next call sets the known parameter, skips the unknown one and still
  // returns OK.
  EXPECT_EQ(Code(module_->setVendorParameters({known, unknown}, true)), EX_UNSUPPORTED_OPERATION);
  EXPECT_TRUE(st.set.empty());
  EXPECT_EQ(Code(module_->setVendorParameters({known, unknown}, false)), kOk);
  EXPECT_EQ(st.set, std::vector<std::string>{"vendor.tamsor.st.b"});
  EXPECT_TRUE(stream.set.empty());
}

// Derives the least number of policy entries from the routes themselves: each route with the mmap
// playback port among its sources must be covered. The comparison is "at least", since the list
// may hold entries beyond the playback ones.
TEST_F(ModuleTest, MmapPoliciesFollowTheMmapRoutes) {
  std::vector<AudioMMapPolicyInfo> infos;
  ASSERT_EQ(Code(module_->getMmapPolicyInfos(AudioMMapPolicyType::DEFAULT, &infos)), kOk);
  std::vector<AudioRoute> routes;
  ASSERT_EQ(Code(module_->getAudioRoutes(&routes)), kOk);
  const int32_t playback = fixture_.UseCasePortId("mmap-playback");
  size_t expected = 0;
  for (const AudioRoute& route : routes) {
    if (std::count(route.sourcePortIds.begin(), route.sourcePortIds.end(), playback)) ++expected;
  }
  // Guards against a hollow pass: with no such route, the size check below would hold for an empty
  // list.
  ASSERT_GT(expected, 0u);
  EXPECT_GE(infos.size(), expected);
  for (const auto& info : infos) EXPECT_EQ(info.mmapPolicy, AudioMMapPolicy::AUTO);
  std::vector<AudioMMapPolicyInfo> exclusive;
  ASSERT_EQ(Code(module_->getMmapPolicyInfos(AudioMMapPolicyType::EXCLUSIVE, &exclusive)), kOk);
  // The policy type makes no difference between these two: EXCLUSIVE gives the same entries as
  // DEFAULT.
  EXPECT_EQ(exclusive, infos);
}

// The channel count is the number of set bits in the mask, leaving out bit 31. For example,
// 0x80000003 has bits 0, 1 and 31 set and counts as 2, while 0x4000 has one bit and counts as 1.
// Layouts that carry no mask count as 0.
TEST(ModuleChannelCountTest, MaskBitsWithoutBit31) {
  using ::aidl::android::media::audio::common::AudioChannelLayout;
  const struct {
    const char* name;
    AudioChannelLayout mask;
    size_t channels;
  } kCases[] = {
      {"stereo layout", AudioChannelLayout::make<AudioChannelLayout::layoutMask>(0x3), 2},
      {"index 4", AudioChannelLayout::make<AudioChannelLayout::indexMask>(0xf), 4},
      {"mono voice", AudioChannelLayout::make<AudioChannelLayout::voiceMask>(0x4000), 1},
      {"layout with bit 31", AudioChannelLayout::make<AudioChannelLayout::layoutMask>(
                                 static_cast<int32_t>(0x80000003u)),
       2},
      {"index with bit 31 only", AudioChannelLayout::make<AudioChannelLayout::indexMask>(
                                     static_cast<int32_t>(0x80000000u)),
       0},
      {"none", AudioChannelLayout::make<AudioChannelLayout::none>(0), 0},
      {"invalid", AudioChannelLayout::make<AudioChannelLayout::invalid>(0), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    AudioPortConfig config;
    config.channelMask = c.mask;
    EXPECT_EQ(Module::StreamChannelCount(config), c.channels);
  }
}

// The module over the host's simulated UKT card and its mixer paths.
class ModuleSoundCardTest : public ::testing::Test {
 protected:
  // Names the file twice: below the host root, where it is read from, and below the temporary
  // root, where the path controller finds it.
  static constexpr char kPathsFile[] = "/vendor/etc/mixer_paths_aidl.xml";

  // A failed read is recorded as a test failure with the path, but does not stop the function, so
  // set-up goes on with whatever text was read.
  static std::string HostFile(const std::string& path) {
    std::string text;
    EXPECT_TRUE(android::base::ReadFileToString(std::string(HOST_ROOT) + path, &text)) << path;
    return text;
  }
  void SetUp() override {
    // The steps depend on each other. The card has to be installed and the paths file written
    // before the controller is made and reset; the fixture takes the controller, and the module
    // takes the fixture's router.
    card_ = platform::sim::SoundCards::Install(HostFile("/sim/sound_cards/ukt.xml"));
    ASSERT_NE(card_, nullptr);
    root_.WriteFile(kPathsFile, HostFile(kPathsFile));
    controller_ = std::make_unique<audio::AudioRoutePathController>(kPathsFile);
    ASSERT_TRUE(controller_->Reset(0));
    fixture_ = std::make_unique<RouterFixture>(controller_.get(), &trace_);
    module_ = ::ndk::SharedRefBase::make<Module>(0, mixer_, &fixture_->router());
  }
  // Takes things down from the top: first the module, which was built on the router, then the
  // fixture that owns the router, and the simulated cards last. This also runs when set-up stopped
  // early, and resetting an empty pointer does nothing.
  void TearDown() override {
    module_.reset();
    fixture_.reset();
    platform::sim::SoundCards::Reset();
  }
  int64_t Value(const std::string& control) { return card_->Control(control).Value(); }
  std::string Text(const std::string& control) { return card_->Control(control).Text(); }

  platform::testing::TempRoot root_;
  std::shared_ptr<platform::sim::SoundCard> card_;
  Trace trace_;
  std::unique_ptr<audio::AudioRoutePathController> controller_;
  std::unique_ptr<RouterFixture> fixture_;
  utils::mixer::TinyalsaMixer mixer_;
  std::shared_ptr<Module> module_;
};

// Follows a patch down to the mixer. An active stream without a patch leaves the speaker off;
// setting the patch switches it on and selects the stream as playback source; resetting returns
// both controls to their idle values while the stream is still active.
TEST_F(ModuleSoundCardTest, PatchOfAPlayingStreamSetsTheCardControls) {
  const int32_t stream = fixture_->OpenStream("primary-playback");
  ASSERT_TRUE(fixture_->router().Activate(stream));
  EXPECT_EQ(Value("Speaker Switch"), 0);

  AudioPatch patch;
  ASSERT_EQ(Code(module_->setAudioPatch(Patch({stream}, {fixture_->PortId("speaker")}), &patch)),
            kOk);
  EXPECT_EQ(Value("Speaker Switch"), 1);
  EXPECT_EQ(Text("Playback Source"), "Primary");

  ASSERT_EQ(Code(module_->resetAudioPatch(patch.id)), kOk);
  EXPECT_EQ(Value("Speaker Switch"), 0);
  EXPECT_EQ(Text("Playback Source"), "None");
  ASSERT_TRUE(fixture_->router().Deactivate(stream));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::module

namespace vendor::zorbel::quenlith::audio::hal::services::module {
namespace {

// Adds only a way to capture the dump; the module and its fakes come from the parent fixture.
class ModuleDumpTest : public ModuleTest {
 protected:
  // Runs one dump into a string buffer and returns the text. With no arguments the count is 0,
  // which the tests use to ask for the full dump.
  std::string DumpText(std::vector<const char*> args) {
    std::stringbuf buffer;
    utils::DumpsysInfo info;
    info.buffer = &buffer;
    module_->Dump(info, args.data(), static_cast<uint32_t>(args.size()));
    return buffer.str();
  }
};

// A dump section of one line.
class LineDumpable : public utils::Dumpable {
 public:
  explicit LineDumpable(std::string line) : line_(std::move(line)) {}
  void Dump(const utils::DumpsysInfo& info) override {
    utils::dumpsys::Dumpsys(info, "ASvc::Test") << line_;
  }

 private:
  std::string line_;
};

TEST_F(ModuleDumpTest, SectionsComeInTheirOrder) {
  LineDumpable telephony("telephony section"), first("first extra"), second("second extra");
  module_->SetTelephonyDumpable(&telephony);
  module_->AddDumpable(&first);
  module_->AddDumpable(&second);
  const std::string dump = DumpText({});
  // Holds the position of the last mark found. Each mark must start no earlier than the one before
  // it, so a section that moves up or down fails at the first mark out of place, which
  // SCOPED_TRACE names.
  size_t previous = 0;
  for (const char* mark :
       {"Tamsor AIDL IModule dump", "Mic muted: false", "=== YAML START (stream-manager) ===",
        "=== YAML START (device-state) ===", "telephony section", "first extra", "second extra",
        "Interaction log", "Resources:"}) {
    SCOPED_TRACE(mark);
    const size_t at = dump.find(mark);
    ASSERT_NE(at, std::string::npos) << dump;
    EXPECT_GE(at, previous) << dump;
    previous = at;
  }
}

// The arguments pick one of three results: a full dump, a short pointer to the module's own dump
// when called from audioserver, or only the sections whose tag is named after "tags".
TEST_F(ModuleDumpTest, ArgumentsChooseTheSections) {
  ASSERT_EQ(Code(module_->setMicMute(true)), kOk);
  const std::string full = DumpText({});
  EXPECT_NE(full.find("Tamsor AIDL IModule dump\nMic muted: true\n"), std::string::npos) << full;
  EXPECT_NE(full.find("Interaction log"), std::string::npos) << full;
  EXPECT_EQ(full.find("For dumpsys"), std::string::npos);

  const std::string pointer = DumpText({"dump_from_audioserver"});
  const std::string line(98, '=');
  // Compared as a whole, not searched, so the short form must contain none of the module's own
  // sections.
  EXPECT_EQ(pointer, "\n" + line +
                         "\nFor dumpsys Tamsor AIDL audio HAL, please see 'dumpsys "
                         "android.hardware.audio.core.IModule/default'\n" +
                         line + "\n\n");

  // A filter naming other sections leaves the module's own lines out.
  EXPECT_EQ(DumpText({"tags", "AHal::Nothing"}).find("Tamsor AIDL IModule dump"),
            std::string::npos);
  EXPECT_NE(DumpText({"tags", "ASvc::Module"}).find("Mic muted: true"), std::string::npos);
  // "record" needs two words: a full dump.
  EXPECT_NE(DumpText({"record", "x"}).find("Interaction log"), std::string::npos);

  // Through binder's entry point, to a descriptor.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const char* args[] = {"dump_from_audioserver"};
  // The dump is written in full before anything is read, so it has to fit in the pipe. The pointer
  // text is about 300 characters, which also fits the 511 that are read back.
  EXPECT_EQ(module_->dump(fds[1], args, 1), STATUS_OK);
  close(fds[1]);
  char text[512] = {};
  const ssize_t n = read(fds[0], text, sizeof(text) - 1);
  close(fds[0]);
  // read returns -1 on failure; the length is then taken as 0, so the comparison fails cleanly
  // instead of building a string with a huge length.
  EXPECT_EQ(std::string(text, n > 0 ? n : 0), pointer);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::module
