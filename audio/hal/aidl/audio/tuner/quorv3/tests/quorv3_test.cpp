/*
 * Checks the Quorv3 tuner by the exact lines it leaves in a DSP trace, using the UKT adapters, a
 * volume curve and the file parser on a temporary root. Run enters Quorv3 mode, plays a scenario
 * and returns the lines in order. A full pass with a VoIP playback route gives the downlink file,
 * uplink file, sink mute, volume index and mic mute; a later pass leaves out the files if device
 * and flags are the same. Other tests cover the choice of file names, an unreadable file, the mic
 * mute and the dump.
 */
#include "audio/hal/aidl/audio/tuner/quorv3/quorv3.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "audio/hal/aidl/audio/tuner/testing/dsp_call_trace.h"
#include "audio/hal/aidl/audio/tuner/ukt/ukt_telephony_volume_adapter.h"
#include "audio/hal/aidl/audio/tuner/ukt/ukt_tuning_adapters.h"
#include "audio/hal/aidl/audio/tuner/testing/sink_metadata.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quorv3 {
namespace {

using Route = tutils::TelephonyRouteConfig;
using Lines = std::vector<std::string>;

// Both flags are false, so this route on its own leads to the AEC-off uplink file.
Route Playback(const char* device) { return Route("voip-playback", device, false, false); }
Route Capture(const char* device, bool aec, bool ns) {
  return Route("voip-gsenet-capture", device, aec, ns);
}
// What the DSP receives for a tuning file whose content is its name.
std::string Downlink(const std::string& file) { return "bulk 19.24 kind=2 id=20 '" + file + "'"; }
std::string Uplink(const std::string& file) { return "bulk 19.24 kind=2 id=19 '" + file + "'"; }
std::string Index(int index) { return "set 19.24 id=18 value=" + std::to_string(index); }
constexpr char kSinkUnmuted[] = "mixer Incall Sink Mute = 0";
constexpr char kSinkMuted[] = "mixer Incall Sink Mute = 1";
constexpr char kMicUnmuted[] = "mixer Incall Mic Mute = 0";


// Every tuning file of the folder "quorv3" holds its own name.
class Quorv3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(trace_.Open());
    // The bounds are ConfigVariant's first and last values, kSpeaker = 0 and kHandsetHac = 6. A
    // new variant needs a higher bound, or its files are missing from the folder.
    for (int v = 0; v <= 6; ++v) {
      const auto variant = static_cast<Quorv3::ConfigVariant>(v);
      for (const std::string& file :
           {Quorv3::DownlinkFile(variant), Quorv3::UplinkFile(variant, true, false),
            Quorv3::UplinkFile(variant, false, false)}) {
        root_.WriteFile("/vendor/etc/quorv3/" + file, file);
      }
    }
    MakeTuner();
  }

  void MakeTuner() {
    tuner_ = std::make_unique<Quorv3>(
        std::make_unique<ukt::UktQuorv3TuningAdapter>(&commands_),
        std::make_unique<ukt::UktQuorv3VolumeAdapter>(&commands_, trace_.mixer()),
        std::make_unique<tutils::VoipVolumeCurve>(7, tutils::VoipVolumeCurve::Curves{}),
        std::make_unique<tutils::FileConfigParser>());
  }

  // The DSP runs Quorv3; nothing is traced before `scenario`.
  Lines Run(const std::function<void(Quorv3&)>& scenario) {
    // The Post callback alone is enough to enter Quorv3; the scenarios get their commands without
    // a Pre call.
    tuner_->OnDspModePostChanged(DspMode::kTelephonyQuorv3);
    trace_.Clear();
    scenario(*tuner_);
    return trace_.Take();
  }

  platform::testing::TempRoot root_;
  testing::DspCallTrace trace_;
  utils::ukt::UktTuningCommands commands_;
  // Declared last and so destroyed first, because its adapters hold pointers to commands_ and to
  // the mixer of trace_.
  std::unique_ptr<Quorv3> tuner_;
};

TEST_F(Quorv3Test, CallScenariosSendTheExactCommands) {
  const struct {
    const char* name;
    std::function<void(Quorv3&)> scenario;
    Lines expected;
  } kCases[] = {
      {"speaker, AEC on, NS off",
       [](Quorv3& t) {
         // The two routes are merged: the device comes from the playback route and the AEC and NS
         // flags from the capture route, so "back-microphones" does not affect the file choice
         // here.
         t.UpdateTuningConfiguration({}, {Playback("speaker"), Capture("back-microphones", true, false)});
       },
       {Downlink("downlink_speaker_config.pb"), Uplink("uplink_speaker_aec_on_config.pb"),
        kSinkMuted, Index(0), kMicUnmuted}},
      {"speaker, AEC and NS on: the AEC-off uplink",
       [](Quorv3& t) {
         t.UpdateTuningConfiguration({}, {Playback("speaker"), Capture("back-microphones", true, true)});
       },
       {Downlink("downlink_speaker_config.pb"), Uplink("uplink_speaker_aec_off_config.pb"),
        kSinkMuted, Index(0), kMicUnmuted}},
      {"capture route alone on back-microphones: handset files, no volume",
       [](Quorv3& t) { t.UpdateTuningConfiguration({}, {Capture("back-microphones", false, false)}); },
       {Downlink("downlink_handset_config.pb"), Uplink("uplink_handset_aec_off_config.pb"),
        kMicUnmuted}},
      {"same routes twice: the files once, volume and mute every pass",
       [](Quorv3& t) {
         t.UpdateTuningConfiguration({}, {Playback("usb-headset")});
         // The route is replaced by an equal one, so device and flags match the remembered
         // configuration. The first pass gives five lines, the second only the last three.
         t.UpdateTuningConfiguration({Playback("usb-headset")}, {Playback("usb-headset")});
       },
       {Downlink("downlink_wired_headset_config.pb"), Uplink("uplink_wired_headset_aec_off_config.pb"),
        kSinkMuted, Index(0), kMicUnmuted, kSinkMuted, Index(0), kMicUnmuted}},
      {"volume 0.5 unmutes and takes the curve's index",
       [](Quorv3& t) {
         t.UpdateTuningConfiguration({}, {Playback("speaker-earpiece")});
         // The expected lines hold two passes, one for the route and one for SetVolume, so the HAC
         // change starts none itself. The second pass does not choose files again, as device and
         // flags are unchanged.
         t.OnHacStateChanged(true);  // only at the next file choice
         // On the fixture's curve 0.5 gives index 5; the starting volume 0.0 gave index 0 with the
         // sink muted.
         t.SetVolume({0.5f});
       },
       {Downlink("downlink_handset_config.pb"), Uplink("uplink_handset_aec_off_config.pb"),
        kSinkMuted, Index(0), kMicUnmuted, kSinkUnmuted, Index(5), kMicUnmuted}},
      {"null-sink playback: nothing",
       [](Quorv3& t) { t.UpdateTuningConfiguration({}, {Playback("null-sink")}); }, {}},
      {"a hearing aid makes later devices outside the first group Bluetooth",
       [](Quorv3& t) {
         // Must come before the route: usb-dock without a hearing aid would pick the dock files.
         t.OnSinkMetadataChanged("voip-gsenet-capture", testing::HearingAidTrack());
         t.UpdateTuningConfiguration({}, {Playback("usb-dock")});
       },
       {Downlink("downlink_bluetooth_headset_config.pb"),
        Uplink("uplink_bluetooth_headset_aec_off_config.pb"), kSinkMuted, Index(0), kMicUnmuted}},
      {"DSP mode Telephony: no command, also for volumes",
       [](Quorv3& t) {
         // Run has already entered Quorv3, so the scenario has to leave that mode first.
         t.OnDspModePreChanged(DspMode::kTelephony);
         t.OnDspModePostChanged(DspMode::kTelephony);
         t.UpdateTuningConfiguration({}, {Playback("speaker")});
         t.SetVolume({0.5f});
       },
       {}},
      {"card offline: no command; online again resends the files",
       [](Quorv3& t) {
         // The route is stored while the card is offline, and coming online starts the one pass
         // seen in the expected lines.
         t.OnSoundCardStateChanged(false);
         t.UpdateTuningConfiguration({}, {Playback("speaker")});
         t.SetVolume({0.0f});
         t.OnSoundCardStateChanged(true);
       },
       {Downlink("downlink_speaker_config.pb"), Uplink("uplink_speaker_aec_off_config.pb"),
        kSinkMuted, Index(0), kMicUnmuted}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Routes, mode, volume and the remembered configuration live in the tuner, so a fresh one
    // keeps each case independent of the one before.
    MakeTuner();
    EXPECT_EQ(Run(c.scenario), c.expected);
  }
}

TEST_F(Quorv3Test, LeavingQuorv3ResendsTheFilesOnReturn) {
  Run([](Quorv3& t) { t.UpdateTuningConfiguration({}, {Playback("speaker")}); });
  // Leaving sends nothing and keeps the route, but the remembered configuration must be dropped.
  // Otherwise the return would look like an unchanged route and write only the volume and mutes,
  // leaving the files unsent.
  tuner_->OnDspModePreChanged(DspMode::kAmbient);
  tuner_->OnDspModePostChanged(DspMode::kAmbient);
  EXPECT_TRUE(trace_.Take().empty());
  tuner_->OnDspModePostChanged(DspMode::kTelephonyQuorv3);
  EXPECT_EQ(trace_.Take(), (Lines{Downlink("downlink_speaker_config.pb"),
                                  Uplink("uplink_speaker_aec_off_config.pb"), kSinkMuted, Index(0),
                                  kMicUnmuted}));
}

// The rows also fix the precedence: with a hearing aid, speaker and usb-headset keep their own
// files and the earpiece with HAC takes the HAC file, while usb-dock turns into a Bluetooth
// headset.
TEST_F(Quorv3Test, ConfigVariantPicksTheFiles) {
  const struct {
    const char* device;
    bool hac;
    bool hearing_aid;
    const char* downlink;
  } kCases[] = {
      {"speaker", false, true, "downlink_speaker_config.pb"},
      {"usb-device", false, false, "downlink_external_speaker_config.pb"},
      {"bluetooth-a2dp-speaker", false, false, "downlink_external_speaker_config.pb"},
      {"bluetooth-low-energy-speaker", false, false, "downlink_external_speaker_config.pb"},
      {"usb-headset", false, true, "downlink_wired_headset_config.pb"},
      {"telephony-tx", false, false, "downlink_handset_config.pb"},
      {"speaker-earpiece", true, true, "downlink_handset_hac_config.pb"},
      {"usb-dock", false, false, "downlink_dock_config.pb"},
      {"usb-dock", false, true, "downlink_bluetooth_headset_config.pb"},
      {"bluetooth-sco-default", false, false, "downlink_bluetooth_headset_config.pb"},
      {"bluetooth-sco-car-kit", false, false, "downlink_bluetooth_headset_config.pb"},
      {"bluetooth-a2dp-headphone", false, false, "downlink_bluetooth_headset_config.pb"},
      {"bluetooth-low-energy-headset", false, false, "downlink_bluetooth_headset_config.pb"},
      {"hdmi", false, false, "downlink_external_speaker_config.pb"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.device);
    // One capture per row, so the error logged for hdmi cannot count for another device.
    platform::testing::LogCapture log;
    const auto variant = Quorv3::GetConfigVariant(c.device, c.hac, c.hearing_aid);
    EXPECT_EQ(Quorv3::DownlinkFile(variant), c.downlink);
    // Comparing two booleans demands the error for hdmi and its absence for every other row. The
    // std::string makes == compare text instead of pointers.
    EXPECT_EQ(log.Contains("GetConfigVariant: Non-handled device hdmi, sending default config "
                           "(tablet stereo)",
                           android::base::ERROR, "AHal::Quorv3"),
              std::string(c.device) == "hdmi");
  }
  // With AEC and NS both on the dock takes its AEC-on file, unlike the speaker, which takes the
  // AEC-off one.
  EXPECT_EQ(Quorv3::UplinkFile(Quorv3::ConfigVariant::kDock, true, true),
            "uplink_dock_aec_on_config.pb");
}

TEST_F(Quorv3Test, MissingFileIsLoggedAndTheRestGoesOn) {
  // An empty file stands in for a missing one: reading no bytes counts as a failure, and the
  // downlink command is skipped.
  root_.WriteFile("/vendor/etc/quorv3/downlink_speaker_config.pb", "");
  platform::testing::LogCapture log;
  EXPECT_EQ(Run([](Quorv3& t) { t.UpdateTuningConfiguration({}, {Playback("speaker")}); }),
            (Lines{Uplink("uplink_speaker_aec_off_config.pb"), kSinkMuted, Index(0), kMicUnmuted}));
  EXPECT_TRUE(log.Contains("UpdateDownlink: Failed to read downlink config for device speaker",
                           android::base::ERROR, "AHal::Quorv3"));
}

TEST_F(Quorv3Test, MicMuteAndDump) {
  Run([](Quorv3& t) { t.UpdateTuningConfiguration({}, {Playback("speaker")}); });
  EXPECT_TRUE(tuner_->SetMicMute(true));
  EXPECT_TRUE(tuner_->SetMicMute(true));  // unchanged: no write
  // A mute change writes the mic control alone; it does not repeat the sink mute or the volume
  // index.
  EXPECT_EQ(trace_.Take(), (Lines{"mixer Incall Mic Mute = 1"}));
  EXPECT_EQ(tuner_->GetMicMute(), std::optional<bool>(true));

  std::stringbuf buffer;
  utils::DumpsysInfo info;
  info.buffer = &buffer;
  tuner_->Dump(info);
  const std::string dump = buffer.str();
  // Each line is searched for on its own, so the dump may hold more fields and in another order.
  for (const char* line :
       {"Quorv3 Tuner:", "  TelephonyRouteConfig: {use case = , device = speaker",
        "  is_card_online_: 1", "  mic_mute_: true", "  dsp_mode_: Telephony_QUORV3"}) {
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  }
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quorv3
