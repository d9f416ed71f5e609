#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "audio/hal/aidl/audio/router/routing_graph.h"
#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/audio/state/device_state.h"
#include "audio/hal/aidl/audio/tuner/runtime_tuning_interface.h"
#include "audio/hal/aidl/services/core/stream/stream_metadata_listener.h"
#include "audio/hal/aidl/services/core/stream/stream_state_listener.h"
#include "audio/hal/aidl/utils/adaptedinfo/adapted_info.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric {
class AudioMetric;
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

// The base of the media playback tuners. It reduces media routing and
// track metadata to three notifications for the concrete tuner: playback
// devices that became active or inactive, devices whose latency mode
// changed (an MMAP path came or went) and the loudest track volume of each
// media use case. Edges of other use cases are ignored.
//
// Routing arrives on the router's caller thread under the router mutex,
// which serialises it; the base takes no lock. Metadata arrives on stream
// threads; the concrete tuner guards its own state.
class PlaybackTuner : public utils::Dumpable,
                      public services::core::StreamMetadataListener,
                      public DeviceStateListener,
                      public RoutingGraphListener,
                      public services::core::StreamStateListener,
                      public RuntimeTuningInterface {
 public:
  ~PlaybackTuner() override = default;

  virtual bool Initialize() = 0;
  virtual void Deinitialize() = 0;
  virtual void UpdateScreenOrientation(ScreenRotation rotation) = 0;
  // One list is empty. The views are valid for the call only.
  virtual void UpdateActiveDevices(const std::vector<std::string_view>& removed,
                                   const std::vector<std::string_view>& added) = 0;
  virtual void OnDeviceLatencyModeChanged(const std::vector<std::string_view>& devices) = 0;
  virtual void UpdateUseCasesState(std::string_view use_case, float volume, bool active) = 0;
  // Null when the tuner does not follow the hinge angle.
  virtual utils::adaptedinfo::SensorValueListener* hinge_angle_listener() const = 0;

  void OnSourceMetadataChanged(
      std::string_view use_case,
      const services::core::StreamManagerInterface::SourceMetadata& metadata) override;
  void OnSinkMetadataChanged(std::string_view,
                             const services::core::StreamManagerInterface::SinkMetadata&) override {
  }
  void OnScreenRotationChanged(ScreenRotation rotation) override {
    UpdateScreenOrientation(rotation);
  }
  void OnScreenStateChanged(bool) override {}
  void OnCameraTypeChanged(CameraType) override {}
  void OnRoutingGraphChanged(const RoutingGraph& graph) override;
  void OnHighestPriorityEdgesChanged(const std::vector<Transfer>&) override {}
  void OnEdgeConnected(const Edge& edge) override;
  void OnEdgeDisconnecting(const Edge& edge) override;
  void OnStreamStateChanged(std::string_view, int32_t,
                            services::core::StreamManagerInterface::State) override {}

  // The metric hub (may be null), set by the platform factory.
  void set_metric(metric::AudioMetric* metric) { metric_ = metric; }

  static bool IsMediaPlaybackUseCase(std::string_view use_case);

 protected:
  metric::AudioMetric* metric() const { return metric_; }

 private:
  void UpdateActiveDeviceSet(bool connected);

  metric::AudioMetric* metric_ = nullptr;
  std::unordered_set<std::string> active_devices_;
  std::map<std::string, std::string> media_edges_;         // mixer path -> device interface
  std::map<std::string, std::string> pending_mmap_paths_;  // mixer path -> device interface
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
