/*
 * Drives the battery feature through its real inputs, namely screen state, playback routes and
 * thermal severity, and checks what reaches a tuner and a speaker listener. Severity travels from
 * the simulated device conditions through the thermal provider, and results arrive on another
 * thread, so tests wait for a number of recorded values before comparing them. A fake clock and a
 * simulated metrics device make the reported durations exact.
 */
#include "audio/hal/aidl/audio/adaptedfeatures/battery_adaptive_audio.h"

#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/adaptedfeatures/testing/route_events.h"
#include "audio/hal/aidl/utils/timer/testing/fake_clock.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/device_conditions/device_conditions.h"
#include "platform/sim/vorl/sim_vorl_device.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {
namespace {

using namespace std::chrono_literals;
using testing::ChangeRoutes;
using testing::Recorder;

// Keeps every state in order, so a test can check the sequence and not just the last value.
class FakeTuner : public PlaybackTunerBatteryListener {
 public:
  void OnThrottleSeverityChanged(BatteryThrottleState state) override { states.Add(state); }
  Recorder<BatteryThrottleState> states;
};

class FakeSpeaker : public SpeakerCodecBatteryListener {
 public:
  void OnThrottleCurrentLimitChanged(bool limited) override { limits.Add(limited); }
  Recorder<bool> limits;
};

class BatteryAdaptiveAudioTest : public ::testing::Test {
 protected:
  // Connects the feature in full: thermal input, strategy, metrics recorder and both listeners. An
  // ASSERT in a helper returns from the helper only, so after a failed Initialize the test body
  // would still run.
  void Build(const char* strategy) {
    feature_ = std::make_unique<BatteryAdaptiveAudio>(
        BatteryAdaptiveAudioConfig{.type = "BCL", .name = "battery", .strategy = strategy});
    thermal_.RegisterListener(feature_->thermal_listener());
    ASSERT_TRUE(feature_->Initialize());
    feature_->SetAdaptedInfoRecorder(std::make_unique<AdaptedInfoRecorder>(
        metric::AdaptedInfoAtom::kBatteryAdaptedAudioControl, &metric_, clock_.AsClock()));
    feature_->SetPlaybackTunerBatteryThrottleControl(&tuner_);
    feature_->SetSpeakerDeviceBatteryThrottleControl(&speaker_);
  }
  // The provider must let go of the listener before feature_ is destroyed. The null check serves
  // tests that never call Build.
  void TearDown() override {
    if (feature_ != nullptr) thermal_.UnregisterListener(feature_->thermal_listener());
  }
  // The severity reaches the feature through the thermal provider.
  void Severity(int severity) {
    platform::sim::DeviceConditions::Get().SetThermalSeverity("BCL", "battery", severity);
  }

  platform::testing::TempRoot root_;
  platform::sim::SimVorlDevice vorl_;
  metric::AudioMetric metric_;
  utils::testing::FakeSteadyClock clock_;
  utils::adaptedinfo::ThermalInfo thermal_;
  FakeTuner tuner_;
  FakeSpeaker speaker_;
  // Declared last and so destroyed first, while the fakes, clock and metric it was given pointers
  // to are still alive.
  std::unique_ptr<BatteryAdaptiveAudio> feature_;
};

TEST_F(BatteryAdaptiveAudioTest, MediaOnSpeakerWithScreenOnThrottlesBothAndCountsOnce) {
  Build("MediaSpeakerAndScreenOn");
  feature_->OnScreenStateChanged(true);
  ChangeRoutes(*feature_, {{"deep-buffer-playback", "speaker"}});
  // Waiting for this first Disabled fixes the count, so the second recorded state is the answer to
  // the severity change.
  ASSERT_TRUE(tuner_.states.WaitForCount(1));  // severity -1 yet: Disabled
  Severity(2);
  ASSERT_TRUE(tuner_.states.WaitForCount(2));
  ASSERT_TRUE(speaker_.limits.WaitForCount(1));
  EXPECT_EQ(tuner_.states.values().back(), BatteryThrottleState::Enabled);
  EXPECT_EQ(speaker_.limits.values(), std::vector<bool>{true});

  // The clock moves only between activation and deactivation, so the metric must report exactly
  // 1500 ms.
  clock_.Advance(1500ms);
  // Turning the screen off is enough to end throttling, although the media route and severity 2
  // remain.
  feature_->OnScreenStateChanged(false);
  ASSERT_TRUE(tuner_.states.WaitForCount(3));
  EXPECT_EQ(tuner_.states.values().back(), BatteryThrottleState::Disabled);
  EXPECT_EQ(speaker_.limits.values(), (std::vector<bool>{true, false}));
  const auto units = vorl_.Units();
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].op_code, 23u);
  EXPECT_EQ(units[0].data[0], 1);     // battery_adapted_audio_control
  EXPECT_EQ(units[0].data[1], 1);     // one activation
  EXPECT_EQ(units[0].data[2], 1500);  // ms
}

// The screen state is never set here, so the limit has to follow from severity and routes alone.
// Severity 1 is already enough.
TEST_F(BatteryAdaptiveAudioTest, WholeSpeakerFollowsSeverityAndSpeakersOnly) {
  Build("WholeSpeaker");
  ChangeRoutes(*feature_, {{"deep-buffer-playback", "speaker"}, {"primary-playback", "speaker"}});
  Severity(1);
  ASSERT_TRUE(speaker_.limits.WaitForCount(1));
  EXPECT_EQ(speaker_.limits.values().back(), true);
  // Removing one of two media routes on "speaker" frees the speaker.
  ChangeRoutes(*feature_, {}, {{"primary-playback", "speaker"}});
  ASSERT_TRUE(speaker_.limits.WaitForCount(2));
  EXPECT_EQ(speaker_.limits.values().back(), false);
  // Severity is still 1, so adding a route on speaker-safe limits the current again; this strategy
  // counts that device like speaker.
  ChangeRoutes(*feature_, {{"compress-offload-playback", "speaker-safe"}});
  ASSERT_TRUE(speaker_.limits.WaitForCount(3));
  EXPECT_EQ(speaker_.limits.values().back(), true);
  EXPECT_TRUE(tuner_.states.values().empty());  // always Bypassed: never updated
}

TEST_F(BatteryAdaptiveAudioTest, AnUnknownStrategyFailsAndListenersAreIgnored) {
  // Built locally instead of through Build, which asserts that Initialize succeeds.
  BatteryAdaptiveAudio feature({.type = "BCL", .name = "battery", .strategy = "Quiet"});
  EXPECT_FALSE(feature.Initialize());
  feature.SetSpeakerDeviceBatteryThrottleControl(&speaker_);
  // Inputs that would limit the speaker under WholeSpeaker must leave it untouched after the
  // failed Initialize.
  feature.OnThrottlingSeverityChanged(3);
  ChangeRoutes(feature, {{"deep-buffer-playback", "speaker"}});
  EXPECT_TRUE(speaker_.limits.values().empty());
  // A value outside the enum prints as its number.
  EXPECT_EQ(ToString(static_cast<BatteryThrottleState>(7)), "7");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
