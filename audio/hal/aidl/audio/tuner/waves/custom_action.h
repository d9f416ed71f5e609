#pragma once

#include <android-base/thread_annotations.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/adaptedfeatures/battery_throttle_interfaces.h"
#include "audio/hal/aidl/audio/adaptedfeatures/playback_thermal_throttle.h"
#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/audio/tuner/transaural/transaural.h"
#include "audio/hal/aidl/audio/tuner/waves/waves_types.h"
#include "audio/hal/aidl/utils/adaptedinfo/adapted_info.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves {

using CustomActionId = int32_t;  // 256 .. 261
std::string CustomActionToString(CustomActionId id);

// Asks the Waves tuner to rewrite every unit after a condition changed.
class CustomActionCallback {
 public:
  enum class ParameterType : int32_t {
    AudioMode = 0,
    BatteryCurrentLimitState = 1,
    TemperatureThermistor = 2,
    SpeakerPowerThermistor = 3,
    HingeAngle = 4,
  };
  virtual ~CustomActionCallback() = default;
  virtual void UpdateTuning(ParameterType type) = 0;
};
std::string ToString(CustomActionCallback::ParameterType type);

// One link-law slot of the controller.
struct LinkLaw {
  int32_t source = 0;
  double a = 0;
  double b = 0;
  bool pending = false;
};

// The conditions outside the audio path that one supported custom action of
// the Waves controller follows: audio mode, battery current limiting,
// speaker temperatures and power, hinge angle and transaural state. The
// listeners are called on their providers' threads; each stores under the
// mutex, releases it and then asks the tuner to rewrite (lock order: Waves
// state mutex, then this mutex, then the transaural tuner's).
class CustomAction {
 public:
  CustomAction(std::unique_ptr<CustomActionCallback> callback, CustomActionId id,
               const std::vector<std::string>& thermistor_names = {},
               const std::vector<std::string>& extension_names = {});
  ~CustomAction();

  CustomActionId id() const { return id_; }
  // The custom data of `device` (int32 values for the controller).
  std::vector<int32_t> GetData(const std::string& device);
  // Takes the pending link laws (they stop being pending).
  std::vector<LinkLaw> TakePendingLinkLaws();
  void UpdateAudioMode(int32_t mode);
  void UpdateThermistors(const std::vector<utils::adaptedinfo::Thermistor>& thermistors);
  void UpdateBatteryCurrentLimitState(adaptedfeatures::BatteryThrottleState state);
  void UpdateSpeakerPower(const std::vector<float>& values);
  void UpdateHingeAngle(int angle);
  void set_transaural(transaural::Transaural* transaural);
  void set_metric(metric::AudioMetric* metric);
  void Dump(const utils::DumpsysInfo& info);

  // Null when this custom action does not follow the condition.
  adaptedfeatures::PlaybackTunerBatteryListener* battery_listener() const;
  adaptedfeatures::TemperatureControl* temperature_listener() const;
  adaptedfeatures::SpeakerPowerControl* speaker_power_listener() const;
  utils::adaptedinfo::SensorValueListener* hinge_angle_listener() const;

  static FoldedType FoldedTypeOfAngle(int angle);
  static int32_t GetAudioHalDevice(const std::string& device);

 private:
  class BatteryListener;
  class TemperatureListener;
  class SpeakerPowerListener;
  class HingeListener;

  const CustomActionId id_;
  const std::unique_ptr<CustomActionCallback> callback_;
  std::mutex mutex_;
  std::vector<int32_t> custom_data_ GUARDED_BY(mutex_);
  std::array<LinkLaw, 4> link_laws_ GUARDED_BY(mutex_);
  int32_t audio_mode_ GUARDED_BY(mutex_) = 0;
  adaptedfeatures::BatteryThrottleState battery_state_ GUARDED_BY(mutex_) =
      adaptedfeatures::BatteryThrottleState::Bypassed;
  std::vector<utils::adaptedinfo::Thermistor> thermistors_ GUARDED_BY(mutex_);
  transaural::Transaural* transaural_ GUARDED_BY(mutex_) = nullptr;
  metric::AudioMetric* metric_ GUARDED_BY(mutex_) = nullptr;
  FoldedType folded_type_ GUARDED_BY(mutex_) = FoldedType::kUnknown;
  const bool first_flag_ = false;
  const bool second_flag_ = false;
  std::unique_ptr<BatteryListener> battery_listener_;
  std::unique_ptr<TemperatureListener> temperature_listener_;
  std::unique_ptr<SpeakerPowerListener> speaker_power_listener_;
  std::unique_ptr<HingeListener> hinge_angle_listener_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves
