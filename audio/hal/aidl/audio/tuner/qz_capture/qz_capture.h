#pragma once

#include <android-base/thread_annotations.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/tuner/capture_tuner.h"
#include "audio/hal/aidl/audio/tuner/qz_capture/microphone_dynamic_info_map.h"
#include "audio/hal/aidl/audio/tuner/tuning_adapters.h"
#include "platform/ukt_utils/ostrevan_config_parser.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::qz_capture {

// The capture tuner of the UKT DSP. Loads "recording.vtqf" at construction;
// on each capture route, posture or spatial-capture change it picks the
// recording tuning id of every active "primary-capture" route, writes its
// blobs through the adapter and tells its listeners. One mutex guards all
// state; the adapter and the listeners are called with it held. Callers:
// the router (router mutex held), the device-state notifier, the DSP mode
// adapter and binder threads of input streams.
class QzCapture : public CaptureTuner {
 public:
  static constexpr char kTuningFolder[] = "ostrevan";
  static constexpr char kTuningFile[] = "recording.vtqf";
  static constexpr uint32_t kTuningFileVersion = 1;

  explicit QzCapture(std::unique_ptr<CaptureTuningAdapter<TuningPackage>> adapter);
  ~QzCapture() override = default;

  void Dump(const utils::DumpsysInfo& info) override;
  void UpdateTuning(const std::vector<CaptureRouteConfig>& removed,
                    const std::vector<CaptureRouteConfig>& added) override;
  void UpdateScreenOrientation(ScreenRotation rotation) override;
  void UpdateCameraType(CameraType type) override;
  std::string ToYaml() override;
  void set_listeners(std::vector<CaptureTunerListener*> listeners) override;

  // MicrophoneControlInterface
  std::vector<::aidl::android::media::audio::common::MicrophoneDynamicInfo> GetActiveMicrophones()
      override;
  std::optional<MicrophoneDirection> GetDirection() override;
  void SetDirection(MicrophoneDirection direction) override;
  std::optional<float> GetZoom() override;
  bool SetZoom(float zoom) override;

  // DspModeListener
  void OnDspModePostChanged(DspMode mode) override;
  void OnSpatialCaptureChanged(bool enabled) override;

  // The recording tuning id of one route in one posture; none for a
  // combination without tuning. `channel_count` is already clamped.
  static std::optional<int32_t> FindTuningId(const CaptureRouteConfig& route,
                                             int32_t channel_count, ScreenRotation rotation,
                                             CameraType camera);
  // The microphones a capture uses; empty for devices other than the
  // built-in microphones.
  std::vector<::aidl::android::media::audio::common::MicrophoneDynamicInfo>
  GetMicrophoneDynamicInfo(int32_t channel_count, AudioSource source, const std::string& device,
                           const std::string& use_case) const;

 private:
  void LoadTuningFile();
  void RunTuningPass() REQUIRES(mutex_);
  void WriteMicrophoneFieldDimension() REQUIRES(mutex_);
  void NotifyListeners() REQUIRES(mutex_);

  const MicrophoneDynamicInfoMap microphone_map_;
  const std::unique_ptr<CaptureTuningAdapter<TuningPackage>> adapter_;
  ::zorbel::audio_utils::OstrevanConfigParser parser_;
  std::vector<uint8_t> tuning_buffer_;  // the parser's entries point into it

  std::mutex mutex_;
  std::vector<CaptureRouteConfig> active_route_configs_ GUARDED_BY(mutex_);
  CameraType camera_type_ GUARDED_BY(mutex_) = CameraType::kBack;
  ScreenRotation screen_rotation_ GUARDED_BY(mutex_) = ScreenRotation::DEG_0;
  float zoom_ GUARDED_BY(mutex_) = 0.0f;
  MicrophoneDirection direction_ GUARDED_BY(mutex_) = MicrophoneDirection::UNSPECIFIED;
  std::vector<::aidl::android::media::audio::common::MicrophoneDynamicInfo> active_microphones_
      GUARDED_BY(mutex_);
  bool spatial_capture_enabled_ GUARDED_BY(mutex_) = false;
  CaptureTuningConfig tuning_config_ GUARDED_BY(mutex_);
  std::vector<CaptureTunerListener*> listeners_ GUARDED_BY(mutex_);
  bool dsp_mode_changed_ GUARDED_BY(mutex_) = false;
  DspMode dsp_mode_ GUARDED_BY(mutex_) = DspMode::kUnknown;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::qz_capture
