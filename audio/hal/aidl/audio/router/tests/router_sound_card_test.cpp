// The router over the host's simulated UKT card and its mixer paths file.
#include <android-base/file.h>
#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/audio_route_path_controller.h"
#include "audio/hal/aidl/audio/router/tests/routing_test_fixture.h"
#include "audio/hal/aidl/audio/state/telephony_configuration.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using ::aidl::android::media::audio::common::AudioMode;
using ::aidl::android::media::audio::common::AudioSource;
using platform::sim::SoundCard;
using platform::sim::SoundCards;
using testing::RouterFixture;
using testing::Trace;
using testing::TracingListener;

// Names both the source below HOST_ROOT and the copy in the temporary root.
constexpr char kPathsFile[] = "/vendor/etc/mixer_paths_aidl.xml";

// A failed read is reported together with the path but does not end the test; the caller goes on
// with whatever text was read.
std::string HostFile(const std::string& path) {
  std::string text;
  EXPECT_TRUE(android::base::ReadFileToString(std::string(HOST_ROOT) + path, &text)) << path;
  return text;
}

// The real path controller, with every apply and reset also in the trace.
class TracedPaths : public PathController {
 public:
  // Keeps only a reference and a pointer, so the wrapped controller and the trace must both
  // outlive this object.
  TracedPaths(PathController& paths, Trace* trace) : paths_(paths), trace_(trace) {}
  void Dump(const utils::DumpsysInfo& info) override { paths_.Dump(info); }
  // Reset(), ResetAllPaths() and the support query are passed on without an entry, so the traces
  // below show work on single named paths only.
  bool Reset(int card) override { return paths_.Reset(card); }
  bool SupportsPath(const std::string& name) override { return paths_.SupportsPath(name); }
  // The name is recorded before the call, so an attempt shows up in the trace even when the real
  // controller refuses it.
  bool ApplyPath(const std::string& name) override {
    trace_->push_back("apply " + name);
    return paths_.ApplyPath(name);
  }
  bool ResetPath(const std::string& name) override {
    trace_->push_back("reset " + name);
    return paths_.ResetPath(name);
  }
  bool ResetAllPaths() override { return paths_.ResetAllPaths(); }

 private:
  PathController& paths_;
  Trace* trace_;
};

// Runs the router all the way down to mixer controls: its path calls go through TracedPaths into
// an AudioRoutePathController, and the tests read the simulated card's controls back by name. Each
// test can thus check the order of the steps as well as the state they leave behind.
class RouterSoundCardTest : public ::testing::Test {
 protected:
  // Builds from the bottom up: card, paths file, controller, tracing wrapper, router fixture. Each
  // layer needs the ones before it, so the order has to stay. A failed ASSERT here skips the test
  // body and leaves the later members null.
  void SetUp() override {
    card_ = SoundCards::Install(HostFile("/sim/sound_cards/ukt.xml"));
    ASSERT_NE(card_, nullptr);
    root_.WriteFile(kPathsFile, HostFile(kPathsFile));
    controller_ = std::make_unique<AudioRoutePathController>(kPathsFile);
    ASSERT_TRUE(controller_->Reset(0));
    paths_ = std::make_unique<TracedPaths>(*controller_, &trace_);
    fixture_ = std::make_unique<RouterFixture>(paths_.get(), &trace_);
    router().AddRoutingGraphListener(&listener_);
    router().AddRoutingStateListener(&listener_);
  }
  // The router goes first because it holds a raw pointer to paths_, which leads on to the
  // controller; only then is the simulated card taken away. If SetUp() stopped early, fixture_ is
  // null and reset() does nothing.
  void TearDown() override {
    fixture_.reset();
    SoundCards::Reset();
  }
  Router& router() { return fixture_->router(); }
  // For switches and numbers. Controls whose value is a named choice, such as "Primary" or "None",
  // are read through Text().
  int64_t Value(const std::string& control) { return card_->Control(control).Value(); }
  std::string Text(const std::string& control) { return card_->Control(control).Text(); }

  // Members are destroyed from the last to the first, so the fixture goes before the wrapper, the
  // controller, the listener and the trace that it reaches through raw pointers.
  platform::testing::TempRoot root_;
  std::shared_ptr<SoundCard> card_;
  Trace trace_;
  TracingListener listener_{&trace_};
  std::unique_ptr<AudioRoutePathController> controller_;
  std::unique_ptr<TracedPaths> paths_;
  std::unique_ptr<RouterFixture> fixture_;
};

TEST_F(RouterSoundCardTest, SpeakerPlayback) {
  const int32_t stream = fixture_->OpenStream("primary-playback");
  fixture_->SetPatch({stream}, {fixture_->PortId("speaker")});
  ASSERT_TRUE(router().Activate(stream));
  // Comparing whole vectors checks the order too, and fails on an extra step as well as on a
  // missing one.
  EXPECT_EQ(trace_, (Trace{"starting",
                           "configure speaker",
                           "commit device-speaker",
                           "transfers null=>primary-playback-0 -> speaker",
                           "enable speaker",
                           // The sample paths have the speaker's own path (its amplifiers).
                           "apply speaker",
                           "apply primary-playback-0 -> speaker",
                           "connected primary-playback-0 -> speaker",
                           "ended",
                           "graph #1"}));
  // The applied paths have reached the card: the speaker and its amplifier are on and the playback
  // source is chosen, while the earpiece, which shares the speaker device, stays off.
  EXPECT_EQ(Value("Speaker Switch"), 1);
  EXPECT_EQ(Value("Main AMP Enable Switch"), 1);
  EXPECT_EQ(Text("Playback Source"), "Primary");
  EXPECT_EQ(Value("Earpiece Switch"), 0);

  // Drops the activation's entries so that the next comparison sees the deactivation alone.
  trace_.clear();
  ASSERT_TRUE(router().Deactivate(stream));
  EXPECT_EQ(trace_, (Trace{"starting",
                           "disconnecting primary-playback-0 -> speaker",
                           "reset primary-playback-0 -> speaker",
                           "reset speaker",
                           "disable speaker",
                           "transfers primary-playback-0 -> speaker=>null",
                           "ended",
                           "graph #2"}));
  // Resetting the two paths brings their controls back to the idle values, 0 for the switch and
  // "None" for the source.
  EXPECT_EQ(Value("Speaker Switch"), 0);
  EXPECT_EQ(Text("Playback Source"), "None");
}

// A call has one stream for each direction. Both are activated in one call, so a single graph, #1,
// carries them together.
TEST_F(RouterSoundCardTest, HandsetCall) {
  TelephonyConfiguration telephony;
  // The router learns the mode as a listener, so it is registered before SetMode(). The call mode
  // is what leads to the "(VOICE)" device path below.
  telephony.AddListener(&router());
  telephony.SetMode(AudioMode::IN_CALL);
  const int32_t downlink = fixture_->AcquireSession(
      "voice-call-downlink", fixture_->UseCasePortId("voice-call-downlink"));
  const int32_t uplink = fixture_->AcquireSession("voice-call-uplink",
                                                  fixture_->UseCasePortId("voice-call-uplink"));
  // Patches run from source to sink: the downlink stream is a source for the earpiece, while the
  // microphones are the source for the uplink stream.
  fixture_->SetPatch({downlink}, {fixture_->PortId("speaker-earpiece")});
  fixture_->SetPatch({fixture_->PortId("microphones")}, {uplink});
  ASSERT_TRUE(router().Activate(uplink, downlink));
  // The uplink comes first in Activate() and in the transfers, yet the downlink edge is connected
  // first. The microphones have no configure or enable entry of their own; they appear only
  // through their edge.
  EXPECT_EQ(trace_, (Trace{"starting",
                           "configure speaker-earpiece",
                           "commit device-speaker",
                           "transfers null=>microphones -> voice-call-uplink-0 "
                           "null=>voice-call-downlink-0 -> speaker-earpiece",
                           "enable speaker-earpiece",
                           "apply speaker-earpiece (VOICE)",
                           "apply voice-call-downlink-0 -> speaker-earpiece",
                           "connected voice-call-downlink-0 -> speaker-earpiece",
                           "apply microphones -> voice-call-uplink-0",
                           "connected microphones -> voice-call-uplink-0",
                           "ended",
                           "graph #1"}));
  // The earpiece belongs to the same device object as the speaker, so its configuration is looked
  // up there. The optional is checked first because the next line dereferences it.
  ASSERT_TRUE(fixture_->speaker_->last_config.has_value());
  EXPECT_TRUE(fixture_->speaker_->last_config->voice);
  EXPECT_EQ(Value("Earpiece Switch"), 1);
  EXPECT_EQ(Value("Mic Switch"), 1);
  EXPECT_EQ(Value("Speaker Switch"), 0);
  // The earpiece's device path for the call.
  EXPECT_EQ(Text("Voice Call Tuning"), "Voice");

  // Both directions are taken down together, and the call tuning has to go back to "None" along
  // with the switches.
  ASSERT_TRUE(router().Deactivate(uplink, downlink));
  EXPECT_EQ(Value("Earpiece Switch"), 0);
  EXPECT_EQ(Value("Mic Switch"), 0);
  EXPECT_EQ(Text("Voice Call Tuning"), "None");
}

TEST_F(RouterSoundCardTest, HeadsetCapture) {
  // A connected USB device yields a port id, and AddConfig() turns that into the config id a patch
  // needs. The built-in devices are patched by their port id directly.
  const int32_t headset = fixture_->AddConfig(fixture_->ConnectUsb("usb-headset-microphones"));
  const int32_t stream = fixture_->OpenStream("primary-capture", AudioSource::MIC);
  fixture_->SetPatch({headset}, {stream});
  // Forgets whatever connecting and patching recorded, so the list below starts at the activation.
  trace_.clear();
  ASSERT_TRUE(router().Activate(stream));
  // For a capture the device stands on the left of the arrow. Unlike with the speaker, no path for
  // the device alone is applied, only the one for the edge.
  EXPECT_EQ(trace_, (Trace{"starting",
                           "configure usb-headset-microphones",
                           "commit device-usb",
                           "transfers null=>usb-headset-microphones -> primary-capture-0",
                           "enable usb-headset-microphones",
                           "apply usb-headset-microphones -> primary-capture-0",
                           "connected usb-headset-microphones -> primary-capture-0",
                           "ended",
                           "graph #1"}));
  ASSERT_TRUE(fixture_->usb_->last_config.has_value());
  // The source given to OpenStream() has travelled through the edge into the device's
  // configuration.
  EXPECT_EQ(fixture_->usb_->last_config->source, AudioSource::MIC);
  EXPECT_EQ(Value("USB Capture Switch"), 1);
  EXPECT_EQ(Text("Capture Sink"), "Primary");
  // The built-in microphone must stay off when the headset is the one recording.
  EXPECT_EQ(Value("Mic Switch"), 0);

  ASSERT_TRUE(router().Deactivate(stream));
  EXPECT_EQ(Value("USB Capture Switch"), 0);
  EXPECT_EQ(Text("Capture Sink"), "None");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
