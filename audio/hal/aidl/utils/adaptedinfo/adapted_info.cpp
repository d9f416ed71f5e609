// Passes battery, thermal and sensor changes from the device conditions on to registered listeners
// and keeps the latest values for dumps. An incoming change is stored under state_mutex_, then a
// task posted to thread_ calls the listeners under mutex_, which also guards the listener lists.
// The two locks are not held together. Listeners thus run with mutex_ held and should return
// quickly. ThermalWrapper stands apart: it answers queries directly and has no listeners.
#define LOG_TAG "AUtl::AdaptedInfo"

#include "audio/hal/aidl/utils/adaptedinfo/adapted_info.h"

#include <android-base/logging.h>
#include <android-base/parseint.h>

#include <errno.h>

#include <algorithm>
#include <array>
#include <type_traits>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::adaptedinfo {
namespace {

// Refuses null and duplicates, so delivery code can call every entry without a check and no
// listener is called twice for one event.
template <typename T>
bool Add(std::vector<T*>& list, T* item) {
  if (item == nullptr || std::find(list.begin(), list.end(), item) != list.end()) return false;
  list.push_back(item);
  return true;
}

// A value that no event has set yet prints as "unknown". Booleans have their own branch because
// std::to_string would print them as 1 or 0.
template <typename T>
std::string Text(const std::optional<T>& value) {
  if (!value) return "unknown";
  if constexpr (std::is_same_v<T, bool>) {
    return *value ? "true" : "false";
  } else {
    return std::to_string(*value);
  }
}

// Erasing one match is enough, since Add keeps the entries unique.
template <typename T>
bool Remove(std::vector<T*>& list, T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- battery

BatteryInfo::BatteryInfo() : conditions_(platform::sim::DeviceConditions::Get()) {
  // Done in the constructor body, when the members are already built, because a change may arrive
  // as soon as the observer is added.
  conditions_.AddObserver(this);
}

BatteryInfo::~BatteryInfo() {
  // The observer goes first so that no new change can post work while the thread is being stopped.
  // The thread is stopped here, before the members its tasks use are destroyed.
  conditions_.RemoveObserver(this);
  thread_.Stop();
}

bool BatteryInfo::RegisterListener(BatteryInfoListener* listener) {
  std::lock_guard lock(mutex_);
  return Add(listeners_, listener);
}

// Delivery holds the same mutex, so this waits for a running delivery to end. After it returns,
// the listener is no longer called from this list.
bool BatteryInfo::UnregisterListener(BatteryInfoListener* listener) {
  std::lock_guard lock(mutex_);
  return Remove(listeners_, listener);
}

bool BatteryInfo::RegisterBatteryMitigationListener(BatteryMitigationListener* listener) {
  std::lock_guard lock(mutex_);
  return Add(mitigation_listeners_, listener);
}

bool BatteryInfo::UnregisterBatteryMitigationListener(BatteryMitigationListener* listener) {
  std::lock_guard lock(mutex_);
  return Remove(mitigation_listeners_, listener);
}

// Copies the callable into the task, so it must not refer to locals of the caller. The list is
// read when the task runs, not when the change arrived: a listener added in between still gets the
// event, and one removed in between does not.
template <typename F>
void BatteryInfo::Deliver(F call) {
  thread_.Post([this, call] {
    std::lock_guard lock(mutex_);
    for (BatteryInfoListener* listener : listeners_) call(listener);
  });
}

// Copies counts and values under their locks and prints afterwards, so slow output holds up
// neither deliveries nor incoming changes.
void BatteryInfo::Dump(const dumpsys::DumpsysInfo& info) {
  size_t listeners = 0;
  size_t mitigation_listeners = 0;
  {
    std::lock_guard lock(mutex_);
    listeners = listeners_.size();
    mitigation_listeners = mitigation_listeners_.size();
  }
  std::string level, charging, power_save, docked, mitigation;
  {
    std::lock_guard lock(state_mutex_);
    level = Text(level_);
    charging = Text(charging_);
    power_save = Text(power_save_);
    docked = Text(docked_);
    mitigation = Text(mitigation_);
  }
  constexpr char kTag[] = "AUtl::BatteryInfo";
  const dumpsys::DumpsysInfo inner = info.Deeper();
  dumpsys::Dumpsys(info, kTag) << "Battery info:";
  dumpsys::Dumpsys(inner, kTag) << "Level: " << level << ", charging: " << charging
                                << ", power save: " << power_save << ", dock charger: " << docked;
  dumpsys::Dumpsys(inner, kTag) << "Mitigation level: " << mitigation;
  dumpsys::Dumpsys(inner, kTag) << "Listeners: " << listeners
                                << ", mitigation listeners: " << mitigation_listeners;
}

void BatteryInfo::OnBatteryLevelChanged(int percent) {
  {
    std::lock_guard lock(state_mutex_);
    level_ = percent;
  }
  Deliver([percent](BatteryInfoListener* l) { l->OnBatteryLevelChanged(percent); });
}

void BatteryInfo::OnChargingChanged(bool charging) {
  {
    std::lock_guard lock(state_mutex_);
    charging_ = charging;
  }
  Deliver([charging](BatteryInfoListener* l) { l->OnChargingStateChanged(charging); });
}

void BatteryInfo::OnPowerSaveModeChanged(bool enabled) {
  {
    std::lock_guard lock(state_mutex_);
    power_save_ = enabled;
  }
  Deliver([enabled](BatteryInfoListener* l) { l->OnPowerSaveModeChanged(enabled); });
}

void BatteryInfo::OnDockChargerChanged(bool docked) {
  {
    std::lock_guard lock(state_mutex_);
    docked_ = docked;
  }
  Deliver([docked](BatteryInfoListener* l) { l->OnDockChargerConnected(docked); });
}

void BatteryInfo::OnBatteryMitigationChanged(int level) {
  // Checked before storing, so the cast to the enum below stays within its range and the dump
  // keeps showing the last valid level.
  if (level < static_cast<int>(AudioBatteryMitigation::START) ||
      level > static_cast<int>(AudioBatteryMitigation::DISABLED)) {
    LOG(WARNING) << __func__ << ": ignored level " << level;
    return;
  }
  {
    std::lock_guard lock(state_mutex_);
    mitigation_ = level;
  }
  // Posts its own task because Deliver serves listeners_, while these listeners are in a separate
  // list.
  thread_.Post([this, level] {
    std::lock_guard lock(mutex_);
    for (BatteryMitigationListener* listener : mitigation_listeners_) {
      listener->OnBatteryMitigationStateChanged(static_cast<AudioBatteryMitigation>(level));
    }
  });
}

// ---------------------------------------------------------------- thermal

int ThermalWrapper::GetThrottlingSeverityThreshold(const std::string& setting) const {
  // The position in the array is the severity, so the order must not change: "SEVERE" gives 3. The
  // match is case-sensitive.
  static constexpr std::array<const char*, 7> kNames = {
      "NONE", "LIGHT", "MODERATE", "SEVERE", "CRITICAL", "EMERGENCY", "SHUTDOWN"};
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (setting == kNames[i]) return static_cast<int>(i);
  }
  int value = -1;
  // Digits from 0 to 6 are accepted too, so "3" means the same as "SEVERE". "7" or an unknown word
  // ends in -1.
  if (android::base::ParseInt(setting, &value, 0, 6)) return value;
  LOG(WARNING) << __func__ << ": unknown severity " << setting;
  return -1;
}

// Names without a current temperature are skipped and the rest keep their order. If none has a
// reading, or names is empty, the result is nullopt, so a returned vector has at least one
// element.
std::optional<std::vector<Thermistor>> ThermalWrapper::GetThermistors(
    const std::vector<std::string>& names) const {
  std::vector<Thermistor> thermistors;
  for (const auto& name : names) {
    if (auto value = conditions_.Temperature(name)) {
      thermistors.push_back({name, *value});
    }
  }
  if (thermistors.empty()) return std::nullopt;
  return thermistors;
}

ThermalInfo::ThermalInfo() { conditions_.AddObserver(this); }

ThermalInfo::~ThermalInfo() {
  conditions_.RemoveObserver(this);
  thread_.Stop();
}

bool ThermalInfo::RegisterListener(ThermalInfoListener* listener) {
  std::lock_guard lock(mutex_);
  return Add(listeners_, listener);
}

bool ThermalInfo::UnregisterListener(ThermalInfoListener* listener) {
  std::lock_guard lock(mutex_);
  return Remove(listeners_, listener);
}

void ThermalInfo::Dump(const dumpsys::DumpsysInfo& info) {
  size_t listeners = 0;
  {
    std::lock_guard lock(mutex_);
    listeners = listeners_.size();
  }
  // Works on a copy of the map, so severities can be updated while the lines are printed.
  std::map<std::pair<std::string, std::string>, int> severities;
  {
    std::lock_guard lock(state_mutex_);
    severities = severities_;
  }
  constexpr char kTag[] = "AUtl::ThermalInfo";
  const dumpsys::DumpsysInfo inner = info.Deeper();
  dumpsys::Dumpsys(info, kTag) << "Thermal info:";
  dumpsys::Dumpsys(inner, kTag) << "Listeners: " << listeners;
  for (const auto& [thermistor, severity] : severities) {
    dumpsys::Dumpsys(inner, kTag) << "Thermistor " << thermistor.first << "/" << thermistor.second
                                  << ": severity " << severity;
  }
}

void ThermalInfo::OnThermalSeverityChanged(const std::string& type, const std::string& name,
                                           int severity) {
  {
    std::lock_guard lock(state_mutex_);
    // Keyed by type and name together, so equal names under different types keep separate entries.
    // A new severity replaces the old one.
    severities_[{type, name}] = severity;
  }
  // type and name are references that may be gone when the task runs, so the lambda captures
  // copies of the strings.
  thread_.Post([this, type, name, severity] {
    std::lock_guard lock(mutex_);
    for (ThermalInfoListener* listener : listeners_) {
      if (listener->thermistor_name() != name) continue;
      // An empty type in the listener matches every type, while the name must always be equal. A
      // listener with a type set hears only that exact pair.
      if (!listener->thermistor_type().empty() && listener->thermistor_type() != type) continue;
      listener->OnThrottlingSeverityChanged(severity);
    }
  });
}

// ---------------------------------------------------------------- sensors

SensorInfo::SensorInfo() : conditions_(platform::sim::DeviceConditions::Get()) {
  conditions_.AddObserver(this);
}

SensorInfo::~SensorInfo() {
  conditions_.RemoveObserver(this);
  thread_.Stop();
}

// The same listener may register for several sensor types, but only once for each. The client name
// is not part of the comparison, so registering again under another name returns false.
bool SensorInfo::RegisterCallback(AudioSensorType type, ClientInfo client) {
  std::lock_guard lock(mutex_);
  if (client.listener == nullptr) return false;
  for (const auto& [known_type, known] : clients_) {
    if (known_type == type && known.listener == client.listener) return false;
  }
  clients_.emplace_back(type, std::move(client));
  return true;
}

// Drops the listener from every sensor type it was registered for, and returns false if it had
// none.
bool SensorInfo::UnregisterCallback(SensorValueListener* listener) {
  std::lock_guard lock(mutex_);
  auto end = std::remove_if(clients_.begin(), clients_.end(),
                            [listener](const auto& c) { return c.second.listener == listener; });
  bool removed = end != clients_.end();
  clients_.erase(end, clients_.end());
  return removed;
}

// Registers without a client name, which the dump shows as "(unnamed)". A null listener or a
// repeated pair gives -EINVAL.
int SensorInfo::RegisterListener(AudioSensorType type, SensorValueListener* listener) {
  return RegisterCallback(type, {listener, ""}) ? 0 : -EINVAL;
}

int SensorInfo::UnregisterListener(SensorValueListener* listener) {
  return UnregisterCallback(listener) ? 0 : -ENOENT;
}

void SensorInfo::Dump(const dumpsys::DumpsysInfo& info) {
  std::vector<std::pair<int, std::string>> clients;
  {
    std::lock_guard lock(mutex_);
    // Copies the names as well as the types, since a client may unregister once the lock is
    // released.
    for (const auto& [type, client] : clients_) {
      clients.emplace_back(static_cast<int>(type), client.name);
    }
  }
  std::map<int, int> values;
  {
    std::lock_guard lock(state_mutex_);
    values = values_;
  }
  constexpr char kTag[] = "AUtl::SensorInfo";
  const dumpsys::DumpsysInfo inner = info.Deeper();
  dumpsys::Dumpsys(info, kTag) << "Sensor info:";
  for (const auto& [type, name] : clients) {
    dumpsys::Dumpsys(inner, kTag) << "Client of sensor type " << type << ": "
                                  << (name.empty() ? "(unnamed)" : name);
  }
  for (const auto& [type, value] : values) {
    dumpsys::Dumpsys(inner, kTag) << "Sensor type " << type << " value " << value;
  }
}

void SensorInfo::OnSensorValueChanged(int sensor_type, int value) {
  {
    std::lock_guard lock(state_mutex_);
    // Stored under the raw number even if no client is registered for that type, so the dump also
    // shows sensors nobody listens to.
    values_[sensor_type] = value;
  }
  thread_.Post([this, sensor_type, value] {
    std::lock_guard lock(mutex_);
    for (const auto& [type, client] : clients_) {
      // Compares as integers, so a sensor number without a matching enumerator needs no cast to
      // the enum and simply reaches no client.
      if (static_cast<int>(type) == sensor_type) client.listener->OnSensorValueChanged(value);
    }
  });
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::adaptedinfo
