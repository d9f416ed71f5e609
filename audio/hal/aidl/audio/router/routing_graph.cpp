// Settles which edge configures each device interface and renders the graph as text for logs and
// dumps. Edges are appended first; Complete() then derives highest_priority_edges from them. Those
// entries are copies, so an edge changed afterwards has to be changed in both lists. The text
// methods read the lists as they stand.
#define LOG_TAG "AHal::RoutingGraph"

#include "audio/hal/aidl/audio/router/routing_graph.h"

#include <android-base/logging.h>

#include <ctime>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

void RoutingGraph::Complete() {
  highest_priority_edges.clear();
  for (const Edge& edge : edges) {
    bool found = false;
    for (Edge& highest : highest_priority_edges) {
      if (highest.device_interface != edge.device_interface) continue;
      found = true;
      // With priorities 3, 5 and 5 on one interface, the first edge is entered, the second
      // replaces it and the third replaces that one in turn.
      if (edge.GetPriority() >= highest.GetPriority()) highest = edge;
    }
    if (!found) highest_priority_edges.push_back(edge);
  }
  // Needs a pass of its own, because the winner is known only after the last edge has been
  // compared. The equality test leaves the winner itself untouched.
  for (Edge& edge : edges) {
    for (const Edge& highest : highest_priority_edges) {
      if (highest.device_interface == edge.device_interface && !(highest == edge)) {
        edge.CopyDeviceInfo(highest);
      }
    }
  }
}

std::string RoutingGraph::ToString() const {
  std::string text = "#" + std::to_string(id) + " Edges(" + std::to_string(edges.size()) + "):\n";
  for (const Edge& edge : edges) text += "  " + edge.ToString() + "\n";
  return text;
}

void RoutingGraph::PrintExceptions() const {
  for (const std::string& exception : exceptions) {
    LOG(ERROR) << __func__ << ": Exception: " << exception;
  }
}

std::string RoutingGraph::CreationTimeString() const {
  // A default-constructed graph still holds the clock's epoch here and prints that date.
  const std::time_t time = std::chrono::system_clock::to_time_t(creation_time);
  std::tm local{};
  localtime_r(&time, &local);
  char buffer[64] = {};
  std::strftime(buffer, sizeof(buffer), "%c", &local);
  return buffer;
}

void RoutingGraph::Dump(const utils::DumpsysInfo& info) {
  utils::Dumpsys(info, LOG_TAG) << "Routing graph created at " << CreationTimeString();
  const utils::DumpsysInfo deeper = info.Deeper();
  utils::Dumpsys(deeper, LOG_TAG) << "Edges (" << edges.size() << "):";
  for (const Edge& edge : edges) utils::Dumpsys(deeper.Deeper(), LOG_TAG) << edge.ToString();
  utils::Dumpsys(deeper, LOG_TAG) << "Highest priority edges (" << highest_priority_edges.size()
                                  << "):";
  for (const Edge& edge : highest_priority_edges) {
    utils::Dumpsys(deeper.Deeper(), LOG_TAG) << edge.ToString();
  }
  utils::Dumpsys(deeper, LOG_TAG) << "Exceptions when applying graph (" << exceptions.size()
                                  << "):";
  for (const std::string& exception : exceptions) {
    utils::Dumpsys(deeper.Deeper(), LOG_TAG) << exception;
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
