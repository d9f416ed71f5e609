#pragma once

#include <aidl/android/hardware/audio/core/AudioPatch.h>
#include <aidl/android/media/audio/common/AudioMode.h>
#include <aidl/android/media/audio/common/AudioPortConfig.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/device/device_manager.h"
#include "audio/hal/aidl/audio/router/routing_graph.h"
#include "audio/hal/aidl/audio/usecase/use_case_manager.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Turns the activated port configurations and the audio patches into a new
// routing graph, with the Bluetooth filter and the device and edge
// workarounds. Owned by the router and used under its mutex only; the flags
// are set by the router. Never fails: candidates that cannot become edges
// are dropped with an error log.
class RoutingGraphBuilder {
 public:
  // A prospective edge: direction, use-case config id, device config id.
  struct Candidate {
    Edge::Direction direction = Edge::Direction::kOutput;
    int32_t use_case_config_id = 0;
    int32_t device_config_id = 0;
    bool operator==(const Candidate&) const = default;
  };

  RoutingGraphBuilder(const UseCaseManager& use_case_manager,
                      const device::DeviceManager& device_manager)
      : use_case_manager_(use_case_manager), device_manager_(device_manager) {}

  RoutingGraph BuildGraph(
      const std::vector<int32_t>& activated_config_ids,
      const std::vector<::aidl::android::media::audio::common::AudioPortConfig>& configs,
      const std::vector<::aidl::android::hardware::audio::core::AudioPatch>& patches);
  // Drops candidates whose device configuration is a device with `connection`.
  static void RemoveEdgeFundamental(
      const std::vector<::aidl::android::media::audio::common::AudioPortConfig>& configs,
      const std::string& connection, std::vector<Candidate>& candidates);

  void set_sco_enabled(bool enabled) { sco_enabled_ = enabled; }
  void set_a2dp_enabled(bool enabled) { a2dp_enabled_ = enabled; }
  void set_le_enabled(bool enabled) { le_enabled_ = enabled; }
  void set_audio_mode(::aidl::android::media::audio::common::AudioMode mode) {
    audio_mode_ = static_cast<int32_t>(mode);
  }
  void set_hac_enabled(bool enabled) { hac_enabled_ = enabled; }
  bool sco_enabled() const { return sco_enabled_; }
  bool a2dp_enabled() const { return a2dp_enabled_; }
  bool le_enabled() const { return le_enabled_; }
  ::aidl::android::media::audio::common::AudioMode audio_mode() const {
    return static_cast<::aidl::android::media::audio::common::AudioMode>(audio_mode_);
  }
  bool hac_enabled() const { return hac_enabled_; }

 private:
  using AudioPortConfig = ::aidl::android::media::audio::common::AudioPortConfig;

  void ApplyBluetoothFilter(const std::vector<AudioPortConfig>& configs,
                            std::vector<Candidate>& candidates) const;
  void ApplyDeviceRoutingWorkaround(const std::vector<AudioPortConfig>& configs,
                                    std::vector<Candidate>& candidates) const;
  void BuildEdge(const std::vector<AudioPortConfig>& configs, const Candidate& candidate,
                 RoutingGraph& graph) const;
  void ApplyEdgesWorkaround(const std::vector<AudioPortConfig>& configs, RoutingGraph& graph) const;
  std::string UseCaseNameOf(const std::vector<AudioPortConfig>& configs, int32_t config_id) const;

  const UseCaseManager& use_case_manager_;
  const device::DeviceManager& device_manager_;
  int32_t next_graph_number_ = 1;
  bool sco_enabled_ = false;
  bool a2dp_enabled_ = false;
  bool le_enabled_ = false;
  int32_t audio_mode_ = 0;
  bool hac_enabled_ = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
