#pragma once

#include <android-base/thread_annotations.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/state/telephony_configuration.h"
#include "audio/hal/aidl/audio/tuner/playback_tuner.h"
#include "audio/hal/aidl/audio/tuner/transaural/transaural.h"
#include "audio/hal/aidl/audio/tuner/tuning_adapters.h"
#include "audio/hal/aidl/audio/tuner/waves/controller_owner.h"
#include "audio/hal/aidl/audio/tuner/waves/custom_action.h"
#include "audio/hal/aidl/audio/tuner/waves/mahalcontroller.h"
#include "audio/hal/aidl/audio/tuner/waves/third_party_effect_audio_metric.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves {

// One routed sink with a Waves instance.
struct InstanceUnit {
  std::string device;
  InstanceId id = InstanceId::kNone;
  bool is_initialize = false;
  bool need_to_update = true;
  std::string update_custom_parameter;
  std::string ToString() const;
};

// What every unit receives.
struct TuningParameters {
  bool is_bypass = false;
  float max_volume = 0.0f;
  int32_t screen_orientation = 0;
  std::string ToString() const;
};

// Keeps the Waves effect of the DSP in step with playback: for every routed
// sink with a Waves instance it writes the orientation, the loudest media
// volume and the custom action's data to the outside controller and
// flushes; a unit whose write failed stays marked and is retried at the
// next pass. Router, stream, metadata, device-state and custom-action
// calls all hold the state mutex across the controller calls (lock order:
// state mutex, custom action, transaural tuner, controller). The runtime
// read and write paths take only their own locks.
class Waves : public PlaybackTuner, public TelephonyConfigurationListener {
 public:
  static constexpr int32_t kTuningId = 64383;

  // `arguments`: "Sink=SPK,USB ThermistorsName=a,b Extensions=x,y".
  Waves(std::unique_ptr<PlaybackTuningAdapter<InstanceId>> adapter, const std::string& arguments,
        std::unique_ptr<WavesHalWrapper> controller = std::make_unique<MaHalController>());
  ~Waves() override;

  void set_transaural(std::unique_ptr<transaural::Transaural> transaural);
  transaural::Transaural* transaural() const { return transaural_.get(); }
  CustomAction* custom_action() const { return custom_action_.get(); }
  const std::vector<std::string>& thermistor_names() const { return thermistor_names_; }
  const std::vector<std::string>& extension_names() const { return extension_names_; }
  bool IsSinkEnabled(InstanceId id) const;
  // One line per unit (`InstanceUnit::ToString`).
  std::vector<std::string> UnitTexts();

  void Dump(const utils::DumpsysInfo& info) override;
  bool Initialize() override;
  void Deinitialize() override;
  void UpdateScreenOrientation(ScreenRotation rotation) override;
  void UpdateActiveDevices(const std::vector<std::string_view>& removed,
                           const std::vector<std::string_view>& added) override;
  void OnDeviceLatencyModeChanged(const std::vector<std::string_view>& devices) override;
  void UpdateUseCasesState(std::string_view use_case, float volume, bool active) override;
  utils::adaptedinfo::SensorValueListener* hinge_angle_listener() const override;
  void OnStreamStarted(std::string_view use_case, int32_t stream_id) override;
  void OnStreamStopped(std::string_view use_case, int32_t stream_id) override;
  void OnAudioModeChanged(::aidl::android::media::audio::common::AudioMode mode) override;

  bool WriteBuffer(const void* request, size_t size) override;
  bool WriteReadBuffer(const void* request, size_t size, void* reply, size_t& reply_size) override;
  int32_t TuningId() const override { return kTuningId; }
  void ResetNotifier() override { owner_.ResetNotifier(); }
  bool ShouldNotify() const override { return true; }
  void set_listeners(std::vector<RuntimeTuningListener*> listeners) override {
    owner_.set_listeners(std::move(listeners));
  }

  static InstanceId GetInstanceByDevice(std::string_view device);

 private:
  class CustomActionCallbackImpl;

  static uint32_t WriteCallback(void* handle, uint32_t instance, const char* data, uint32_t size,
                                char* reply, uint32_t* reply_size, void* context);
  static uint32_t NotifierCallback(void* handle, const char* data, uint32_t size, void* context);

  bool LoadCustomAction();
  void MarkAllUnits(const std::string& custom_parameter = "") REQUIRES(mutex_);
  void UpdateTuning() REQUIRES(mutex_);
  void UpdateTuningFor(CustomActionCallback::ParameterType type);
  void WriteUsageMetrics(const InstanceUnit& unit) REQUIRES(mutex_);

  std::mutex mutex_;
  const std::unique_ptr<WavesHalWrapper> controller_;
  const std::unique_ptr<PlaybackTuningAdapter<InstanceId>> adapter_;
  std::unique_ptr<CustomAction> custom_action_;
  std::unique_ptr<transaural::Transaural> transaural_;
  ControllerOwner owner_;
  std::string halcontroller_version_ GUARDED_BY(mutex_);
  std::string dsp_version_ GUARDED_BY(mutex_);
  std::string algfx_version_ GUARDED_BY(mutex_);
  bool dsp_version_read_ GUARDED_BY(mutex_) = false;
  std::vector<InstanceUnit> units_ GUARDED_BY(mutex_);
  TuningParameters parameters_ GUARDED_BY(mutex_);
  std::map<InstanceId, bool> supported_sinks_{{InstanceId::kLoudspeaker, false},
                                              {InstanceId::kUsb, false}};
  struct UseCaseState {
    bool active = false;
    float volume = 0.0f;
  };
  std::map<std::string, UseCaseState, std::less<>> use_cases_ GUARDED_BY(mutex_);
  bool initialized_ GUARDED_BY(mutex_) = false;
  bool any_active_track_ GUARDED_BY(mutex_) = false;
  std::vector<std::string> thermistor_names_;
  std::vector<std::string> extension_names_;
  ThirdPartyEffectVORL usage_metrics_ GUARDED_BY(mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves
