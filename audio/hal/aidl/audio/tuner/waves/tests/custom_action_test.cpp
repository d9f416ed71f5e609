/*
 * Checks how CustomAction turns hinge, battery, temperature and speaker power updates into tuning
 * requests, data arrays and link laws, and how ThirdPartyEffectVORL adds up active time per volume
 * range. The fixture's Make builds an action for one id with a callback that writes the requested
 * update types into calls_. The tests feed the action's listeners by hand and compare calls_,
 * GetData and TakePendingLinkLaws with fixed values. The duration test moves its own clock and so
 * needs no real waiting.
 */
#include "audio/hal/aidl/audio/tuner/waves/custom_action.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "audio/hal/aidl/audio/tuner/waves/third_party_effect_audio_metric.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves {
namespace {

using adaptedfeatures::BatteryThrottleState;
using ParameterType = CustomActionCallback::ParameterType;

// Writes into objects it does not own. The action takes ownership of the callback, so the list and
// the mutex must outlive the action; the fixture members do, since the actions are locals of the
// test bodies.
class RecordingCallback : public CustomActionCallback {
 public:
  RecordingCallback(std::vector<std::string>* calls, std::mutex* mutex)
      : calls_(calls), mutex_(mutex) {}
  // Called on the providers' threads.
  void UpdateTuning(ParameterType type) override {
    std::lock_guard lock(*mutex_);
    calls_->push_back(ToString(type));
  }

 private:
  std::vector<std::string>* const calls_;
  std::mutex* const mutex_;
};

class CustomActionTest : public ::testing::Test {
 protected:
  std::unique_ptr<CustomAction> Make(CustomActionId id, std::vector<std::string> thermistors = {},
                                     std::vector<std::string> extensions = {}) {
    return std::make_unique<CustomAction>(std::make_unique<RecordingCallback>(&calls_, &mutex_), id,
                                          thermistors, extensions);
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

TEST_F(CustomActionTest, HingeAnglePostures) {
  struct Row {
    int angle;
    FoldedType type;
  };
  // Both sides of the two limits: 14 and 15 at the lower one, 165 and 166 at the upper one. A
  // negative angle counts as unknown, while 0 is already closed.
  const Row rows[] = {{14, FoldedType::kClose},      {15, FoldedType::kClamshell},
                      {165, FoldedType::kClamshell}, {166, FoldedType::kOpen},
                      {-1, FoldedType::kUnknown},    {0, FoldedType::kClose}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.angle);
    EXPECT_EQ(CustomAction::FoldedTypeOfAngle(row.angle), row.type);
  }
  auto action = Make(257);
  ASSERT_NE(action->hinge_angle_listener(), nullptr);
  action->hinge_angle_listener()->OnSensorValueChanged(170);
  action->hinge_angle_listener()->OnSensorValueChanged(180);  // same posture
  EXPECT_EQ(calls_, std::vector<std::string>{"HingeAngle"});
  // dev, mode, battery state (Bypassed), folded type, transaural off.
  EXPECT_EQ(action->GetData("speaker"), (std::vector<int32_t>{2, 0, 2, 2, 0}));
}

TEST_F(CustomActionTest, ListenersAndDataPerId) {
  // Id 256 has none of the three listeners checked here even though a thermistor and an extension
  // are given, and its data is just the device and the mode.
  auto plain = Make(256, {"spk"}, {"SpeakerPowerLinkLaw"});
  EXPECT_EQ(plain->battery_listener(), nullptr);
  EXPECT_EQ(plain->temperature_listener(), nullptr);
  EXPECT_EQ(plain->hinge_angle_listener(), nullptr);
  plain->UpdateAudioMode(3);
  EXPECT_EQ(plain->GetData("speaker"), (std::vector<int32_t>{2, 3}));
  platform::testing::LogCapture log;
  plain->UpdateBatteryCurrentLimitState(BatteryThrottleState::Enabled);
  EXPECT_TRUE(
      log.Contains("invalid call since battery throttle is disabled.", android::base::WARNING));

  struct Row {
    CustomActionId id;
    std::vector<int32_t> data;
  };
  const Row rows[] = {{258, {16384, 0, 0}},
                      {259, {16384, 0, 0, 0}},
                      {260, {16384, 0, 0}},
                      {261, {16384, 0, 0, 0, 0}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    auto action = Make(row.id);
    // ASSERT_NE compares two bools: it passes for 258, 260 and 261 when a battery listener exists,
    // and for 259 when none does.
    ASSERT_NE(action->battery_listener() != nullptr, row.id == 259);
    if (action->battery_listener() != nullptr) {
      action->battery_listener()->OnThrottleSeverityChanged(BatteryThrottleState::Enabled);
    }
    EXPECT_EQ(action->GetData("usb-device"), row.data);
  }
}

TEST_F(CustomActionTest, ThermistorsAndSpeakerPowerSetLinkLaws) {
  auto action = Make(260, {"a", "b", "c"}, {"SpeakerPowerLinkLaw"});
  // The readings arrive in another order than the configured names. The laws still carry a's 30
  // and b's 40 in their places, so order of arrival must not matter.
  action->temperature_listener()->UpdateTemperatures({{"c", 50}, {"a", 30}, {"b", 40}});
  std::vector<LinkLaw> laws = action->TakePendingLinkLaws();
  ASSERT_EQ(laws.size(), 2u);
  EXPECT_EQ(laws[0].source, 1);
  EXPECT_EQ(laws[0].a, 30);
  EXPECT_EQ(laws[1].source, 4);
  EXPECT_EQ(laws[1].b, 40);
  EXPECT_TRUE(action->TakePendingLinkLaws().empty());

  ASSERT_NE(action->speaker_power_listener(), nullptr);
  action->speaker_power_listener()->UpdateSpeakerPower({1, 2, 3, 4, 5}, false);
  // The fourth and fifth values of the first update play no part: these three equal its first
  // three, so only one SpeakerPowerThermistor call is expected below.
  action->speaker_power_listener()->UpdateSpeakerPower({1, 2, 3}, false);  // unchanged
  laws = action->TakePendingLinkLaws();
  ASSERT_EQ(laws.size(), 3u);
  EXPECT_EQ(laws[0].source, 2);
  EXPECT_EQ(laws[2].source, 4);
  EXPECT_EQ(laws[2].a, 3);
  EXPECT_EQ(calls_, (std::vector<std::string>{"TemperatureThermistor", "SpeakerPowerThermistor"}));
}

TEST_F(CustomActionTest, ListenersFromProviderThreads) {
  auto action = Make(257, {"a"}, {"SpeakerPowerLinkLaw"});
  std::thread battery([&] {
    for (int i = 0; i < 100; ++i) {
      action->battery_listener()->OnThrottleSeverityChanged(
          static_cast<BatteryThrottleState>(i % 3));
    }
  });
  std::thread hinge([&] {
    for (int i = 0; i < 100; ++i) action->hinge_angle_listener()->OnSensorValueChanged(i * 2);
  });
  for (int i = 0; i < 100; ++i) {
    // The results are dropped, as they depend on how the threads interleave.
    action->GetData("speaker");
    action->TakePendingLinkLaws();
  }
  battery.join();
  hinge.join();
  // Fixed once both threads have joined: the last angle is 99 * 2 = 198, above 165.
  EXPECT_EQ(action->GetData("speaker")[3], static_cast<int32_t>(FoldedType::kOpen));
}

TEST(ThirdPartyEffectVorlTest, DurationsPerVolumeRange) {
  struct Row {
    float volume;
    int index;
  };
  // The index runs from 0 to 9 in steps of 0.1, with 1.0 counted in the last range. Volumes below
  // 0 or above 1 give -1.
  const Row rows[] = {{1.0f, 9}, {0.95f, 9}, {0.1f, 1}, {0.0999f, 0}, {-0.1f, -1}, {1.1f, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.volume);
    EXPECT_EQ(ThirdPartyEffectVORL::RangeIndex(row.volume), row.index);
  }

  // The lambda below captures now by reference, so adding to it moves the clock that vorl reads.
  auto now = std::chrono::steady_clock::time_point{};
  ThirdPartyEffectVORL vorl([&] { return now; });
  vorl.UpdateTuningConfig(InstanceId::kLoudspeaker, 0.25f, false);
  now += std::chrono::milliseconds(300);
  vorl.UpdateTuningConfig(InstanceId::kLoudspeaker, 0.5f, true);    // bypassed: untouched
  // Still range 2, so its time runs on: 300 + 200 = 500 ms by the change to 0.9.
  vorl.UpdateTuningConfig(InstanceId::kLoudspeaker, 0.28f, false);  // same range
  now += std::chrono::milliseconds(200);
  vorl.UpdateTuningConfig(InstanceId::kLoudspeaker, 0.9f, false);
  now += std::chrono::milliseconds(100);
  // Ends the running range, which adds the last 100 ms to range 9.
  vorl.ResetTuningConfig(InstanceId::kLoudspeaker);
  vorl.ResetTuningConfig(InstanceId::kUsb);  // unknown: nothing
  ASSERT_EQ(vorl.records().size(), 1u);
  EXPECT_EQ(vorl.records()[0].ToString(),
            "instance id = Speaker, active_ms_in_vol_range = {0,0,500,0,0,0,0,0,0,100,}");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves
