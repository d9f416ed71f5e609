/*
 * Drives the tuner through its public calls and checks what reaches the DSP and mixer, the
 * extensions, the log and the dump. A typical test makes a tuner, clears the trace, feeds in mode,
 * band, stream and route changes, and compares the recorded commands with an exact list. The
 * parser library behind it answers with texts that name the configuration asked for, so a wrong
 * device, condition or rate shows up in the block lines.
 */
#include "audio/hal/aidl/audio/tuner/fortemedia/fortemedia.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "audio/hal/aidl/audio/tuner/fortemedia/testing/fortemedia_fixture.h"
#include "audio/hal/aidl/audio/tuner/testing/sink_metadata.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia {
namespace {

using ::aidl::android::media::audio::common::AudioMode;
using namespace testing;

constexpr char kTag[] = "AHal::ForteMedia";
constexpr char kStepsProperty[] = "ro.config.vc_call_vol_steps";


// The whole load of a voice call on the handset (device 0, condition 0).
Lines HandsetVoiceLoad(int rate) {
  const std::string name = "0x0 c0 d2 r" + std::to_string(rate);
  // The order is part of the expectation: the 450 MCPS line precedes the load and the lower one
  // follows it. The two microphones are the handset default of FvsamConfiguration. The sink is
  // muted and the index is 0 because no voice volume has been set yet.
  return {Mcps(450), Index(0), Configuration(2, rate, 1), Block("UL " + name), MicMute(false),
          Block("DL " + name), VolumeTable("VT " + name), SinkMute(true), Index(0), Mcps(300)};
}

class ForteMediaTest : public ForteMediaFixture {
 protected:
  void SetUp() override {
    ForteMediaFixture::SetUp();
    // The property outlives a single test and VoiceVolumeIndex changes it, so it is set again for
    // each one.
    android::base::SetProperty(kStepsProperty, "7");
  }
};

TEST_F(ForteMediaTest, CallScenariosSendTheExactCommands) {
  const Route voip_playback("voip-playback", "speaker", false, false);
  // The only route here whose third argument is true; the VoIP case expects condition 6 with it.
  const Route voip_capture("voip-capture", "back-microphones", true, false);
  // The expected lines cover only what follows the last Clear(), so a scenario that starts a call
  // and then clears the trace checks just the reaction to its final steps.
  const struct {
    const char* name;
    std::function<void(ForteMedia&)> scenario;
    Lines expected;
  } kCases[] = {
      {"voice on the handset, both streams started",
       [&](ForteMedia& t) { StartVoiceCall(t); }, HandsetVoiceLoad(16000)},
      {"only the downlink stream started: nothing",
       [&](ForteMedia& t) {
         t.OnDspModePostChanged(DspMode::kTelephony);
         // Both routes are given below but the uplink stream never starts, and a voice call is not
         // loaded until it has.
         t.OnStreamStarted("voice-call-downlink", 1);
         t.UpdateTuningConfiguration(
             {}, {Route("voice-call-downlink", "speaker-earpiece", false, false),
                  Route("voice-call-uplink", "microphones", false, false)});
       },
       {}},
      {"a second pass with nothing changed sends nothing",
       [&](ForteMedia& t) {
         StartVoiceCall(t);
         trace_.Clear();
         // Band 2 is what StartVoiceCall() already set, so the configuration stays equal.
         t.OnCellularInfoChanged({0, 0, 2});
       },
       {}},
      {"wideband to super-wideband loads the configuration again",
       [&](ForteMedia& t) {
         StartVoiceCall(t);
         trace_.Clear();
         // The rate goes from 16000 to 32000, and the full sequence is expected again, not just
         // the blocks.
         t.OnCellularInfoChanged({0, 0, 3});
       },
       HandsetVoiceLoad(32000)},
      {"call screen: only the uplink mute and the voice index",
       [&](ForteMedia& t) {
         // Set before the call starts, so no configuration or block is ever loaded; the full list
         // would hold ten lines.
         t.OnAudioModeChanged(AudioMode::CALL_SCREEN);
         StartVoiceCall(t);
       },
       {MicMute(false), Index(0)}},
      {"VoIP on the speaker with AEC: condition 6, the VoIP curve's index",
       [&](ForteMedia& t) {
         t.OnDspModePostChanged(DspMode::kTelephony);
         // Set before the routes arrive, so the load itself ends with this volume's index and an
         // open sink.
         t.SetVolume({0.5f});
         // Only the playback stream starts and the load is still expected, unlike a voice call,
         // which needs its uplink too. With no band given, the rate is the configuration's VoIP
         // default of 32000, and the speaker default gives three microphones.
         t.OnStreamStarted("voip-playback", 3);
         t.UpdateTuningConfiguration({}, {voip_playback, voip_capture});
       },
       {Mcps(450), Configuration(3, 32000, 1), Block("UL 0x20 c6 d2 r32000"), MicMute(false),
        Block("DL 0x20 c6 d2 r32000"), VolumeTable("VT 0x20 c6 d2 r32000"), SinkMute(false),
        Index(5)}},
      {"a hearing aid on null-sink is tuned as device 0x40",
       [&](ForteMedia& t) {
         // The hearing aid has to be known before the routes arrive, since null-sink is refused
         // without one.
         t.OnSinkMetadataChanged("in-call-capture", tuner::testing::HearingAidTrack());
         t.OnDspModePostChanged(DspMode::kTelephony);
         t.OnCellularInfoChanged({0, 0, 2});
         t.OnStreamStarted("voice-call-downlink", 1);
         t.OnStreamStarted("voice-call-uplink", 2);
         t.UpdateTuningConfiguration({}, {Route("voice-call-downlink", "null-sink", false, false),
                                          Route("voice-call-uplink", "microphones", false, false)});
       },
       {Mcps(450), Index(0), Configuration(3, 16000, 1), Block("UL 0x40 c0 d2 r16000"),
        MicMute(false), Block("DL 0x40 c0 d2 r16000"), VolumeTable("VT 0x40 c0 d2 r16000"),
        SinkMute(true), Index(0)}},
      {"voice-call-only: VoIP routes are ignored",
       [&](ForteMedia& t) {
         // MakeTuner() set this to false; it is switched on before any stream or route is seen.
         t.set_voice_call_only(true);
         t.OnDspModePostChanged(DspMode::kTelephony);
         t.OnStreamStarted("voip-playback", 3);
         t.UpdateTuningConfiguration({}, {voip_playback, voip_capture});
       },
       {}},
      {"not in Telephony: nothing",
       [&](ForteMedia& t) {
         StartVoiceCall(t);
         t.OnDspModePreChanged(DspMode::kTelephonyQuorv3);
         t.OnDspModePostChanged(DspMode::kTelephonyQuorv3);
         // Cleared after the mode switch, so the commands of the switch itself are not checked,
         // only that the later band and volume changes send nothing.
         trace_.Clear();
         t.OnCellularInfoChanged({0, 0, 3});
         t.SetVoiceVolume(0.5f);
       },
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh tuner for each case keeps tuning state from leaking into the next, and Clear() drops
    // whatever its set-up sent.
    ForteMedia& tuner = MakeTuner();
    trace_.Clear();
    c.scenario(tuner);
    // Whole lists are compared, so a missing, extra or reordered command fails the case.
    EXPECT_EQ(trace_.Take(), c.expected);
  }
}

TEST_F(ForteMediaTest, ConfigurationChangesAreAnnouncedToExtensions) {
  ForteMedia& tuner = MakeTuner();
  StartVoiceCall(tuner);
  tuner.OnCellularInfoChanged({0, 0, 3});
  // Only the pre-change call is made before the events are compared, which pins the release to the
  // time before the mode switches.
  tuner.OnDspModePreChanged(DspMode::kAmbient);
  EXPECT_EQ(events_, (std::vector<std::string>{"hearing aid off", "BeforeLoad 16000",
                                               "Loaded 16000", "BeforeLoad 32000", "Loaded 32000",
                                               "Release 0"}));
  // Leaving Telephony reset the tuning state: coming back loads everything.
  tuner.OnDspModePostChanged(DspMode::kAmbient);
  trace_.Clear();
  tuner.OnDspModePostChanged(DspMode::kTelephony);
  // Mode and band alone bring no load; the routes would have to be given again.
  tuner.OnCellularInfoChanged({0, 0, 2});
  EXPECT_TRUE(trace_.Take().empty());  // the devices were reset too
}

TEST_F(ForteMediaTest, NullSinkWithoutHearingAidIsNotTuned) {
  ForteMedia& tuner = MakeTuner();
  platform::testing::LogCapture log;
  tuner.OnDspModePostChanged(DspMode::kTelephony);
  tuner.OnStreamStarted("voice-call-downlink", 1);
  // Both streams run, so the device is the only reason left for the refusal.
  tuner.OnStreamStarted("voice-call-uplink", 2);
  trace_.Clear();
  EXPECT_FALSE(tuner.UpdateTuningConfiguration(
      {}, {Route("voice-call-downlink", "null-sink", false, false),
           Route("voice-call-uplink", "microphones", false, false)}));
  EXPECT_TRUE(trace_.Take().empty());
  EXPECT_TRUE(log.Contains("UpdateTuning: unsupported device null-sink", android::base::WARNING, kTag));
}

TEST_F(ForteMediaTest, VoiceVolumeIndex) {
  // Seven steps give indexes 0 to 6: volume 0.3 lands on 2 and 1.0 on 6, which thermal throttling
  // lowers to 5.
  const struct {
    const char* steps;
    float volume;
    bool throttled;
    int index;
  } kCases[] = {
      {"7", 0.0f, false, 0}, {"7", 0.3f, false, 2}, {"7", 0.99f, false, 6},
      {"7", 1.0f, false, 6}, {"7", 1.0f, true, 5},  {"", 1.0f, false, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.steps) + " steps, volume " + std::to_string(c.volume));
    android::base::SetProperty(kStepsProperty, c.steps);
    // Capturing starts before MakeTuner(), because the warning about the step count is logged
    // during Initialize().
    platform::testing::LogCapture log;
    ForteMedia& tuner = MakeTuner();
    EXPECT_EQ(log.Contains("Initialize: ro.config.vc_call_vol_steps isn't aligned ",
                           android::base::WARNING, kTag),
              std::string(c.steps) != "7");
    StartVoiceCall(tuner);
    tuner.OnThermalThrottleStateChanged(c.throttled);
    tuner.SetVoiceVolume(0.01f);  // leave 0.0 so that 0.0 is a change too
    // Drops the lines of the call's load and of the preparatory volume, leaving those of the
    // tested one.
    trace_.Clear();
    EXPECT_TRUE(tuner.SetVoiceVolume(c.volume));
    // The sink is muted at exactly 0.0 only: 0.3 must give an open sink followed by index 2.
    EXPECT_EQ(trace_.Take(), (Lines{SinkMute(c.volume == 0.0f), Index(c.index)}));
  }
}

TEST_F(ForteMediaTest, VolumesOfTheOtherCallTypeAreBypassed) {
  ForteMedia& tuner = MakeTuner();
  metric::AudioMetric metric;
  tuner.set_audio_metric(&metric);
  StartVoiceCall(tuner);
  trace_.Clear();
  platform::testing::LogCapture log;
  // The setter reports success although nothing is sent; the bypass shows only in the empty trace
  // and the warning.
  EXPECT_TRUE(tuner.SetVolume({0.5f}));
  EXPECT_TRUE(trace_.Take().empty());
  EXPECT_TRUE(log.Contains(
      "SetVoipVolume: bypass volume setting due to tuning type Voice is not Voip, volume: 0.5",
      android::base::WARNING, kTag));
}

TEST_F(ForteMediaTest, VoiceCallOnlyMicMute) {
  ForteMedia& tuner = MakeTuner("", /*voice_call_only=*/true);
  trace_.Clear();
  // Accepted before any call exists, but kept back: neither the mixer nor GetMicMute() shows it
  // yet.
  EXPECT_TRUE(tuner.SetMicMute(true));
  EXPECT_EQ(tuner.GetMicMute(), std::nullopt);
  EXPECT_TRUE(trace_.Take().empty());
  StartVoiceCall(tuner);  // the stored flag reaches the mixer with the call
  const Lines lines = trace_.Take();
  // Only the presence of the line is checked, as it arrives among the other commands of the load.
  EXPECT_NE(std::find(lines.begin(), lines.end(), MicMute(true)), lines.end());
}

TEST_F(ForteMediaTest, MissingLibraryLeavesVolumeAndMuteWorking) {
  // Replaces the library installed by SetUp() before the tuner is made, so dlopen() fails and
  // parameter queries answer false.
  root_.WriteFile(FvsamParser::kLibraryPath, "not a library");
  // MakeTuner() also expects Initialize() to succeed, so a parser that cannot load must not fail
  // the tuner.
  ForteMedia& tuner = MakeTuner();
  platform::testing::LogCapture log;
  StartVoiceCall(tuner);
  EXPECT_TRUE(log.Contains("UpdateTuning: failed to get tuning parameters", android::base::WARNING,
                           kTag));
  trace_.Clear();
  EXPECT_TRUE(tuner.SetVoiceVolume(1.0f));
  EXPECT_TRUE(tuner.SetMicMute(true));
  // The volume and mute paths need no tuning data: full volume still opens the sink and gives
  // index 6 of seven steps.
  EXPECT_EQ(trace_.Take(), (Lines{SinkMute(false), Index(6), MicMute(true)}));
}

TEST_F(ForteMediaTest, DumpNamesTheState) {
  // The two arguments turn on the speaker rotation and MCPS table settings that are looked for
  // below.
  ForteMedia& tuner = MakeTuner("RTN_SUP=y MCPS_TABLE=y");
  StartVoiceCall(tuner);
  std::stringbuf buffer;
  utils::DumpsysInfo info;
  info.buffer = &buffer;
  tuner.Dump(info);
  const std::string dump = buffer.str();
  // Each text is searched for on its own, so neither the order nor further output matters. The
  // voice volume is still 0 because the call sets none, and the VoIP uplink is empty because only
  // voice routes were given.
  for (const char* line :
       {"ForteMedia Tuner:", "  Current Mic Count: 2, Sample Rate: 16000, Downlink Channel: 1, "
                             "Tuning Type: Voice",
        "  FvsamConfiguration : [ IsSpeakerRotationSupported: true", "  Use MCPS Table: true",
        "  Voice Volume: 0.000000", "    VoiceDownlink: speaker-earpiece", "    VoipUplink: (empty)",
        "  Voice volume steps = 7", "  Dsp mode: Telephony"}) {
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  }
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia
