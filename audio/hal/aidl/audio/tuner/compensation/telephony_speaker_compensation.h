#pragma once

#include <android-base/thread_annotations.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/platform_config.h"
#include "audio/hal/aidl/audio/state/device_state.h"
#include "audio/hal/aidl/audio/tuner/compensation/index.h"
#include "audio/hal/aidl/audio/tuner/telephony_tuner.h"
#include "audio/hal/aidl/audio/tuner/tuning_adapters.h"
#include "audio/hal/aidl/utils/adaptedinfo/adapted_info.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::compensation {

struct CaseConfig {
  std::map<std::string, std::string> outputs;
  std::map<std::string, std::string> conditions;
  // "Outputs: {k: v, ...}, Conditions: {k: v, ...}".
  std::string ToString() const;
};

struct CompensationConfig {
  std::string name;
  std::vector<CaseConfig> cases;
};

// One posture rule of a case: the indices of `name` it holds for.
struct CaseKey {
  std::string name;
  std::vector<int32_t> indices;
  bool operator==(const CaseKey&) const = default;
  std::string ToString() const;
};

struct TuningData {
  std::vector<CaseKey> keys;
  std::vector<CompensationData> data;  // left, right
};

// Frequency-response compensation of the loudspeaker during calls, chosen by
// the device posture (hinge angle, screen rotation) from the cases of the
// tuner "TelephonySpeakerCompensation". The cases are parsed once at
// start-up; one mutex guards the routes, the flags, the posture and the
// current case, and the bridge is called with it held. Callers: the
// telephony tuner's fan-out (router thread), the device-state notifier and
// the hinge-angle sensor.
class TelephonySpeakerCompensation : public utils::adaptedinfo::SensorValueListener,
                                     public TelephonyTuner::Extension,
                                     public DeviceStateListener {
 public:
  static constexpr char kName[] = "TelephonySpeakerCompensation";
  static constexpr char kResourceFolder[] = "compensation";
  static constexpr size_t kDefaultCurveBins = 257;

  explicit TelephonySpeakerCompensation(
      std::unique_ptr<TelephonySpeakerCompensationTuningBridge> bridge);
  ~TelephonySpeakerCompensation() override = default;

  static CompensationConfig GetConfig(const TunerConfig& config);
  bool ParseConfig(const CompensationConfig& config);
  bool IsHingeAngleSupported() const;
  // The parsed case list (for the factory's decision and tests).
  size_t case_count() const;
  size_t index_count() const;

  // SensorValueListener: the hinge angle.
  void OnSensorValueChanged(int angle) override;
  // TelephonyTuner::Extension
  void UpdateRouting(const std::vector<TelephonyTuner::TelephonyRouteConfig>& removed,
                     const std::vector<TelephonyTuner::TelephonyRouteConfig>& added) override;
  void UpdateDspMode(DspMode mode, bool is_pre_change) override;
  void UpdateSoundCardState(bool online) override;
  std::optional<Parameter> GetParameter(std::string_view) override { return std::nullopt; }
  void SetParameter(const Parameter&) override {}
  void Notify(ProcessState, int) override {}
  void OnBtHearingAidChanged(bool) override {}
  void Dump(const utils::DumpsysInfo& info) const override;
  // DeviceStateListener
  void OnScreenRotationChanged(ScreenRotation rotation) override;

  // The curve of a compensation file: "real,imaginary" lines; none when a
  // line or a number is malformed.
  static std::optional<std::vector<float>> ParseQuantity(const std::string& text);

 private:
  bool ParseOutput(const CaseConfig& config, std::vector<CompensationData>* data);
  bool ParseRule(const std::string& name, const std::string& value, CaseKey* key);
  Index* FindIndex(const std::string& name) const;
  void SetModuleState(bool on, bool force) REQUIRES(mutex_);
  void UpdateTuningData() REQUIRES(mutex_);

  mutable std::mutex mutex_;
  const std::unique_ptr<TelephonySpeakerCompensationTuningBridge> bridge_;
  std::vector<std::unique_ptr<Index>> indices_;  // fixed after ParseConfig
  std::vector<TuningData> tuning_data_;          // fixed after ParseConfig
  std::map<std::string, std::string> routes_ GUARDED_BY(mutex_);
  bool speaker_routed_ GUARDED_BY(mutex_) = false;
  bool module_state_applied_ GUARDED_BY(mutex_) = false;
  bool dsp_mode_telephony_ GUARDED_BY(mutex_) = false;
  int32_t screen_rotation_ GUARDED_BY(mutex_) = 0;
  int32_t hinge_angle_ GUARDED_BY(mutex_) = -1;
  std::optional<std::vector<CaseKey>> current_keys_ GUARDED_BY(mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::compensation
