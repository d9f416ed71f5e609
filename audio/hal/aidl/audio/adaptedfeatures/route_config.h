#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/router/edge.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

// One playback route: use case and device interface.
struct RouteConfig {
  std::string use_case;
  std::string device;
  bool operator==(const RouteConfig&) const = default;
};

// The playback routes a routing change left and entered.
struct UpdateRouteConfigs {
  std::vector<RouteConfig> removed;
  std::vector<RouteConfig> added;
};

// Playback edges of the transfers (null endpoints skipped), left ones as
// removed and entered ones as added, in transfer order.
UpdateRouteConfigs GetPlaybackUpdateRouteConfigs(const std::vector<Transfer>& transfers);

// The media playback use cases the protection features follow.
bool IsMediaUseCase(std::string_view use_case);

// Removes every entry equal to `device`.
void RemoveAll(std::vector<std::string>& devices, const std::string& device);

template <typename T, typename U>
bool Contains(const std::vector<T>& values, const U& value) {
  for (const T& entry : values) {
    if (entry == value) return true;
  }
  return false;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
