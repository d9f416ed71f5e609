#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Told when the router starts and ends applying a graph, and when an input
// of the graph builder changed without a rebuild. Called with the router
// mutex held; must not call back into the router.
class RoutingStateListener {
 public:
  virtual ~RoutingStateListener() = default;
  virtual void OnRoutingStarting() {}
  virtual void OnRoutingEnded() {}
  virtual void OnRoutingGraphBuilderInputFactorChanged() {}
};

// Told the mix ports patched to each device port after every patch change:
// key a device port name, value the names of the mix ports. Called with the
// router mutex held; must not call back into the router.
class AudioPatchListener {
 public:
  virtual ~AudioPatchListener() = default;
  virtual void OnAudioPatchUpdated(
      const std::unordered_map<std::string, std::vector<std::string>>& patches) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
