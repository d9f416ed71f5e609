/*
 * Checks the speaker compensation through the commands it sends, with a recording bridge in place
 * of the DSP. The fixture writes small curve files under a temporary root, Make parses a scenario
 * table into a compensation that owns a bridge, and the bridge appends each command as text to
 * sent_. A test then feeds in mode, routing, angle or rotation events and compares sent_ exactly,
 * order included. Events add up, so tests clear sent_ between steps to see what one event caused.
 */
#include "audio/hal/aidl/audio/tuner/compensation/telephony_speaker_compensation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::compensation {
namespace {

using Route = tutils::TelephonyRouteConfig;

// Records what reached the DSP: "on"/"off" and the two curves' file names.
class RecordingBridge : public TelephonySpeakerCompensationTuningBridge {
 public:
  // The vector is borrowed, not owned. The fixture holds it and each compensation lives inside a
  // test body, so the bridge is gone before the vector is.
  explicit RecordingBridge(std::vector<std::string>* sent) : sent_(sent) {}
  bool WriteTuningData(const std::vector<CompensationData>& list) override {
    // One write becomes one string, such as "curves 0:closed_l.txt/4 1:closed_r.txt/2": type, file
    // name and number of floats for each curve. An empty file name prints as "default".
    std::string text = "curves";
    for (const CompensationData& data : list) {
      text += " " + std::to_string(data.type) + ":" +
              (data.file_name.empty() ? "default" : data.file_name) + "/" +
              std::to_string(data.data.size());
    }
    sent_->push_back(text);
    return true;
  }
  bool SetModuleStatus(bool on) override {
    sent_->push_back(on ? "on" : "off");
    return true;
  }

 private:
  std::vector<std::string>* sent_;
};

// In each pair the first text holds the conditions and the second the outputs. The name is the one
// the parser accepts; another one makes ParseConfig fail.
TunerConfig Config(std::vector<std::pair<std::string, std::string>> scenarios) {
  return TunerConfig{.name = "TelephonySpeakerCompensation", .arguments = {},
                     .scenarios = std::move(scenarios)};
}

class TelephonySpeakerCompensationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The blank line is skipped, so this curve has two pairs and is recorded as "/4". Each file's
    // length or name differs from its partner's, which lets the expected strings tell left from
    // right.
    root_.WriteFile("/vendor/etc/compensation/closed_l.txt", "1.0,0.5\n\n0.25,-1e-3\n");
    root_.WriteFile("/vendor/etc/compensation/closed_r.txt", "1,0\n");
    root_.WriteFile("/vendor/etc/compensation/open_l.txt", "2,0\n");
    root_.WriteFile("/vendor/etc/compensation/open_r.txt", "2,0\n2,1\n");
    root_.WriteFile("/vendor/etc/compensation/three.txt", "1,2,3\n");
  }
  std::unique_ptr<TelephonySpeakerCompensation> Make(const TunerConfig& config,
                                                     bool expect_parsed = true) {
    // The expectation on parsing does not stop the test, so the compensation is returned even when
    // parsing gave the other result.
    auto compensation = std::make_unique<TelephonySpeakerCompensation>(
        std::make_unique<RecordingBridge>(&sent_));
    EXPECT_EQ(compensation->ParseConfig(TelephonySpeakerCompensation::GetConfig(config)),
              expect_parsed);
    return compensation;
  }
  // Telephony DSP mode (which forces the module state: "off" without the
  // speaker) and the call on the speaker.
  void CallOnSpeaker(TelephonySpeakerCompensation& compensation) {
    compensation.UpdateDspMode(DspMode::kTelephony, false);
    EXPECT_EQ(sent_, std::vector<std::string>{"off"});
    // Cleared so that the lists expected after this helper begin with what the routing call sent.
    sent_.clear();
    compensation.UpdateRouting({}, {Route("voice-call-downlink", "speaker", false, false)});
  }

  ::platform::testing::TempRoot root_;
  std::vector<std::string> sent_;
};

TEST_F(TelephonySpeakerCompensationTest, HingeCasesAreKeyedByTheRangesHoldingTheirEnds) {
  auto compensation =
      Make(Config({{"HingeAngle:0,90", "LeftChannel:closed_l.txt RightChannel:closed_r.txt"},
                   {"HingeAngle:90,180", "LeftChannel:open_l.txt RightChannel:open_r.txt"}}));
  EXPECT_TRUE(compensation->IsHingeAngleSupported());
  // The angle arrives before telephony mode. CallOnSpeaker's exact check for "off" also shows that
  // the angle alone sent no curves.
  compensation->OnSensorValueChanged(90);  // both cases hold: the first is applied
  CallOnSpeaker(*compensation);
  EXPECT_EQ(sent_, (std::vector<std::string>{"on", "curves 0:closed_l.txt/4 1:closed_r.txt/2"}));

  sent_.clear();
  compensation->OnSensorValueChanged(45);  // the current case is the only match
  EXPECT_TRUE(sent_.empty());
  compensation->OnSensorValueChanged(150);
  EXPECT_EQ(sent_, std::vector<std::string>{"curves 0:open_l.txt/2 1:open_r.txt/4"});

  sent_.clear();
  compensation->OnSensorValueChanged(181);  // ignored
  compensation->OnSensorValueChanged(-5);
  compensation->OnSensorValueChanged(150);  // unchanged
  EXPECT_TRUE(sent_.empty());
}

TEST_F(TelephonySpeakerCompensationTest, RotationCasesAndPostureWithoutAMatch) {
  auto compensation =
      Make(Config({{"ScreenRotation:0,180", "LeftChannel:closed_l.txt RightChannel:closed_r.txt"},
                   {"ScreenRotation:90", "LeftChannel:open_l.txt RightChannel:open_r.txt"}}));
  EXPECT_FALSE(compensation->IsHingeAngleSupported());
  CallOnSpeaker(*compensation);
  // Two rotation values form a list, while two hinge values form a range. Were "0,180" a range, 90
  // would still match the current first case and the open curves would not be sent.
  compensation->OnScreenRotationChanged(ScreenRotation::DEG_90);
  EXPECT_EQ(sent_, (std::vector<std::string>{"on", "curves 0:closed_l.txt/4 1:closed_r.txt/2",
                                             "curves 0:open_l.txt/2 1:open_r.txt/4"}));
  sent_.clear();
  // No case for 270 degrees nor for an unknown rotation: the current case stays.
  compensation->OnScreenRotationChanged(ScreenRotation::DEG_270);
  // A value outside the enum's named rotations, to show that it is tolerated and not applied.
  compensation->OnScreenRotationChanged(static_cast<ScreenRotation>(7));
  EXPECT_TRUE(sent_.empty());
  compensation->OnScreenRotationChanged(ScreenRotation::DEG_180);
  EXPECT_EQ(sent_, std::vector<std::string>{"curves 0:closed_l.txt/4 1:closed_r.txt/2"});
}

TEST_F(TelephonySpeakerCompensationTest, RoutingSwitchesTheModuleAndSkipsMiddleSwitching) {
  auto compensation =
      Make(Config({{"ScreenRotation:0", "LeftChannel:closed_l.txt RightChannel:closed_r.txt"}}));
  compensation->UpdateDspMode(DspMode::kTelephony, false);
  // Drops what the mode change sent, so that the checks below cover routing alone.
  sent_.clear();
  // A downlink moving through null-sink is a switch in the middle: nothing.
  compensation->UpdateRouting({}, {Route("voice-call-downlink", "null-sink", false, false)});
  EXPECT_TRUE(sent_.empty());
  compensation->UpdateRouting({}, {Route("voice-call-downlink", "speaker", false, false)});
  // Moving from speaker to handset sends just "off"; no curves are written for the handset.
  compensation->UpdateRouting({Route("voice-call-downlink", "speaker", false, false)},
                              {Route("voice-call-downlink", "handset", false, false)});
  EXPECT_EQ(sent_, (std::vector<std::string>{"on", "curves 0:closed_l.txt/4 1:closed_r.txt/2",
                                             "off"}));
  // A sound-card restart waits for the next DSP mode; then all is sent again.
  sent_.clear();
  // VoIP playback on the speaker switches the module on as a voice downlink does. The commands
  // compared below come from this call; the restart and the two rotations add nothing to them.
  compensation->UpdateRouting({}, {Route("voip-playback", "speaker", false, false)});
  compensation->UpdateSoundCardState(true);
  compensation->OnScreenRotationChanged(ScreenRotation::DEG_90);
  compensation->OnScreenRotationChanged(ScreenRotation::DEG_0);
  EXPECT_EQ(sent_, (std::vector<std::string>{"on", "curves 0:closed_l.txt/4 1:closed_r.txt/2"}));
  sent_.clear();
  // No route is given again here, so the full resend shows that the speaker route survived the
  // restart.
  compensation->UpdateDspMode(DspMode::kTelephonyQuorv3, false);
  EXPECT_EQ(sent_, (std::vector<std::string>{"on", "curves 0:closed_l.txt/4 1:closed_r.txt/2"}));
}

TEST_F(TelephonySpeakerCompensationTest, MalformedCurvesFallBackToTheFlatDefault) {
  // Capturing starts before the configuration is parsed, so the message is caught whether the file
  // is read at parsing or when the call starts.
  platform::testing::LogCapture log;
  auto compensation =
      Make(Config({{"ScreenRotation:0", "LeftChannel:three.txt RightChannel:missing.txt"}}));
  CallOnSpeaker(*compensation);
  // Unusable files do not reject the configuration: Make still expects success, and each channel
  // gets a curve of 514 floats, that is 257 pairs, with no file name.
  EXPECT_EQ(sent_, (std::vector<std::string>{"on", "curves 0:default/514 1:default/514"}));
  EXPECT_TRUE(log.Contains("invalid content 1,2,3"));
  // One bad value refuses the whole text. The three cases are a value that is not finite, one
  // above the float maximum of about 3.4e38, and a number with text behind it.
  EXPECT_EQ(TelephonySpeakerCompensation::ParseQuantity("1.5,nan\n"), std::nullopt);
  EXPECT_EQ(TelephonySpeakerCompensation::ParseQuantity("1e40,0\n"), std::nullopt);
  EXPECT_EQ(TelephonySpeakerCompensation::ParseQuantity("0.5, 2x\n"), std::nullopt);
  EXPECT_EQ(TelephonySpeakerCompensation::ParseQuantity("0.5,-2\n"),
            (std::vector<float>{0.5f, -2.0f}));
}

TEST_F(TelephonySpeakerCompensationTest, InvalidConfigurationsAreRejected) {
  const std::string outputs = "LeftChannel:closed_l.txt RightChannel:closed_r.txt";
  struct Row {
    const char* name;
    TunerConfig config;
    const char* log;
  };
  // Valid in everything but the name, so the name alone must cause the rejection.
  TunerConfig wrong_name = Config({{"ScreenRotation:0", outputs}});
  wrong_name.name = "Other";
  // Each row breaks one rule and names the log text expected for it. "No case" has the right name
  // yet expects the name message, as an empty scenario list is reported with the same text.
  const Row rows[] = {
      {"different condition counts",
       Config({{"ScreenRotation:0", outputs}, {"ScreenRotation:90 HingeAngle:0,90", outputs}}),
       "invalid parm size, current:1, failed: 2"},
      {"wrong name", wrong_name, "invalid config name Other"},
      {"no case", Config({}), "invalid config name TelephonySpeakerCompensation"},
      {"missing output", Config({{"ScreenRotation:0", "LeftChannel:closed_l.txt"}}),
       "output RightChannel is missed."},
      {"extra output", Config({{"ScreenRotation:0", outputs + " Center:x"}}),
       "invalid output value size: 3"},
      {"unknown condition", Config({{"Folded:1", outputs}}), "invalid condition name Folded"},
      {"bad number", Config({{"HingeAngle:0,abc", outputs}}), "invalid rule data name abc"},
      {"bad range", Config({{"HingeAngle:90,30", outputs}}), "invalid range 90 ~ 30"},
      {"bad rotation", Config({{"ScreenRotation:45", outputs}}), "invalid value found 45"},
      {"no condition", Config({{"", outputs}}), "invalid case"},
  };
  for (const Row& row : rows) {
    // Adds the row's name to a failure, since the same lines run for every row.
    SCOPED_TRACE(row.name);
    // Declared inside the loop so that each row begins its own capture and is not satisfied by an
    // earlier row's message.
    platform::testing::LogCapture log;
    Make(row.config, /*expect_parsed=*/false);
    EXPECT_TRUE(log.Contains(row.log));
  }
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::compensation
