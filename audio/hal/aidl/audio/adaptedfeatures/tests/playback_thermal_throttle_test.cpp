/*
 * Checks when the playback throttles poll, wait for the client or stay idle, and what they
 * deliver. The first test asks the two strategies directly. The later ones drive whole throttles,
 * with media routes, screen state and thermal severity going in and speaker powers or temperatures
 * coming out at a fake client. A manual waiter and a fake clock stand in for real time, so each
 * test waits for a delivery before it moves the clock or ends the next poll.
 */
#include "audio/hal/aidl/audio/adaptedfeatures/playback_thermal_throttle.h"

#include <gtest/gtest.h>

#include <thread>

#include "audio/hal/aidl/audio/adaptedfeatures/testing/route_events.h"
#include "audio/hal/aidl/audio/metric/testing/metric_fixture.h"
#include "audio/hal/aidl/audio/metric/testing/vendor_atom_values.h"
#include "audio/hal/aidl/utils/timer/testing/fake_clock.h"
#include "platform/logcapture/log_capture.h"
#include "platform/sim/device_conditions/device_conditions.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {
namespace {

using namespace std::chrono_literals;
using testing::ChangeRoutes;
using testing::Recorder;
using utils::adaptedinfo::Thermistor;

TEST(ThermalThrottleStrategyTest, DecisionsFollowSpeakerSeverityScreenAndOffload) {
  TemperatureThrottleStrategy strategy(3);
  strategy.set_severity(3);
  strategy.set_screen_on(true);
  // Severity 3 reaches the limit of 3 given to the constructor, the screen is on and media plays
  // on a speaker, which together give polling.
  strategy.UpdateActivePlaybackDevice({.removed = {}, .added = {{"deep-buffer-playback", "speaker-safe"}}});
  EXPECT_EQ(strategy.GetUpdateMethod(), UpdateMethod::kPolling);
  // The deep-buffer route is not removed, so two media routes are active from here on.
  strategy.UpdateActivePlaybackDevice(
      {.removed = {}, .added = {{"compress-offload-playback", "speaker-safe"}}});
  strategy.set_screen_on(false);
  EXPECT_EQ(strategy.GetUpdateMethod(), UpdateMethod::kCalledByClient);
  strategy.set_severity(2);
  // Reading the method also moves the strategy on. The first call after severity falls from 3 to 2
  // returns kOnce and the second kIdle, so an extra call between these lines would break the test.
  EXPECT_EQ(strategy.GetUpdateMethod(), UpdateMethod::kOnce);
  EXPECT_EQ(strategy.GetUpdateMethod(), UpdateMethod::kIdle);

  // This strategy is given neither severity nor screen state, so the answers below follow from its
  // routes and its initial state.
  SpeakerPowerThrottleStrategy power;
  power.UpdateActivePlaybackDevice({.removed = {}, .added = {{"compress-offload-playback", "speaker"}}});
  EXPECT_EQ(power.GetUpdateMethod(), UpdateMethod::kCalledByClient);
  // Another media route starting does not end offload while it plays.
  power.UpdateActivePlaybackDevice({.removed = {}, .added = {{"deep-buffer-playback", "usb-headset"}}});
  EXPECT_TRUE(power.offload_active());
  EXPECT_EQ(power.GetUpdateMethod(), UpdateMethod::kCalledByClient);
  power.UpdateActivePlaybackDevice(
      {.removed = {{"compress-offload-playback", "speaker"}}, .added = {{"deep-buffer-playback", "speaker"}}});
  EXPECT_FALSE(power.offload_active());
  EXPECT_EQ(power.GetUpdateMethod(), UpdateMethod::kPolling);
  // The speaker left with its offload route and came back with the deep-buffer route, so it now
  // stands behind the headset that was added in between.
  EXPECT_EQ(power.active_devices(), (std::vector<std::string>{"usb-headset", "speaker"}));
}

// Acts as both ends of the throttle, the source of the readings and the receiver of the
// deliveries, so a test can compare what went in with what came out.
class FakeSpeakerPower : public SpeakerPowerSource, public SpeakerPowerControl {
 public:
  std::vector<float> GetSpeakerPower() override {
    std::lock_guard lock(mutex);
    return reading;
  }
  // The flag is kept beside the powers because it separates polled deliveries (false) from those a
  // client asked for (true).
  void UpdateSpeakerPower(const std::vector<float>& powers, bool requested) override {
    deliveries.Add({powers, requested});
  }
  // Guards `reading`, which a test may replace while the throttle is polling; `deliveries` is used
  // without it.
  std::mutex mutex;
  std::vector<float> reading;
  Recorder<std::pair<std::vector<float>, bool>> deliveries;
};

// The clock and the waiter are fixture members, so they outlive the throttles that the test bodies
// create as locals and that use them.
class PlaybackThermalThrottleTest : public metric::testing::MetricSinksTest {
 protected:
  utils::testing::FakeSteadyClock clock_;
  testing::ManualWaiter polling_waiter_;
};

TEST_F(PlaybackThermalThrottleTest, SpeakerPowerPollsWhileMediaPlaysAndReportsPerSpeaker) {
  metric::AudioMetric::Options options;
  options.statsd_waiter = waiter_.AsWaiter();
  metric::AudioMetric metric(std::move(options));
  FakeSpeakerPower speaker;
  PlaybackThermalThrottleBySpeakerPower throttle(500, clock_.AsClock(), polling_waiter_.AsWaiter());
  ASSERT_TRUE(throttle.Initialize());
  throttle.SetSpeakerPowerSource(&speaker);
  throttle.SetAudioMetric(&metric);
  EXPECT_TRUE(throttle.RegisterSpeakerPowerControl(&speaker));
  // Null is refused and the earlier registration stays in force, since the deliveries below still
  // reach `speaker`.
  EXPECT_FALSE(throttle.RegisterSpeakerPowerControl(nullptr));
  // Only the second amplifier has power: its accumulator is made at index 1.
  speaker.reading = {0.0f, 2.0f};
  // The second argument lists the routes that start; the third, used further down, lists those
  // that end.
  ChangeRoutes(throttle, {{"deep-buffer-playback", "speaker"}});
  EXPECT_EQ(throttle.current_method(), UpdateMethod::kPolling);
  // The first reading must be taken before the clock moves, so that the 2000 ms lie between the
  // two readings.
  ASSERT_TRUE(speaker.deliveries.WaitForCount(1));
  clock_.Advance(2000ms);
  {
    std::lock_guard lock(speaker.mutex);
    speaker.reading = {0.0f, 4.0f};
  }
  // Ends the current wait and so lets the next poll run; the new reading has to be in place by
  // then.
  polling_waiter_.Expire();
  ASSERT_TRUE(speaker.deliveries.WaitForCount(2));
  EXPECT_EQ(speaker.deliveries.values().back(),
            (std::pair<std::vector<float>, bool>{{0.0f, 4.0f}, false}));
  ChangeRoutes(throttle, {}, {{"deep-buffer-playback", "speaker"}});
  EXPECT_EQ(throttle.current_method(), UpdateMethod::kIdle);
  ASSERT_TRUE(WaitForAtoms(1));
  // One atom covers the whole stretch of play. Its f0 and f4 match the 0.0 and 4.0 of the second
  // reading, while the 2.0 of the first does not appear.
  EXPECT_EQ(metric::testing::AtomTexts(stats_->Atoms()),
            std::vector<std::string>{"105087: [f0 f4] [1 2]"});
}

class FakeTemperatures : public TemperatureControl {
 public:
  void UpdateTemperatures(const std::vector<Thermistor>& values) override {
    periodic.Add(Names(values));
  }
  void UpdateRequestedTemperatures(const std::vector<Thermistor>& values) override {
    requested.Add(Names(values));
  }
  // The cast drops any fraction, so 43.9 would read 43, and a blank follows every entry, which is
  // why the expected strings end in one.
  static std::string Names(const std::vector<Thermistor>& values) {
    std::string text;
    for (const auto& value : values) text += value.name + "=" + std::to_string(int(value.value)) + " ";
    return text;
  }
  Recorder<std::string> periodic;
  Recorder<std::string> requested;
};

TEST_F(PlaybackThermalThrottleTest, TemperaturesFlowWhileSevereAndTheRecordCountsIt) {
  auto& conditions = platform::sim::DeviceConditions::Get();
  conditions.SetTemperature("spk_l", 41);
  conditions.SetTemperature("spk_r", 43);
  metric::AudioMetric metric;
  utils::adaptedinfo::ThermalInfo thermal;
  // MODERATE is thermal severity 2, so the helper below expects polling at 2 and its end at 1.
  PlaybackThermalThrottleByTemperature throttle(
      &thermal,
      {.thermistor_name = "VIRTUAL-SKIN-SPEAKER", .thermistor_type = "skin",
       .throttling_severity = "MODERATE", .poll_wait_ms = 1000},
      polling_waiter_.AsWaiter());
  ASSERT_TRUE(throttle.Initialize());
  throttle.SetAdaptedInfoRecorder(std::make_unique<AdaptedInfoRecorder>(
      metric::AdaptedInfoAtom::kMediaPlaybackThermalThrottle, &metric, clock_.AsClock()));
  FakeTemperatures client;
  EXPECT_EQ(throttle.RegisterClientThermalControl(&client, {"spk_l", "spk_r"}), 0);
  // A second registration of the same client fails even with other names, and the first list
  // stays: both thermistors are delivered below.
  EXPECT_EQ(throttle.RegisterClientThermalControl(&client, {"spk_l"}), -22);

  // The severity comes from the simulated thermal service.
  thermal.RegisterListener(&throttle);
  // The new severity may reach the throttle on another thread, so this looks up to 10000 times, 1
  // ms apart, before the expectation decides.
  auto severity = [&](int value, UpdateMethod expected) {
    conditions.SetThermalSeverity("skin", "VIRTUAL-SKIN-SPEAKER", value);
    for (int i = 0; i < 10000 && throttle.current_method() != expected; ++i) {
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(throttle.current_method(), expected);
  };
  // Screen and route are set first, which leaves severity as the last condition missing for
  // polling.
  throttle.OnScreenStateChanged(true);
  ChangeRoutes(throttle, {{"deep-buffer-playback", "speaker"}});
  severity(2, UpdateMethod::kPolling);
  ASSERT_TRUE(client.periodic.WaitForCount(1));
  EXPECT_EQ(client.periodic.values()[0], "spk_l=41 spk_r=43 ");  // first delivery: all
  conditions.SetTemperature("spk_r", 45);
  polling_waiter_.Expire();
  ASSERT_TRUE(client.periodic.WaitForCount(2));
  EXPECT_EQ(client.periodic.values()[1], "spk_r=45 ");  // then what changed

  // Time passes while throttling is still on; these 4 s become the 4000 in the record.
  clock_.Advance(4s);
  severity(1, UpdateMethod::kOnce);
  // `throttle` is declared after `thermal` and is destroyed first, so it must be taken off the
  // listener list before the test ends.
  thermal.UnregisterListener(&throttle);
  const auto units = vorl_.Units();
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].data[0], 2);
  EXPECT_EQ(units[0].data[1], 1);
  EXPECT_EQ(units[0].data[2], 4000);
}

TEST_F(PlaybackThermalThrottleTest, APollPeriodOfZeroPollsNever) {
  platform::testing::LogCapture logs;
  FakeSpeakerPower speaker;
  speaker.reading = {1.0f};
  {
    PlaybackThermalThrottleBySpeakerPower throttle(0);
    ASSERT_TRUE(throttle.Initialize());
    throttle.SetSpeakerPowerSource(&speaker);
    throttle.RegisterSpeakerPowerControl(&speaker);
    throttle.OnScreenStateChanged(false);
    ChangeRoutes(throttle, {{"compress-offload-playback", "speaker"}});
    EXPECT_EQ(throttle.current_method(), UpdateMethod::kCalledByClient);
    throttle.StartUpdatingTemperatures();
    // The request is answered within the call, as nothing waits here, and the single entry shows
    // that no poll added another.
    EXPECT_EQ(speaker.deliveries.values(),
              (std::vector<std::pair<std::vector<float>, bool>>{{{1.0f}, true}}));
  }
  EXPECT_TRUE(logs.Contains("ThreadLoopNo polling, existed"));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
