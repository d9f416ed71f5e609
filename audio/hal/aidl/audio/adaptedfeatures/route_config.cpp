/*
 * Turns router transfers into lists of playback routes left and entered, and offers small helpers
 * for matching use cases and pruning device lists. One transfer can fill both lists, one or
 * neither, since each endpoint is tested alone.
 */
#include "audio/hal/aidl/audio/adaptedfeatures/route_config.h"

#include <algorithm>

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

namespace {

// The null test must come first because a transfer may have just one endpoint.
bool IsPlaybackRoute(const Edge* edge) {
  return edge != nullptr && edge->direction == Edge::Direction::kOutput &&
         edge->device_interface_name != "null-sink" &&
         edge->device_interface_name != "null-source";
}

}  // namespace

UpdateRouteConfigs GetPlaybackUpdateRouteConfigs(const std::vector<Transfer>& transfers) {
  UpdateRouteConfigs configs;
  for (const Transfer& transfer : transfers) {
    if (IsPlaybackRoute(transfer.from)) {
      configs.removed.push_back({transfer.from->use_case, transfer.from->device_interface_name});
    }
    if (IsPlaybackRoute(transfer.to)) {
      configs.added.push_back({transfer.to->use_case, transfer.to->device_interface_name});
    }
  }
  return configs;
}

// Matches whole names exactly, so voip-playback gives false.
bool IsMediaUseCase(std::string_view use_case) {
  static constexpr std::string_view kMedia[] = {
      "raw-playback",         "mmap-playback",
      "primary-playback",     "deep-buffer-playback",
      "spatializer-playback", "compress-offload-playback",
      "spatializer-offload-playback"};
  return std::find(std::begin(kMedia), std::end(kMedia), use_case) != std::end(kMedia);
}

// Duplicates go together: removing a from {a, b, a} leaves {b}, and an absent device changes
// nothing.
void RemoveAll(std::vector<std::string>& devices, const std::string& device) {
  std::erase(devices, device);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
