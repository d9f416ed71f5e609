#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/router/edge.h"
#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Which use-case session plays to or records from which device interface:
// the edges, and per device interface the one edge of highest priority that
// decides how the device is configured. A value type used under the router
// mutex only; `exceptions` collects what failed while the graph was applied.
class RoutingGraph : public utils::Dumpable {
 public:
  RoutingGraph() = default;
  RoutingGraph(const RoutingGraph&) = default;
  RoutingGraph& operator=(const RoutingGraph&) = default;
  ~RoutingGraph() override = default;

  void Dump(const utils::DumpsysInfo& info) override;

  void AddEdge(const Edge& edge) { edges.push_back(edge); }
  // Rebuilds the highest-priority edges (among equal priorities the later
  // edge wins) and gives every edge its interface's device configuration.
  void Complete();
  std::string ToString() const;
  void PrintExceptions() const;
  // Local time of creation, "%c".
  std::string CreationTimeString() const;

  int32_t id = 0;
  std::vector<Edge> edges;
  std::vector<Edge> highest_priority_edges;
  std::chrono::system_clock::time_point creation_time;
  std::vector<std::string> exceptions;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
