// Keeps the list of current telephony routes and turns changes in it into calls of the concrete
// tuner's UpdateTuningConfiguration. The priority-edge callback only adds routes to the list; the
// graph callback compares the list with the whole graph, reports what went and what came, and then
// replaces it. Volumes take a separate path, stored under their own mutex and passed on to
// SetVoipVolume. The concrete tuner's events reach the extensions through one locked loop, which
// the Deliver, Notify, Dump and parameter helpers share.
#define LOG_TAG "AHal::TelephonyTuner"

#include "audio/hal/aidl/audio/tuner/telephony_tuner.h"

#include <android-base/logging.h>

#include <algorithm>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

namespace {

bool Contains(const std::vector<TelephonyTuner::TelephonyRouteConfig>& configs,
              const TelephonyTuner::TelephonyRouteConfig& config) {
  return std::find(configs.begin(), configs.end(), config) != configs.end();
}

}  // namespace

std::string ExtensionProcessStateToString(TelephonyTuner::Extension::ProcessState state) {
  using ProcessState = TelephonyTuner::Extension::ProcessState;
  switch (state) {
    case ProcessState::kBeforeLoad:
      return "BeforeLoad";
    case ProcessState::kLoaded:
      return "Loaded";
    case ProcessState::kRelease:
      return "Release";
  }
  // Reached only for a number outside the enumerators, for example 7, which gives "7".
  return std::to_string(static_cast<int32_t>(state));
}

void TelephonyTuner::OnRoutingGraphChanged(const RoutingGraph& graph) {
  std::vector<TelephonyRouteConfig> current;
  current.reserve(graph.edges.size());
  for (const Edge& edge : graph.edges) current.push_back(TelephonyRouteConfig::FromEdge(edge));
  std::vector<TelephonyRouteConfig> removed;
  for (const auto& route : routes_) {
    if (!Contains(current, route)) removed.push_back(route);
  }
  // Removals go out before additions, in a call of their own. With routes A and B held and a graph
  // of B and C, the tuner gets A removed, then C added, and hears nothing of B.
  if (!removed.empty()) UpdateTuningConfiguration(removed, {});
  std::vector<TelephonyRouteConfig> added;
  for (const auto& route : current) {
    if (!Contains(routes_, route)) added.push_back(route);
  }
  if (!added.empty()) UpdateTuningConfiguration({}, added);
  // Replaced only after both calls, so routes() still gives the previous list while the tuner
  // handles them.
  routes_ = std::move(current);
}

void TelephonyTuner::OnHighestPriorityEdgesChanged(const std::vector<Transfer>& transfers) {
  // Removal waits for the graph-wide update at the end of the pass.
  std::vector<TelephonyRouteConfig> added;
  for (const Transfer& transfer : transfers) {
    // A transfer without a target edge only ends a route, so there is nothing to add.
    if (transfer.to == nullptr) continue;
    TelephonyRouteConfig route = TelephonyRouteConfig::FromEdge(*transfer.to);
    if (Contains(routes_, route)) continue;
    added.push_back(route);
    // Storing the route at once skips an equal one later in the same transfers and keeps the graph
    // update from reporting it as added again.
    routes_.push_back(std::move(route));
  }
  if (!added.empty()) UpdateTuningConfiguration({}, added);
}

bool TelephonyTuner::SetVolume(const std::vector<float>& gains) {
  if (gains.empty()) {
    LOG(ERROR) << __func__ << ": invalid gains";
    return false;
  }
  {
    // The lock ends before SetVoipVolume, so an implementation may call GetVolume without
    // deadlocking. Gains of 0.4 and 0.6 are both stored and 0.4 is applied; they stay stored even
    // if applying fails.
    std::lock_guard lock(volumes_mutex_);
    voip_volumes_ = gains;
  }
  return SetVoipVolume(gains.front());
}

std::vector<float> TelephonyTuner::GetVolume() {
  std::lock_guard lock(volumes_mutex_);
  return voip_volumes_;
}

template <typename Call>
void TelephonyTuner::ForEachExtension(Call&& call) {
  // The mutex is not recursive, so an extension that calls AddExtension from inside `call` would
  // deadlock too.
  std::lock_guard lock(extensions_mutex_);
  for (const auto& extension : extensions_) {
    if (extension != nullptr) call(*extension);
  }
}

void TelephonyTuner::AddExtension(std::unique_ptr<Extension> extension) {
  std::lock_guard lock(extensions_mutex_);
  extensions_.push_back(std::move(extension));
}

void TelephonyTuner::DeliverRoutingUpdateToExtensions(
    const std::vector<TelephonyRouteConfig>& removed,
    const std::vector<TelephonyRouteConfig>& added) {
  ForEachExtension([&](Extension& extension) { extension.UpdateRouting(removed, added); });
}

void TelephonyTuner::DeliverDspModeToExtensions(DspMode mode, bool is_pre_change) {
  ForEachExtension([&](Extension& extension) { extension.UpdateDspMode(mode, is_pre_change); });
}

void TelephonyTuner::DeliverSoundCardStateToExtensions(bool online) {
  ForEachExtension([&](Extension& extension) { extension.UpdateSoundCardState(online); });
}

void TelephonyTuner::DeliverOnBtHearingAidChanged(bool on) {
  ForEachExtension([&](Extension& extension) { extension.OnBtHearingAidChanged(on); });
}

void TelephonyTuner::NotifyToExtensions(Extension::ProcessState state, int value) {
  ForEachExtension([&](Extension& extension) { extension.Notify(state, value); });
}

void TelephonyTuner::DumpToExtensions(const utils::DumpsysInfo& info) {
  ForEachExtension([&](Extension& extension) { extension.Dump(info); });
}

std::vector<TelephonyTuner::Extension::Parameter> TelephonyTuner::GetParametersFromExtensions(
    std::string_view key) {
  std::vector<Extension::Parameter> parameters;
  ForEachExtension([&](Extension& extension) {
    if (auto parameter = extension.GetParameter(key)) parameters.push_back(std::move(*parameter));
  });
  return parameters;
}

std::optional<bool> TelephonyTuner::GetParameterFromExtensions(std::string_view key) {
  const std::vector<Extension::Parameter> answers = GetParametersFromExtensions(key);
  if (answers.empty()) return std::nullopt;
  // An answer with an empty key still counts as an answer: alone it gives false, not an empty
  // optional, even when its value is true.
  return std::any_of(answers.begin(), answers.end(),
                     [](const auto& answer) { return !answer.key.empty() && answer.value; });
}

void TelephonyTuner::SetParametersToExtensions(std::string_view key, bool value) {
  const Extension::Parameter parameter{std::string(key), value};
  ForEachExtension([&](Extension& extension) { extension.SetParameter(parameter); });
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
