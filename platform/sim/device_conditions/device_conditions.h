#pragma once

#include <android-base/thread_annotations.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Battery, thermal and sensor readings of the simulated device. Tests set
// them; observers (the adapted-information providers) hear every change
// synchronously on the setter's thread. One instance per path root;
// thread-safe. Observers must not add or remove observers from a callback.
namespace platform::sim {

class DeviceConditions {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void OnBatteryLevelChanged(int /*percent*/) {}
    virtual void OnChargingChanged(bool /*charging*/) {}
    virtual void OnPowerSaveModeChanged(bool /*enabled*/) {}
    virtual void OnDockChargerChanged(bool /*docked*/) {}
    virtual void OnBatteryMitigationChanged(int /*level*/) {}
    virtual void OnThermalSeverityChanged(const std::string& /*type*/, const std::string& /*name*/,
                                          int /*severity*/) {}
    virtual void OnSensorValueChanged(int /*sensor_type*/, int /*value*/) {}
  };

  static DeviceConditions& Get();

  void AddObserver(Observer* observer);
  // Waits for a notification in progress to end.
  void RemoveObserver(Observer* observer);

  void SetBatteryLevel(int percent);
  void SetCharging(bool charging);
  void SetPowerSaveMode(bool enabled);
  void SetDockCharger(bool docked);
  void SetBatteryMitigation(int level);
  void SetThermalSeverity(const std::string& type, const std::string& name, int severity);
  void SetTemperature(const std::string& name, float celsius);
  void SetSensorValue(int sensor_type, int value);

  std::optional<float> Temperature(const std::string& name) const;
  std::optional<int> ThermalSeverity(const std::string& name) const;

 private:
  template <typename F>
  void Notify(F&& call);

  mutable std::mutex mutex_;
  std::map<std::string, float> temperatures_ GUARDED_BY(mutex_);
  std::map<std::string, int> severities_ GUARDED_BY(mutex_);
  std::mutex notify_mutex_;  // held while observers are called
  std::vector<Observer*> observers_ GUARDED_BY(notify_mutex_);
};

}  // namespace platform::sim
