/*
 * Passes simulated readings from setters to observers and keeps temperatures and thermal
 * severities for later queries. Two locks split the work: mutex_ guards the stored maps, while
 * notify_mutex_ guards the observer list and stays held as callbacks run. The other readings are
 * not stored, so an observer added later does not hear earlier values.
 */
#include "platform/sim/device_conditions/device_conditions.h"

#include <algorithm>
#include <memory>

#include "platform/paths/path_resolver.h"

namespace platform::sim {

// The map and its mutex are never freed, so they stay usable during static destruction, and
// entries are never erased, so a returned reference stays valid. After the path root changes, the
// next call returns another instance.
DeviceConditions& DeviceConditions::Get() {
  static std::mutex* mutex = new std::mutex;
  static auto* instances = new std::map<std::string, std::unique_ptr<DeviceConditions>>;
  std::lock_guard lock(*mutex);
  auto& instance = (*instances)[PathRoot()];
  if (instance == nullptr) instance = std::make_unique<DeviceConditions>();
  return *instance;
}

void DeviceConditions::AddObserver(Observer* observer) {
  std::lock_guard lock(notify_mutex_);
  // Null and repeated pointers are dropped, so a registered observer is called once per change.
  if (observer != nullptr &&
      std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
    observers_.push_back(observer);
  }
}

void DeviceConditions::RemoveObserver(Observer* observer) {
  std::lock_guard lock(notify_mutex_);
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// Calls run in registration order with notify_mutex_ held. That mutex is not recursive, so a
// callback must not call a setter that notifies.
template <typename F>
void DeviceConditions::Notify(F&& call) {
  std::lock_guard lock(notify_mutex_);
  for (Observer* observer : observers_) call(observer);
}

void DeviceConditions::SetBatteryLevel(int percent) {
  Notify([&](Observer* o) { o->OnBatteryLevelChanged(percent); });
}

void DeviceConditions::SetCharging(bool charging) {
  Notify([&](Observer* o) { o->OnChargingChanged(charging); });
}

void DeviceConditions::SetPowerSaveMode(bool enabled) {
  Notify([&](Observer* o) { o->OnPowerSaveModeChanged(enabled); });
}

void DeviceConditions::SetDockCharger(bool docked) {
  Notify([&](Observer* o) { o->OnDockChargerChanged(docked); });
}

void DeviceConditions::SetBatteryMitigation(int level) {
  Notify([&](Observer* o) { o->OnBatteryMitigationChanged(level); });
}

void DeviceConditions::SetThermalSeverity(const std::string& type, const std::string& name,
                                          int severity) {
  {
    // mutex_ is released before the callbacks, so an observer can call ThermalSeverity() without
    // deadlock. The key is the name alone; the type goes just to observers.
    std::lock_guard lock(mutex_);
    severities_[name] = severity;
  }
  Notify([&](Observer* o) { o->OnThermalSeverityChanged(type, name, severity); });
}

// Stored for Temperature() to return; observers are not told.
void DeviceConditions::SetTemperature(const std::string& name, float celsius) {
  std::lock_guard lock(mutex_);
  temperatures_[name] = celsius;
}

void DeviceConditions::SetSensorValue(int sensor_type, int value) {
  Notify([&](Observer* o) { o->OnSensorValueChanged(sensor_type, value); });
}

std::optional<float> DeviceConditions::Temperature(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = temperatures_.find(name);
  if (it == temperatures_.end()) return std::nullopt;
  return it->second;
}

std::optional<int> DeviceConditions::ThermalSeverity(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = severities_.find(name);
  if (it == severities_.end()) return std::nullopt;
  return it->second;
}

}  // namespace platform::sim
