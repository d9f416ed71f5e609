// Tracks which device each media mixer path plays to and tells the concrete tuner only about
// differences. Connecting or disconnecting an edge first changes the path map, and the active
// device set is then rebuilt from it. An MMAP path that disappears while its device stays active
// is parked until the next routing graph shows whether it was rebuilt or is really gone. Track
// metadata takes a separate route and touches none of these maps.
#define LOG_TAG "AHal::PlaybackTuner"

#include "audio/hal/aidl/audio/tuner/playback_tuner.h"

#include <android-base/logging.h>

#include <algorithm>
#include <array>

#include "audio/hal/aidl/audio/metric/audio_metric.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

namespace {

constexpr char kMmapPlayback[] = "mmap-playback";

}  // namespace

bool PlaybackTuner::IsMediaPlaybackUseCase(std::string_view use_case) {
  static constexpr std::array<std::string_view, 8> kMedia = {"deep-buffer-playback",
                                                             "spatializer-playback",
                                                             "compress-offload-playback",
                                                             "spatializer-offload-playback",
                                                             "hifi-playback",
                                                             "mmap-playback",
                                                             "haptic-playback",
                                                             "primary-playback"};
  return std::find(kMedia.begin(), kMedia.end(), use_case) != kMedia.end();
}

// Has to run after media_edges_ was changed. Rebuilding the set from all paths keeps a device
// active until its last path goes: with two paths on "speaker", removing one reports nothing.
void PlaybackTuner::UpdateActiveDeviceSet(bool connected) {
  std::unordered_set<std::string> devices;
  for (const auto& [path, device] : media_edges_) {
    if (device != "null-source" && device != "null-sink") devices.insert(device);
  }
  // Swapping the roles lets one loop find additions or removals. With {speaker} active and
  // {speaker, usb} rebuilt, a connect reports usb as added; the reverse on a disconnect reports it
  // as removed.
  const auto& now = connected ? devices : active_devices_;
  const auto& before = connected ? active_devices_ : devices;
  std::vector<std::string_view> changed;
  for (const std::string& device : now) {
    if (before.count(device) == 0) changed.push_back(device);
  }
  if (changed.empty()) return;
  if (connected) {
    UpdateActiveDevices({}, changed);
  } else {
    UpdateActiveDevices(changed, {});
  }
  // The reported views point into one of the two sets, on a disconnect into active_devices_, so
  // the old set may be replaced only after the callback has returned.
  active_devices_ = std::move(devices);
}

void PlaybackTuner::OnEdgeConnected(const Edge& edge) {
  if (!IsMediaPlaybackUseCase(edge.use_case)) return;
  const std::string path = edge.ToPath();
  if (edge.use_case == kMmapPlayback) {
    // The path is back, so the next graph must not report it as gone.
    pending_mmap_paths_.erase(path);
    OnDeviceLatencyModeChanged({edge.device_interface_name});
  }
  if (!media_edges_.emplace(path, edge.device_interface_name).second) {
    LOG(WARNING) << __func__ << ": can't create  " << path;
  }
  UpdateActiveDeviceSet(true);
}

void PlaybackTuner::OnEdgeDisconnecting(const Edge& edge) {
  if (!IsMediaPlaybackUseCase(edge.use_case)) return;
  const std::string path = edge.ToPath();
  if (media_edges_.erase(path) == 0) LOG(WARNING) << __func__ << ": can't find  " << path;
  UpdateActiveDeviceSet(false);
  // Tested after the set was updated. If the device has just become inactive, its removal was
  // already reported and no latency change is queued.
  if (edge.use_case == kMmapPlayback && active_devices_.count(edge.device_interface_name) != 0) {
    if (!pending_mmap_paths_.emplace(path, edge.device_interface_name).second) {
      LOG(WARNING) << __func__ << ": failed to create path:  " << path;
    }
  }
}

void PlaybackTuner::OnRoutingGraphChanged(const RoutingGraph& graph) {
  if (pending_mmap_paths_.empty()) return;
  std::vector<std::string_view> devices;
  for (const auto& entry : pending_mmap_paths_) {
    const auto& path = entry.first;
    const bool recreated = std::any_of(graph.edges.begin(), graph.edges.end(),
                                       [&](const Edge& edge) { return edge.ToPath() == path; });
    if (!recreated) devices.push_back(entry.second);
  }
  // The views refer to strings in the pending map, so it is cleared only afterwards. The list can
  // be empty when every path was recreated.
  OnDeviceLatencyModeChanged(devices);
  pending_mmap_paths_.clear();
}

void PlaybackTuner::OnSourceMetadataChanged(
    std::string_view use_case,
    const services::core::StreamManagerInterface::SourceMetadata& metadata) {
  if (!IsMediaPlaybackUseCase(use_case)) return;
  // Gains of 0.2 and 0.7 give 0.7. No tracks give volume 0 and inactive, while a muted track still
  // counts as active.
  float volume = 0.0f;
  for (const auto& track : metadata.tracks) volume = std::max(volume, track.gain);
  const bool active = !metadata.tracks.empty();
  if (metric_ != nullptr) metric_->UpdatePlaybackMetadata(use_case, volume, active);
  UpdateUseCasesState(use_case, volume, active);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
