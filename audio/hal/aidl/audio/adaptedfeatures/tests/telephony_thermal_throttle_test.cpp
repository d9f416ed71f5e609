/*
 * Checks that a phone call is throttled only while it plays on the plain speaker and severity is
 * high enough, and that a finished throttling stretch leaves one record. One test sends severity
 * through the simulated thermal service and has to wait for the listener. The other calls the
 * throttle directly and can check results at once.
 */
#include "audio/hal/aidl/audio/adaptedfeatures/telephony_thermal_throttle.h"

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

class FakeTelephonyTuner : public TelephonyThermalThrottleListener {
 public:
  void OnThermalThrottleStateChanged(bool throttled) override { states.Add(throttled); }
  Recorder<bool> states;
};

class TelephonyThermalThrottleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    throttle_.SetAdaptedInfoRecorder(std::make_unique<AdaptedInfoRecorder>(
        metric::AdaptedInfoAtom::kTelephonyThermalThrottle, &metric_, clock_.AsClock()));
    // Registered twice on purpose: the first test expects a single notification per change.
    throttle_.RegisterListener(&tuner_);
    throttle_.RegisterListener(&tuner_);
    thermal_.RegisterListener(&throttle_);
  }
  // `throttle_` is destroyed before `thermal_`, so it has to be unregistered while both still
  // exist.
  void TearDown() override { thermal_.UnregisterListener(&throttle_); }
  void Severity(int severity) {
    platform::sim::DeviceConditions::Get().SetThermalSeverity("skin", "VIRTUAL-SKIN", severity);
  }

  platform::testing::TempRoot root_;
  platform::sim::SimVorlDevice vorl_;
  metric::AudioMetric metric_;
  utils::testing::FakeSteadyClock clock_;
  utils::adaptedinfo::ThermalInfo thermal_;
  FakeTelephonyTuner tuner_;
  // Declared last and so destroyed first, while the recorder's metric and clock and the registered
  // tuner are still alive.
  TelephonyThermalThrottle throttle_{{.type = "skin", .name = "VIRTUAL-SKIN"}};
};

TEST_F(TelephonyThermalThrottleTest, ACallOnTheSpeakerThrottlesFromEmergency) {
  ChangeRoutes(throttle_, {{"voip-playback", "speaker"}});
  // Severity 4 stays below the limit and sends nothing, so the first state recorded is the `true`
  // caused by 5.
  Severity(4);
  Severity(5);
  ASSERT_TRUE(tuner_.states.WaitForCount(1));
  EXPECT_EQ(tuner_.states.values(), std::vector<bool>{true});  // registered once
  Severity(4);
  ASSERT_TRUE(tuner_.states.WaitForCount(2));
  EXPECT_EQ(tuner_.states.values().back(), false);
}

TEST_F(TelephonyThermalThrottleTest, MovingTheDownlinkToTheSpeakerAndBackWritesOneRecord) {
  throttle_.OnThrottlingSeverityChanged(6);
  ChangeRoutes(throttle_, {{"voice-call-downlink", "speaker-earpiece"}});
  // Unlike in the playback strategy, `speaker-safe` does not count as the speaker here, so even
  // severity 6 starts no throttling and writes no record.
  ChangeRoutes(throttle_, {{"voice-call-downlink", "speaker-safe"}},
               {{"voice-call-downlink", "speaker-earpiece"}});
  EXPECT_TRUE(vorl_.Units().empty());
  ChangeRoutes(throttle_, {{"voice-call-downlink", "speaker"}},
               {{"voice-call-downlink", "speaker-safe"}});
  throttle_.OnThrottlingSeverityChanged(6);  // unchanged: nothing
  clock_.Advance(3s);
  // Leaving the speaker ends the throttling and writes the record, whose last checked value is the
  // 3 s spent there, in milliseconds.
  ChangeRoutes(throttle_, {{"voice-call-downlink", "speaker-earpiece"}},
               {{"voice-call-downlink", "speaker"}});
  const auto units = vorl_.Units();
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].op_code, 23u);
  EXPECT_EQ(units[0].data[0], 3);
  EXPECT_EQ(units[0].data[1], 1);
  EXPECT_EQ(units[0].data[2], 3000);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
