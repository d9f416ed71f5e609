#pragma once

#include <android-base/thread_annotations.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/hal/aidl/utils/adaptedinfo/repeated_thread.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "platform/sim/device_conditions/device_conditions.h"

// Battery, thermal and sensor information for the audio features. Each
// provider hears the device's conditions (platform::sim::DeviceConditions on
// the host) and calls its listeners on its own thread, in registration
// order. Registrations take effect at once; a listener must stay alive until
// it is unregistered or the provider is destroyed, and must not register or
// unregister from its callback. Each provider's dump shows the last values
// it heard and its listener counts.
namespace vendor::zorbel::quenlith::audio::hal::utils::adaptedinfo {

enum class AudioBatteryMitigation : int32_t {
  START = 1,
  LIGHT = 2,
  MEDIUM = 3,
  HEAVY = 4,
  DISABLED = 5,
};

enum class AudioSensorType : int32_t {
  UNKNOWN = 0,
  HINGE_ANGLE = 1,
  PROXIMITY = 2,
};

class BatteryInfoListener {
 public:
  virtual ~BatteryInfoListener() = default;
  virtual void OnBatteryLevelChanged(int /*percent*/) {}
  virtual void OnChargingStateChanged(bool /*charging*/) {}
  virtual void OnPowerSaveModeChanged(bool /*enabled*/) {}
  virtual void OnDockChargerConnected(bool /*docked*/) {}
};

class BatteryMitigationListener {
 public:
  virtual ~BatteryMitigationListener() = default;
  virtual void OnBatteryMitigationStateChanged(AudioBatteryMitigation level) = 0;
};

// Hears the throttling severity of one thermistor (by name, and by type when
// one is given).
class ThermalInfoListener {
 public:
  ThermalInfoListener() = default;
  ThermalInfoListener(std::string thermistor_type, std::string thermistor_name)
      : thermistor_type_(std::move(thermistor_type)), thermistor_name_(std::move(thermistor_name)) {}
  virtual ~ThermalInfoListener() = default;
  virtual void OnThrottlingSeverityChanged(int severity) = 0;

  const std::string& thermistor_type() const { return thermistor_type_; }
  const std::string& thermistor_name() const { return thermistor_name_; }

 protected:
  void SetThermistor(std::string type, std::string name) {
    thermistor_type_ = std::move(type);
    thermistor_name_ = std::move(name);
  }

 private:
  std::string thermistor_type_;
  std::string thermistor_name_;
};

class SensorValueListener {
 public:
  virtual ~SensorValueListener() = default;
  virtual void OnSensorValueChanged(int value) = 0;
};

struct ClientInfo {
  SensorValueListener* listener = nullptr;
  std::string name;
};

struct Thermistor {
  std::string name;
  float value = 0;
};

class BatteryInfo : public dumpsys::Dumpable, private platform::sim::DeviceConditions::Observer {
 public:
  BatteryInfo();
  ~BatteryInfo() override;

  // Section "AUtl::BatteryInfo".
  void Dump(const dumpsys::DumpsysInfo& info) override;

  bool RegisterListener(BatteryInfoListener* listener);
  bool UnregisterListener(BatteryInfoListener* listener);
  bool RegisterBatteryMitigationListener(BatteryMitigationListener* listener);
  bool UnregisterBatteryMitigationListener(BatteryMitigationListener* listener);

 private:
  void OnBatteryLevelChanged(int percent) override;
  void OnChargingChanged(bool charging) override;
  void OnPowerSaveModeChanged(bool enabled) override;
  void OnDockChargerChanged(bool docked) override;
  void OnBatteryMitigationChanged(int level) override;
  template <typename F>
  void Deliver(F call);

  platform::sim::DeviceConditions& conditions_;
  std::mutex mutex_;  // held while listeners are called
  std::vector<BatteryInfoListener*> listeners_ GUARDED_BY(mutex_);
  std::vector<BatteryMitigationListener*> mitigation_listeners_ GUARDED_BY(mutex_);
  // The last values heard, for the dump.
  std::mutex state_mutex_;
  std::optional<int> level_ GUARDED_BY(state_mutex_);
  std::optional<bool> charging_ GUARDED_BY(state_mutex_);
  std::optional<bool> power_save_ GUARDED_BY(state_mutex_);
  std::optional<bool> docked_ GUARDED_BY(state_mutex_);
  std::optional<int> mitigation_ GUARDED_BY(state_mutex_);
  EventThread thread_{"battery_info"};
};

// The thermal query side of the thermal provider.
class ThermalWrapper {
 public:
  ThermalWrapper() : conditions_(platform::sim::DeviceConditions::Get()) {}
  virtual ~ThermalWrapper() = default;
  // "NONE" 0, "LIGHT" 1, "MODERATE" 2, "SEVERE" 3, "CRITICAL" 4,
  // "EMERGENCY" 5, "SHUTDOWN" 6, or a decimal number; -1 otherwise.
  virtual int GetThrottlingSeverityThreshold(const std::string& setting) const;
  // Current values of the named thermistors that have one; none when no
  // named thermistor has data.
  virtual std::optional<std::vector<Thermistor>> GetThermistors(
      const std::vector<std::string>& names) const;

 protected:
  platform::sim::DeviceConditions& conditions_;
};

class ThermalInfo : public ThermalWrapper,
                    public dumpsys::Dumpable,
                    private platform::sim::DeviceConditions::Observer {
 public:
  ThermalInfo();
  ~ThermalInfo() override;

  // Section "AUtl::ThermalInfo".
  void Dump(const dumpsys::DumpsysInfo& info) override;

  bool RegisterListener(ThermalInfoListener* listener);
  bool UnregisterListener(ThermalInfoListener* listener);

 private:
  void OnThermalSeverityChanged(const std::string& type, const std::string& name,
                                int severity) override;

  std::mutex mutex_;
  std::vector<ThermalInfoListener*> listeners_ GUARDED_BY(mutex_);
  // Last severity heard per (thermistor type, name), for the dump.
  std::mutex state_mutex_;
  std::map<std::pair<std::string, std::string>, int> severities_ GUARDED_BY(state_mutex_);
  EventThread thread_{"thermal_info"};
};

// The sensor side as the devices and the platform factory see it: one
// listener per sensor type registered and unregistered; 0 is success.
class SensorWrapper {
 public:
  virtual ~SensorWrapper() = default;
  // -EINVAL for a null listener or one already registered for that type.
  virtual int RegisterListener(AudioSensorType type, SensorValueListener* listener) = 0;
  // -ENOENT when the listener is not registered.
  virtual int UnregisterListener(SensorValueListener* listener) = 0;
};

class SensorInfo : public SensorWrapper,
                   public dumpsys::Dumpable,
                   private platform::sim::DeviceConditions::Observer {
 public:
  SensorInfo();
  ~SensorInfo() override;

  bool RegisterCallback(AudioSensorType type, ClientInfo client);
  bool UnregisterCallback(SensorValueListener* listener);
  int RegisterListener(AudioSensorType type, SensorValueListener* listener) override;
  int UnregisterListener(SensorValueListener* listener) override;

  // Section "AUtl::SensorInfo".
  void Dump(const dumpsys::DumpsysInfo& info) override;

 private:
  void OnSensorValueChanged(int sensor_type, int value) override;

  platform::sim::DeviceConditions& conditions_;
  std::mutex mutex_;
  std::vector<std::pair<AudioSensorType, ClientInfo>> clients_ GUARDED_BY(mutex_);
  // Last value heard per sensor type, for the dump.
  std::mutex state_mutex_;
  std::map<int, int> values_ GUARDED_BY(state_mutex_);
  EventThread thread_{"sensor_info"};
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::adaptedinfo
