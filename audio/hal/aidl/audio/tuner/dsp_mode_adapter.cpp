/*
 * Translates router callbacks into AddRoutes and RemoveRoutes calls on the derived adapter. A full
 * graph change is compared with the routes kept from the previous graph, while a priority change
 * is passed on directly from its transfers and leaves the kept routes as they are.
 */
#include "audio/hal/aidl/audio/tuner/dsp_mode_adapter.h"

#include <algorithm>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

namespace {

using CaptureRouteConfig = tutils::CaptureRouteConfig;
using ::aidl::android::media::audio::common::AudioChannelLayout;

bool Contains(const std::vector<CaptureRouteConfig>& configs, const CaptureRouteConfig& config) {
  return std::find(configs.begin(), configs.end(), config) != configs.end();
}

}  // namespace

std::string ToString(DspMode mode) {
  switch (mode) {
    case DspMode::kAmbient:
      return "Ambient";
    case DspMode::kRecord:
      return "Record";
    case DspMode::kTelephony:
      return "Telephony";
    case DspMode::kTelephonyQuorv3:
      return "Telephony_QUORV3";
    case DspMode::kUnknown:
      break;
  }
  return "Unknown";
}

int32_t DspModeAdapter::ChannelCount(const Edge& edge) {
  return tutils::ChannelCount(edge.use_case_attributes.channel_layout);
}

void DspModeAdapter::OnRoutingGraphChanged(const RoutingGraph& graph) {
  std::vector<CaptureRouteConfig> highest;
  for (const Edge& edge : graph.highest_priority_edges) {
    highest.push_back(CaptureRouteConfig::FromEdge(edge));
  }
  std::vector<CaptureRouteConfig> all;
  std::vector<CaptureRouteConfig> added;
  for (const Edge& edge : graph.edges) {
    all.push_back(CaptureRouteConfig::FromEdge(edge));
    // Highest-priority edges are left out here but still enter `all`, so their later absence from
    // the graph is reported as a removal.
    if (!Contains(highest, all.back())) added.push_back(all.back());
  }
  if (!added.empty()) AddRoutes(added);
  std::vector<CaptureRouteConfig> gone;
  for (const auto& route : routes_) {
    if (!Contains(all, route)) gone.push_back(route);
  }
  // `gone` was computed against the old routes and must be complete before they are replaced.
  // RemoveRoutes then runs with routes_ already describing the new graph.
  routes_ = std::move(all);
  if (!gone.empty()) RemoveRoutes(gone);
}

void DspModeAdapter::OnHighestPriorityEdgesChanged(const std::vector<Transfer>& transfers) {
  std::vector<CaptureRouteConfig> left;
  std::vector<CaptureRouteConfig> taken;
  for (const Transfer& transfer : transfers) {
    if (transfer.from != nullptr) {
      CaptureRouteConfig config = CaptureRouteConfig::FromEdge(*transfer.from);
      // Overrides the count from FromEdge with the one taken from the channel mask.
      config.channel_count = ChannelCount(*transfer.from);
      left.push_back(std::move(config));
    }
    if (transfer.to != nullptr) {
      CaptureRouteConfig config = CaptureRouteConfig::FromEdge(*transfer.to);
      config.channel_count = ChannelCount(*transfer.to);
      taken.push_back(std::move(config));
    }
  }
  // Removals go first, so a use case that moves between devices ends with its new route in place.
  if (!left.empty()) RemoveRoutes(left);
  if (!taken.empty()) AddRoutes(taken);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
