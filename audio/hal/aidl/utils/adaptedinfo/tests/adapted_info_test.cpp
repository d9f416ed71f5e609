/*
 * Drives the providers through the shared device conditions and checks what reaches the registered
 * listeners. Each listener doubles as a recorder: the provider's thread adds values, and the test
 * thread blocks until enough have arrived or a timeout passes. Values that must be ignored are
 * sent before one that must arrive, so a wrong delivery shows up ahead of the expected value. The
 * rest covers the dump text, the error codes of the sensor wrapper and the notification of a
 * repeated thread.
 */
#include "audio/hal/aidl/utils/adaptedinfo/adapted_info.h"

#include <gtest/gtest.h>

#include <errno.h>

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::adaptedinfo {
namespace {

using platform::sim::DeviceConditions;

// Records values delivered on the provider's thread.
template <typename T>
class Recorder {
 public:
  // The value and its thread id are stored under one lock, so index i means the same delivery in
  // both vectors.
  void Add(T value) {
    std::lock_guard lock(mutex_);
    values_.push_back(value);
    threads_.push_back(std::this_thread::get_id());
    cv_.notify_all();
  }
  // Returns a copy of all values so far, which can be more than n, or fewer once five seconds have
  // passed. A missing delivery therefore fails the comparison in the test and does not hang it.
  std::vector<T> WaitFor(size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return values_.size() >= n; });
    return values_;
  }
  // Throws when delivery i has not been recorded, so call it after WaitFor(i + 1) has returned
  // that many values.
  std::thread::id thread(size_t i) {
    std::lock_guard lock(mutex_);
    return threads_.at(i);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<T> values_;
  std::vector<std::thread::id> threads_;
};

class Mitigation : public BatteryMitigationListener, public Recorder<AudioBatteryMitigation> {
  void OnBatteryMitigationStateChanged(AudioBatteryMitigation level) override { Add(level); }
};

class Dock : public BatteryInfoListener, public Recorder<bool> {
  void OnDockChargerConnected(bool docked) override { Add(docked); }
};

class Skin : public ThermalInfoListener, public Recorder<int> {
 public:
  Skin() : ThermalInfoListener("SKIN", "skin_therm") {}
  void OnThrottlingSeverityChanged(int severity) override { Add(severity); }
};

class Hinge : public SensorValueListener, public Recorder<int> {
  void OnSensorValueChanged(int angle) override { Add(angle); }
};

TEST(AdaptedInfoTest, BatteryListenersHearChangesOnTheProvidersThread) {
  platform::testing::TempRoot root;
  // Listeners outlive the providers, whose threads may still call them.
  Mitigation mitigation;
  Dock dock;
  BatteryInfo battery;
  ASSERT_TRUE(battery.RegisterBatteryMitigationListener(&mitigation));
  // Registering the same listener twice is refused, so one change is not delivered to it twice.
  EXPECT_FALSE(battery.RegisterBatteryMitigationListener(&mitigation));
  ASSERT_TRUE(battery.RegisterListener(&dock));
  DeviceConditions::Get().SetBatteryMitigation(3);
  DeviceConditions::Get().SetBatteryMitigation(9);  // not a level: dropped
  // Sent after the 9 because deliveries keep their order: had 9 been passed on, it would stand
  // second in the recorded values, where DISABLED is expected.
  DeviceConditions::Get().SetBatteryMitigation(5);
  DeviceConditions::Get().SetDockCharger(true);
  EXPECT_EQ(mitigation.WaitFor(2),
            (std::vector{AudioBatteryMitigation::MEDIUM, AudioBatteryMitigation::DISABLED}));
  EXPECT_EQ(dock.WaitFor(1), std::vector<bool>{true});
  EXPECT_NE(mitigation.thread(0), std::this_thread::get_id());
}

TEST(AdaptedInfoTest, ThermalListenersHearTheirThermistorOnly) {
  platform::testing::TempRoot root;
  Skin skin;
  ThermalInfo thermal;
  ASSERT_TRUE(thermal.RegisterListener(&skin));
  // Same type but another name, so it must not match. If it did, 4 would be recorded ahead of the
  // 2.
  DeviceConditions::Get().SetThermalSeverity("SKIN", "battery_therm", 4);
  DeviceConditions::Get().SetThermalSeverity("SKIN", "skin_therm", 2);
  EXPECT_EQ(skin.WaitFor(1), std::vector<int>{2});

  EXPECT_EQ(thermal.GetThrottlingSeverityThreshold("SEVERE"), 3);
  EXPECT_EQ(thermal.GetThrottlingSeverityThreshold("5"), 5);
  EXPECT_EQ(thermal.GetThrottlingSeverityThreshold("HOT"), -1);
  // A severity has been set for this thermistor but no temperature, and only a temperature counts
  // as data here. The result is nullopt, not an empty vector.
  EXPECT_EQ(thermal.GetThermistors({"skin_therm"}), std::nullopt);
  DeviceConditions::Get().SetTemperature("skin_therm", 41.5f);
  // A name without data is left out of the result and does not appear with a zero value.
  auto thermistors = thermal.GetThermistors({"skin_therm", "absent"});
  ASSERT_TRUE(thermistors.has_value());
  ASSERT_EQ(thermistors->size(), 1u);
  EXPECT_EQ((*thermistors)[0].name, "skin_therm");
  EXPECT_FLOAT_EQ((*thermistors)[0].value, 41.5f);
}

TEST(AdaptedInfoTest, SensorClientsHearTheirSensorType) {
  platform::testing::TempRoot root;
  Hinge hinge;
  SensorInfo sensors;
  ASSERT_TRUE(sensors.RegisterCallback(AudioSensorType::HINGE_ANGLE, {&hinge, "hinge"}));
  EXPECT_FALSE(sensors.RegisterCallback(AudioSensorType::HINGE_ANGLE, {nullptr, "none"}));
  // The client is registered for the hinge type, so this 1 must not come before the 90.
  DeviceConditions::Get().SetSensorValue(static_cast<int>(AudioSensorType::PROXIMITY), 1);
  DeviceConditions::Get().SetSensorValue(static_cast<int>(AudioSensorType::HINGE_ANGLE), 90);
  EXPECT_EQ(hinge.WaitFor(1), std::vector<int>{90});
  EXPECT_TRUE(sensors.UnregisterCallback(&hinge));
}

TEST(AdaptedInfoTest, ProvidersAreDumpableAndSensorsServeTheWrapper) {
  platform::testing::TempRoot root;
  Dock dock;
  Skin skin;
  Hinge proximity;
  BatteryInfo battery;
  ThermalInfo thermal;
  SensorInfo sensors;
  ASSERT_TRUE(battery.RegisterListener(&dock));
  ASSERT_TRUE(thermal.RegisterListener(&skin));
  SensorWrapper& wrapper = sensors;
  EXPECT_EQ(wrapper.RegisterListener(AudioSensorType::PROXIMITY, &proximity), 0);
  EXPECT_EQ(wrapper.RegisterListener(AudioSensorType::PROXIMITY, &proximity), -EINVAL);
  EXPECT_EQ(wrapper.RegisterListener(AudioSensorType::PROXIMITY, nullptr), -EINVAL);
  // Duplicates are judged per sensor type, so a listener already registered for PROXIMITY is
  // accepted for HINGE_ANGLE.
  ASSERT_TRUE(sensors.RegisterCallback(AudioSensorType::HINGE_ANGLE, {&proximity, "hinge"}));

  DeviceConditions::Get().SetBatteryLevel(42);
  DeviceConditions::Get().SetDockCharger(true);
  DeviceConditions::Get().SetThermalSeverity("SKIN", "skin_therm", 2);
  DeviceConditions::Get().SetSensorValue(static_cast<int>(AudioSensorType::PROXIMITY), 0);
  // Waits for the delivery before dumping. A first value of 0 is reported like any other.
  EXPECT_EQ(proximity.WaitFor(1), std::vector<int>{0});

  std::stringbuf out;
  const dumpsys::DumpsysInfo info{&out, 0, {}};
  const std::vector<dumpsys::Dumpable*> dumpables = {&battery, &sensors, &thermal};
  for (dumpsys::Dumpable* dumpable : dumpables) dumpable->Dump(info);
  const std::string text = out.str();
  // Values not set in this test print as unknown. The client registered through the wrapper has no
  // name and prints as (unnamed), and clients appear in registration order, type 2 before type 1.
  for (const char* expected :
       {"Battery info:\n  Level: 42, charging: unknown, power save: unknown, dock charger: true\n"
        "  Mitigation level: unknown\n  Listeners: 1, mitigation listeners: 0\n",
        "Sensor info:\n  Client of sensor type 2: (unnamed)\n  Client of sensor type 1: hinge\n"
        "  Sensor type 2 value 0\n",
        "Thermal info:\n  Listeners: 1\n  Thermistor SKIN/skin_therm: severity 2\n"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin:\n" << text;
  }
  std::stringbuf filtered;
  // The filter entry is not a prefix of this provider's section name, so nothing may be written.
  thermal.Dump(dumpsys::DumpsysInfo{&filtered, 0, {"AUtl::BatteryInfo"}});
  EXPECT_EQ(filtered.str(), "");

  // One call removes the listener from both sensor types, which is why the next call finds
  // nothing.
  EXPECT_EQ(wrapper.UnregisterListener(&proximity), 0);
  EXPECT_EQ(wrapper.UnregisterListener(&proximity), -ENOENT);
}

class Counter : public RepeatedThread {
 public:
  Counter() : RepeatedThread(0, 0, "baacl_callback") {}
  // The thread must end here, because runs is destroyed before the base destructor executes and a
  // late action would use it.
  ~Counter() override { Stop(); }
  Recorder<int> runs;

 protected:
  void ClientAction() override { runs.Add(1); }
};

TEST(AdaptedInfoTest, RepeatedThreadRunsOncePerNotify) {
  Counter counter;
  counter.Notify();
  // Waits for the first run before notifying again. Two notifications in a row could merge into
  // one run, and the second count would never be reached.
  EXPECT_EQ(counter.runs.WaitFor(1).size(), 1u);
  counter.Notify();
  EXPECT_EQ(counter.runs.WaitFor(2).size(), 2u);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::utils::adaptedinfo
