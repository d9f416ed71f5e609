#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/audio/state/device_state.h"
#include "audio/hal/aidl/audio/stream/microphone_control_interface.h"
#include "audio/hal/aidl/audio/tuner/capture_tuner_listener.h"
#include "audio/hal/aidl/audio/tuner/dsp_mode_listener.h"
#include "audio/hal/aidl/audio/tuner/tutils/route_config.h"
#include "audio/hal/aidl/services/core/stream/stream_metadata_listener.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

// The capture tuner: follows the capture routes, the record tracks, the
// device posture and the DSP mode, and answers the microphone questions of
// input streams. The base turns routing transfers into the capture route
// configurations removed and added (UpdateTuning), record track metadata
// into UpdateRecordTracks, and posture into UpdateScreenOrientation /
// UpdateCameraType; every entry point runs on the caller's thread.
class CaptureTuner : public utils::Dumpable,
                     public MicrophoneControlInterface,
                     public DspModeListener,
                     public services::core::StreamMetadataListener,
                     public DeviceStateListener,
                     public RoutingGraphListener {
 public:
  using CaptureRouteConfig = tutils::CaptureRouteConfig;
  using AudioSource = CaptureRouteConfig::AudioSource;
  struct RecordTrack {
    AudioSource source = AudioSource::DEFAULT;
    int32_t channel_count = 0;
    bool operator==(const RecordTrack&) const = default;
  };

  ~CaptureTuner() override = default;

  virtual void UpdateTuning(const std::vector<CaptureRouteConfig>& removed,
                            const std::vector<CaptureRouteConfig>& added) = 0;
  virtual void UpdateRecordTracks(std::string_view /*use_case*/,
                                  const std::vector<RecordTrack>& /*tracks*/) {}
  virtual void UpdateScreenOrientation(ScreenRotation rotation) = 0;
  virtual void UpdateCameraType(CameraType type) = 0;
  virtual std::string ToYaml() = 0;
  virtual void set_listeners(std::vector<CaptureTunerListener*> listeners) = 0;

  // DspModeListener
  void OnDspModePostChanged(DspMode /*mode*/) override {}
  void OnDspModePreChanged(DspMode /*mode*/) override {}
  // StreamMetadataListener: source metadata is ignored.
  void OnSourceMetadataChanged(std::string_view /*use_case*/,
                               const services::core::StreamManagerInterface::SourceMetadata&)
      override {}
  void OnSinkMetadataChanged(std::string_view use_case,
                             const services::core::StreamManagerInterface::SinkMetadata& metadata)
      override;
  // DeviceStateListener
  void OnScreenRotationChanged(ScreenRotation rotation) override;
  void OnCameraTypeChanged(CameraType type) override;
  // RoutingGraphListener: a transfer's target edge is added and its source
  // edge removed when it is a capture edge on a real device.
  void OnHighestPriorityEdgesChanged(const std::vector<Transfer>& transfers) override;

  // The capture route configuration of a capture edge on a real device.
  static std::optional<CaptureRouteConfig> ToCaptureRouteConfig(const Edge* edge);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
