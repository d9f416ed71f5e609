#pragma once

#include <vector>

#include "audio/hal/aidl/audio/router/edge.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

class RoutingGraph;

// Told by the router about every applied routing graph. Called on the
// router caller's thread with the router mutex held, in list order; must not
// call back into the router. References are valid for the call only.
class RoutingGraphListener {
 public:
  virtual ~RoutingGraphListener() = default;
  virtual void OnRoutingGraphChanged(const RoutingGraph& /*graph*/) {}
  virtual void OnHighestPriorityEdgesChanged(const std::vector<Transfer>& /*transfers*/) {}
  virtual void OnEdgeConnected(const Edge& /*edge*/) {}
  virtual void OnEdgeDisconnecting(const Edge& /*edge*/) {}
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
