// Turns the list of activated port configs into connected audio paths and remembers the applied
// graph for the next comparison. Activate and Deactivate edit the list, then InvalidateLocked
// builds a graph and switches to it in three steps: disconnect old edges, configure devices,
// connect new edges. Reapply runs the same steps on chosen edges of the applied graph without
// building a new one. Failures do not stop the work but are collected as exceptions on the current
// graph and make the result false. Listeners are called with the non-recursive mutex_ held, so
// they must not call back into methods that lock it.
#define LOG_TAG "AHal::Router"

#include "audio/hal/aidl/audio/router/router.h"

#include <android-base/logging.h>

#include <algorithm>
#include <map>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::AudioSource;

namespace {

std::string IdList(const std::vector<int32_t>& ids) {
  std::string text = "[";
  for (size_t i = 0; i < ids.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(ids[i]);
  return text + "]";
}

std::string NameList(const std::vector<std::string>& names) {
  std::string text = "[";
  for (size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : ", ") + names[i];
  return text + "]";
}

// The copy of `edge` in a list of highest-priority edges, null when absent.
const Edge* FindHighest(const std::vector<Edge>& highest, const Edge& edge) {
  // The pointer leads into `highest` itself, so transfers built from it hold only while that list
  // stays unchanged.
  return Edge::FindEdgeWithoutExtras(highest, edge);
}

}  // namespace

// The route manager and the builder get the members, since the parameters have been moved from by
// then. This needs use_case_manager_ and device_manager_ to be declared before them, as members
// initialize in declaration order, and device_manager must not be null.
Router::Router(PathController* path_controller, UseCaseManager use_case_manager,
               std::unique_ptr<device::DeviceManager> device_manager)
    : path_controller_(path_controller),
      use_case_manager_(std::move(use_case_manager)),
      device_manager_(std::move(device_manager)),
      port_route_manager_(use_case_manager_, *device_manager_),
      builder_(use_case_manager_, *device_manager_) {}

bool Router::Initialize(const std::vector<PortRouteManager::Latency>& latencies) {
  std::lock_guard lock(mutex_);
  return port_route_manager_.Initialize(latencies);
}

void Router::AddRoutingGraphListener(RoutingGraphListener* listener) {
  // Null is ignored, but a listener added twice is called twice. The list holds plain pointers and
  // is changed without mutex_, so add listeners before routing starts and keep them alive while
  // the router may call them.
  if (listener != nullptr) routing_graph_listeners_.push_back(listener);
}

void Router::AddRoutingStateListener(RoutingStateListener* listener) {
  if (listener != nullptr) routing_state_listeners_.push_back(listener);
}

void Router::AddAudioPatchListener(AudioPatchListener* listener) {
  if (listener != nullptr) audio_patch_listeners_.push_back(listener);
}

void Router::AddAccessoryListener(AccessoryListener* listener) {
  std::lock_guard lock(mutex_);
  port_route_manager_.AddAccessoryListener(listener);
}

// Forwarding operations.

bool Router::ConnectDevice(const AudioPort& requested, int32_t& new_port_id) {
  // The forwarding methods hold mutex_ around the manager call. Code that already holds it has to
  // use port_route_manager_ directly, because one thread must not lock this mutex twice.
  std::lock_guard lock(mutex_);
  return port_route_manager_.ConnectDevice(requested, new_port_id);
}

bool Router::DisconnectDevice(int32_t port_id) {
  std::lock_guard lock(mutex_);
  return port_route_manager_.DisconnectDevice(port_id);
}

bool Router::IsDeviceTemplatePortConnected(int32_t template_port_id) {
  std::lock_guard lock(mutex_);
  return port_route_manager_.IsDeviceTemplatePortConnected(template_port_id);
}

bool Router::HasDynamicPort(int32_t port_id) {
  std::lock_guard lock(mutex_);
  return port_route_manager_.HasDynamicPort(port_id);
}

bool Router::HasPortConfigOnPort(int32_t port_id) {
  std::lock_guard lock(mutex_);
  return port_route_manager_.HasPortConfigOnPort(port_id);
}

std::optional<Router::AudioPort> Router::GetPortDescriptor(int32_t port_id) {
  std::lock_guard lock(mutex_);
  return port_route_manager_.GetPortDescriptor(port_id);
}

std::optional<Router::AudioPort> Router::GetPortDescriptor(const std::string& name) {
  std::lock_guard lock(mutex_);
  return port_route_manager_.GetPortDescriptor(name);
}

bool Router::IsTelephonyRoutingPatch(int32_t patch_id) {
  std::lock_guard lock(mutex_);
  return port_route_manager_.IsTelephonyRoutingPatch(patch_id);
}

std::vector<int32_t> Router::GetLinkedConfigIds(int32_t config_id) {
  std::lock_guard lock(mutex_);
  return port_route_manager_.GetLinkedConfigIds(config_id);
}

bool Router::IsPortConfigurationValid(const AudioPortConfig& config) {
  std::lock_guard lock(mutex_);
  return port_route_manager_.IsPortConfigurationValid(config);
}

bool Router::UpdateOrAddPortConfiguration(const AudioPortConfig& requested, AudioPortConfig& out) {
  std::lock_guard lock(mutex_);
  return port_route_manager_.UpdateOrAddPortConfiguration(requested, out);
}

bool Router::ResetPortConfiguration(int32_t config_id) {
  std::lock_guard lock(mutex_);
  return port_route_manager_.ResetPortConfiguration(config_id);
}

bool Router::IsStreamOpenedOnPortConfig(int32_t config_id) {
  std::lock_guard lock(mutex_);
  return port_route_manager_.IsStreamOpenedOnPortConfig(config_id);
}

bool Router::IsPortConfigInPatch(int32_t config_id) {
  std::lock_guard lock(mutex_);
  return port_route_manager_.IsPortConfigInPatch(config_id);
}

bool Router::ContainsPortConfig(int32_t config_id) {
  std::lock_guard lock(mutex_);
  return port_route_manager_.ContainsPortConfig(config_id);
}

std::optional<Router::AudioPortConfig> Router::GetPortConfig(int32_t config_id) {
  std::lock_guard lock(mutex_);
  const AudioPortConfig* config = port_route_manager_.GetPortConfig(config_id);
  if (config == nullptr) return std::nullopt;
  return *config;
}

bool Router::IsInternalPort(int32_t port_id) {
  std::lock_guard lock(mutex_);
  return port_route_manager_.IsInternalPort(port_id);
}

device::SpatialDeviceInterface* Router::GetSpatialDevice(int32_t config_id) {
  std::lock_guard lock(mutex_);
  return port_route_manager_.GetSpatialDevice(config_id);
}

int32_t Router::GetLatency(int32_t first_config_id, int32_t second_config_id) {
  std::lock_guard lock(mutex_);
  return port_route_manager_.GetLatency(first_config_id, second_config_id);
}

// Patches.

bool Router::UpdateOrAddPatch(const AudioPatch& requested, AudioPatch& out) {
  std::lock_guard lock(mutex_);
  if (!port_route_manager_.UpdateOrAddPatch(requested, out)) return false;
  auto in_patch = [&out](int32_t id) {
    return std::find(out.sinkPortConfigIds.begin(), out.sinkPortConfigIds.end(), id) !=
               out.sinkPortConfigIds.end() ||
           std::find(out.sourcePortConfigIds.begin(), out.sourcePortConfigIds.end(), id) !=
               out.sourcePortConfigIds.end();
  };
  // Moves the activated configs of this patch to the front and keeps the relative order on both
  // sides. With [3, 5, 7] active and a patch holding 7, the list becomes [7, 3, 5], and BuildGraph
  // receives it in that order.
  std::stable_partition(activated_config_ids_.begin(), activated_config_ids_.end(), in_patch);
  LOG(DEBUG) << __func__ << ": updated activated config " << IdList(activated_config_ids_);
  NotifyBuilderInputChanged();
  NotifyPatchUpdate();
  return true;
}

bool Router::ResetPatch(int32_t patch_id) {
  std::lock_guard lock(mutex_);
  if (!port_route_manager_.ResetPatch(patch_id)) return false;
  NotifyBuilderInputChanged();
  NotifyPatchUpdate();
  return true;
}

void Router::NotifyBuilderInputChanged() {
  for (RoutingStateListener* listener : routing_state_listeners_) {
    listener->OnRoutingGraphBuilderInputFactorChanged();
  }
}

// Rebuilds the whole map from device port name to linked port names, so listeners get the full
// state and not a change. A device port without a resolvable link is left out. Configs are visited
// by rising ID, so if two linked ones share a port name, the higher ID's list is kept.
void Router::NotifyPatchUpdate() {
  std::map<int32_t, const AudioPortConfig*> device_configs;
  for (const AudioPortConfig& config : port_route_manager_.port_configs()) {
    if (config.ext.getTag() == AudioPortExt::Tag::device) device_configs[config.id] = &config;
  }
  std::unordered_map<std::string, std::vector<std::string>> patches;
  for (const auto& [id, config] : device_configs) {
    auto port = port_route_manager_.GetPortDescriptor(config->portId);
    if (!port.has_value()) {
      LOG(WARNING) << __func__ << ": unable to find port " << config->portId;
      continue;
    }
    std::vector<std::string> names;
    for (int32_t linked : port_route_manager_.GetLinkedConfigIds(id)) {
      const AudioPortConfig* mix = port_route_manager_.GetPortConfig(linked);
      if (mix == nullptr) continue;
      auto mix_port = port_route_manager_.GetPortDescriptor(mix->portId);
      if (mix_port.has_value()) names.push_back(mix_port->name);
    }
    if (names.empty()) continue;
    LOG(VERBOSE) << __func__ << ": " << port->name << " is linked to " << NameList(names);
    patches[port->name] = std::move(names);
  }
  for (AudioPatchListener* listener : audio_patch_listeners_) listener->OnAudioPatchUpdated(patches);
}

// Graph application.

bool Router::InvalidateLocked() {
  // The caller must hold mutex_. The new graph goes into current_graph_ while applied_graph_ still
  // describes what is connected, so the two can be compared and failures during the switch land on
  // the new one.
  current_graph_ = builder_.BuildGraph(activated_config_ids_, port_route_manager_.port_configs(),
                                       port_route_manager_.patches());
  std::vector<Edge> removed, added, kept;
  Edge::CompareEdges(applied_graph_.edges, current_graph_.edges, removed, added, kept);
  Transfers transfers = Transfer::TransferringEdges(applied_graph_.highest_priority_edges,
                                                    current_graph_.highest_priority_edges);
  const bool changed = !transfers.empty() || !removed.empty() || !added.empty();
  if (!changed) {
    LOG(INFO) << __func__ << ": nothing change between graph #" << applied_graph_.id << " and #"
              << current_graph_.id;
  } else {
    for (RoutingStateListener* listener : routing_state_listeners_) listener->OnRoutingStarting();
    LOG(INFO) << __func__ << ": new graph " << current_graph_.ToString();
    LOG(INFO) << __func__ << ": ============ apply graph #" << current_graph_.id << " ["
              << current_graph_.CreationTimeString() << "] start ============";
    // Old edges go down before devices are configured and new ones come up after, with the speaker
    // last on the way down and first on the way up.
    Edge::SortEdges(Edge::SortStrategy::kSpeakerLast, removed);
    for (const Edge& edge : removed) DisconnectEdge(edge);
    std::vector<Edge> reconnect;
    UpdateDeviceInterfaceSettings(transfers, kept, reconnect);
    // The list already holds the kept edges that Configure had to take down, so one sort and one
    // loop bring up both kinds.
    reconnect.insert(reconnect.end(), added.begin(), added.end());
    Edge::SortEdges(Edge::SortStrategy::kSpeakerFirst, reconnect);
    for (const Edge& edge : reconnect) ConnectEdge(edge);
    if (!current_graph_.exceptions.empty()) {
      LOG(ERROR) << __func__ << ": !!!!!!!!!! apply graph # " << current_graph_.id
                 << " end with exceptions !!!!!!!!!!";
      current_graph_.PrintExceptions();
    } else {
      LOG(INFO) << __func__ << ": ============ apply graph #" << current_graph_.id
                << " end ============";
    }
    for (RoutingStateListener* listener : routing_state_listeners_) listener->OnRoutingEnded();
  }
  // `transfers` points into both graphs: not used past this point.
  applied_graph_ = current_graph_;
  // The copy above is made even without a change, so the applied graph takes the new ID, but graph
  // listeners hear only of changes.
  if (changed) {
    for (RoutingGraphListener* listener : routing_graph_listeners_) {
      listener->OnRoutingGraphChanged(applied_graph_);
    }
  }
  // False reports exceptions, not a rollback: the graph stays applied and the activated IDs stay
  // in the list.
  return applied_graph_.exceptions.empty();
}

// Runs the steps of ConnectEdge in reverse: disconnect the edge, reset its path and, if it was the
// interface's last edge, reset the device path and disable the interface. Listeners are told
// first, while the edge is still connected. The edge must carry a non-null device_interface.
void Router::DisconnectEdge(const Edge& edge) {
  for (RoutingGraphListener* listener : routing_graph_listeners_) {
    listener->OnEdgeDisconnecting(edge);
  }
  device::DeviceInterface* interface = edge.device_interface;
  interface->Disconnect(edge);
  path_controller_->ResetPath(edge.ToPath());
  // Other edges still use the interface, so it has to stay enabled with its device path.
  if (!interface->connected_edges().empty()) return;
  if (!interface->highest_priority_edge().has_value()) {
    LOG(WARNING) << __func__ << ": no enabled edge";
    current_graph_.exceptions.push_back("No enabled edge on " + edge.device_interface_name);
    return;
  }
  const Edge highest = *interface->highest_priority_edge();
  bool reset = false;
  const std::string with_extras = highest.GetDeviceInterfaceNameWithExtras();
  // The name with extras is tried first; the plain interface name is the fallback when there are
  // no path extras, the controller lacks that path or the reset fails. ConnectEdge follows the
  // same rule, and the two must stay in step or a path could be left applied.
  if (highest.device_extras.HasPathExtras() && path_controller_->SupportsPath(with_extras)) {
    reset = path_controller_->ResetPath(with_extras);
  }
  if (!reset && path_controller_->SupportsPath(highest.device_interface_name)) {
    path_controller_->ResetPath(highest.device_interface_name);
  }
  if (!interface->Disable()) {
    current_graph_.exceptions.push_back("Failed to disable device on edge " + highest.ToPath());
  }
}

// The first edge on an interface brings up the device and its path before the edge's own path;
// later edges skip that. A failed Enable or a missing highest edge is recorded as an exception,
// yet the edge is still connected.
void Router::ConnectEdge(const Edge& edge) {
  device::DeviceInterface* interface = edge.device_interface;
  if (interface->connected_edges().empty()) {
    if (interface->highest_priority_edge().has_value()) {
      const Edge highest = *interface->highest_priority_edge();
      if (!interface->Enable()) {
        current_graph_.exceptions.push_back("Failed to enable device on edge " + highest.ToPath());
      }
      bool applied = false;
      const std::string with_extras = highest.GetDeviceInterfaceNameWithExtras();
      if (highest.device_extras.HasPathExtras() && path_controller_->SupportsPath(with_extras)) {
        applied = path_controller_->ApplyPath(with_extras);
      }
      if (!applied && path_controller_->SupportsPath(highest.device_interface_name)) {
        path_controller_->ApplyPath(highest.device_interface_name);
      }
    } else {
      LOG(WARNING) << __func__ << ": no highest edge on " << edge.device_interface_name;
      current_graph_.exceptions.push_back("No highest edge on " + edge.device_interface_name);
    }
  }
  path_controller_->ApplyPath(edge.ToPath());
  interface->Connect(edge);
  for (RoutingGraphListener* listener : routing_graph_listeners_) listener->OnEdgeConnected(edge);
}

void Router::LogTransferring(const Transfers& transfers) const {
  static constexpr const char* kFunction = "LogTransferring";
  LOG(INFO) << kFunction << ": Transferring (" << transfers.size() << "):";
  for (const Transfer& transfer : transfers) {
    LOG(INFO) << kFunction << ":   " << (transfer.from ? transfer.from->ToPath() : "(null)")
              << " => " << (transfer.to ? transfer.to->ToPath() : "(null)");
  }
}

// Configures devices for changed highest-priority edges in at most two rounds, then commits them.
// The second round handles edges that the first had to pull off a shared device. Edges
// disconnected on the way move from kept to reconnect, and the caller must connect them. Without
// transfers, nothing is committed and no listener is called.
void Router::UpdateDeviceInterfaceSettings(Transfers& transfers, std::vector<Edge>& kept,
                                           std::vector<Edge>& reconnect) {
  if (transfers.empty()) return;
  LogTransferring(transfers);
  std::vector<device::Device*> touched;
  Transfers further = Configure(transfers, kept, reconnect, touched);
  if (!further.empty()) {
    LogTransferring(further);
    // There is no third round. Transfers still produced by the second are dropped and recorded as
    // an exception, while the edges it took down are in reconnect all the same.
    if (!Configure(further, kept, reconnect, touched).empty()) {
      LOG(WARNING) << __func__ << ": must not contains any new transferring edges";
      current_graph_.exceptions.push_back("Must null transferring contains edges");
    }
  }
  transfers.insert(transfers.end(), further.begin(), further.end());
  for (device::Device* device : touched) {
    LOG(INFO) << __func__ << ": commit " << device->name();
    // Commits wait until both rounds are over, so a device with several configured interfaces is
    // committed once. One failure does not keep the other devices from being committed.
    if (!device->Commit()) {
      LOG(WARNING) << __func__ << ": commit " << device->name()
                   << " failed, but move on next device";
      current_graph_.exceptions.push_back("Failed to commit " + std::string(device->name()));
    }
  }
  for (RoutingGraphListener* listener : routing_graph_listeners_) {
    listener->OnHighestPriorityEdgesChanged(transfers);
  }
}

// Offers each newly highest edge to its interface and acts on the answer. Accepted or refused ends
// the attempts; a disconnect answer takes down the kept edges on that interface or device, moves
// them to reconnect and asks again. The returned transfers name highest edges that need
// configuring again.
Router::Transfers Router::Configure(const Transfers& transfers, std::vector<Edge>& kept,
                                    std::vector<Edge>& reconnect,
                                    std::vector<device::Device*>& touched) {
  static constexpr int kMaxAttempts = 3;
  Transfers further;
  for (const Transfer& transfer : transfers) {
    // Only a transfer with an empty from and a set to is configured. A highest edge that stays but
    // needs configuring again must therefore come as two transfers, {edge, null} and {null, edge},
    // as Reapply passes it.
    if (transfer.from != nullptr || transfer.to == nullptr) continue;
    const Edge edge = *transfer.to;
    device::DeviceInterface* interface = edge.device_interface;
    LOG(INFO) << __func__ << ": config device " << edge.ToPath();
    device::Device* device = interface->GetDevice(edge.device_interface_name);
    if (device != nullptr && std::find(touched.begin(), touched.end(), device) == touched.end()) {
      touched.push_back(device);
    }
    int status = device::Device::kConfigureRefused;
    // If the first answer is disconnect-interface and the second is accepted, the loop ends after
    // two attempts. A third disconnect answer still takes edges down, but no attempt is left and
    // the status is recorded as a failure.
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
      device::InterfaceConfig config;
      const int32_t hifi_id = edge.device_extras.hifi_config_id;
      // A nonzero hifi_config_id replaces the device config: with hifi 12 and device config 4,
      // config 12 is looked up and has_hifi is true; with hifi 0 it is 4 and false. If the lookup
      // finds nothing, Configure still runs with a default port config.
      const AudioPortConfig* port_config =
          port_route_manager_.GetPortConfig(hifi_id != 0 ? hifi_id : edge.device_config_id);
      if (port_config != nullptr) config.device_port_config = *port_config;
      config.has_hifi = hifi_id != 0;
      config.voice = edge.device_extras.voice_call;
      if (edge.device_extras.source != AudioSource::SYS_RESERVED_INVALID) {
        config.source = edge.device_extras.source;
      }
      config.hac = edge.device_extras.hac;
      status = interface->Configure(edge, config);
      if (status == device::Device::kConfigureAccepted ||
          status == device::Device::kConfigureRefused) {
        break;
      }
      if (status == device::Device::kConfigureDisconnectInterface) {
        for (auto it = kept.begin(); it != kept.end();) {
          if (it->device_interface != interface) {
            ++it;
            continue;
          }
          DisconnectEdge(*it);
          reconnect.push_back(*it);
          it = kept.erase(it);
        }
      } else if (status == device::Device::kConfigureDisconnectDevice && device != nullptr) {
        for (auto it = kept.begin(); it != kept.end();) {
          if (it->device_interface->GetDevice(it->device_interface_name) != device) {
            ++it;
            continue;
          }
          DisconnectEdge(*it);
          // Edges on other interfaces of the device may have gone down too, so their highest edges
          // are queued for the second round. Both pointers lead into the graphs' own lists, which
          // must not change until UpdateDeviceInterfaceSettings is done.
          const Edge* applied = FindHighest(applied_graph_.highest_priority_edges, *it);
          const Edge* current = FindHighest(current_graph_.highest_priority_edges, *it);
          if (applied != nullptr && current != nullptr) {
            further.push_back({applied, nullptr});
            further.push_back({nullptr, current});
          }
          reconnect.push_back(*it);
          it = kept.erase(it);
        }
      }
    }
    if (status != device::Device::kConfigureAccepted) {
      current_graph_.exceptions.push_back("Failed to config device on " +
                                          edge.device_interface_name +
                                          ", status = " + std::to_string(status));
    }
  }
  return further;
}

// Activation.

std::unique_lock<std::mutex> Router::RequestActivateScopedLock(int32_t config_id) {
  // Locks mutex_ and hands the lock to the caller, which keeps other threads out of routing until
  // it is released. ID and thread are noted so that Activate, called by this thread for this ID,
  // knows not to lock again.
  std::unique_lock lock(mutex_);
  LOG(INFO) << __func__ << ": requesting scoped lock for " << config_id;
  // An ID found here was not cleared by ReleaseActivatingConfigId before its holder let go of the
  // lock.
  const int32_t old = activating_config_id_;
  if (old != -1 && old != config_id) {
    LOG(WARNING) << __func__ << ": another config " << old << " is activating, overwriting";
  }
  activating_config_id_ = config_id;
  activating_thread_ = std::this_thread::get_id();
  return lock;
}

// Clears the note only; the mutex is released through the lock object that the caller owns. Call
// this while that lock is still held, or a later Activate on this thread for the same ID would
// skip locking without owning the mutex.
void Router::ReleaseActivatingConfigId() {
  const int32_t id = activating_config_id_;
  if (id == -1) return;
  LOG(INFO) << __func__ << ": releasing scoped lock for " << id;
  activating_config_id_ = -1;
  activating_thread_ = std::thread::id();
}

// The thread has to match as well as the ID, because another thread that activates the same config
// must still wait for mutex_. An ID of -1 means unset and never matches.
bool Router::HoldsScopedLock(int32_t config_id) const {
  return config_id != -1 && config_id == activating_config_id_ &&
         activating_thread_.load() == std::this_thread::get_id();
}

// An ID that is already active counts as success but leaves *added false, so the caller can undo
// only its own change. New IDs go to the back of the list.
bool Router::AddActivatedPortConfiguration(int32_t config_id, bool* added) {
  if (added != nullptr) *added = false;
  if (!port_route_manager_.ContainsPortConfig(config_id)) {
    LOG(ERROR) << __func__ << ": can not find port config with id = " << config_id;
    return false;
  }
  if (std::find(activated_config_ids_.begin(), activated_config_ids_.end(), config_id) !=
      activated_config_ids_.end()) {
    LOG(WARNING) << __func__ << ": the port config " << config_id << " has already activated";
    return true;
  }
  activated_config_ids_.push_back(config_id);
  if (added != nullptr) *added = true;
  return true;
}

// Deactivate a config before resetting it: an ID whose port config no longer exists is logged and
// left in the list.
void Router::RemoveActivatedPortConfiguration(int32_t config_id) {
  if (!port_route_manager_.ContainsPortConfig(config_id)) {
    LOG(ERROR) << __func__ << ": can not find port config with id = " << config_id;
    return;
  }
  auto it = std::find(activated_config_ids_.begin(), activated_config_ids_.end(), config_id);
  if (it == activated_config_ids_.end()) {
    LOG(ERROR) << __func__ << ": the port config was not activated " << config_id;
    return;
  }
  activated_config_ids_.erase(it);
}

bool Router::Activate(int32_t config_id) {
  // The stream holding the scoped lock activates its own configuration.
  const bool scoped = HoldsScopedLock(config_id);
  // Deferred so that this object owns the mutex only when the caller does not; a scoped lock stays
  // with its holder after the return.
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  if (!scoped) lock.lock();
  LOG(INFO) << __func__ << ": activate " << config_id << (scoped ? " with" : " without")
            << " a scoped lock";
  if (!AddActivatedPortConfiguration(config_id)) return false;
  return InvalidateLocked();
}

bool Router::Activate(int32_t uplink_id, int32_t downlink_id) {
  const bool scoped = HoldsScopedLock(uplink_id) || HoldsScopedLock(downlink_id);
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  if (!scoped) lock.lock();
  LOG(INFO) << __func__ << ": activate " << uplink_id << " and " << downlink_id
            << (scoped ? " with" : " without") << " a scoped lock ";
  // Both IDs are added before the graph is built, so the pair causes one switch. With 4 active and
  // 9 unknown, a call for uplink 6 and downlink 9 adds 6 and removes it again, while one for
  // uplink 4 and downlink 9 leaves 4 alone.
  bool uplink_added = false;
  if (!AddActivatedPortConfiguration(uplink_id, &uplink_added)) return false;
  if (!AddActivatedPortConfiguration(downlink_id)) {
    // Take back only what this call added: an uplink active before stays.
    if (uplink_added) {
      activated_config_ids_.erase(
          std::find(activated_config_ids_.begin(), activated_config_ids_.end(), uplink_id));
    }
    return false;
  }
  return InvalidateLocked();
}

// Locks without asking HoldsScopedLock, so a thread must release its scoped lock before calling.
// The graph is rebuilt even if the ID was not active, and the result tells only whether the graph
// carries exceptions.
bool Router::Deactivate(int32_t config_id) {
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__ << ": deactivate " << config_id;
  RemoveActivatedPortConfiguration(config_id);
  return InvalidateLocked();
}

bool Router::Deactivate(int32_t first_id, int32_t second_id) {
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__ << ": deactivate " << first_id << " and " << second_id;
  // Both IDs go before the rebuild, so no graph with just one of them is applied.
  RemoveActivatedPortConfiguration(first_id);
  RemoveActivatedPortConfiguration(second_id);
  return InvalidateLocked();
}

// Reapply.

std::string Router::DeviceConnectionOf(const Edge& edge) const {
  const AudioPortConfig* config = port_route_manager_.GetPortConfig(edge.device_config_id);
  // The tag is checked before get, because reading an AIDL union by the wrong tag aborts.
  if (config == nullptr || config->ext.getTag() != AudioPortExt::Tag::device) return "";
  return config->ext.get<AudioPortExt::Tag::device>().device.type.connection;
}

bool Router::ReapplyByDeviceConnections(const std::vector<std::string>& connections) {
  std::lock_guard lock(mutex_);
  return Reapply(
      [&](const Edge& edge) {
        const std::string connection = DeviceConnectionOf(edge);
        return std::find(connections.begin(), connections.end(), connection) !=
               connections.end();
      },
      "device " + NameList(connections));
}

bool Router::RestartByUseCases(const std::vector<std::string>& use_cases) {
  std::lock_guard lock(mutex_);
  return Reapply(
      [&](const Edge& edge) {
        return std::find(use_cases.begin(), use_cases.end(), edge.use_case) != use_cases.end();
      },
      "use case " + NameList(use_cases));
}

bool Router::Reapply(const std::function<bool(const Edge&)>& is_selected,
                     const std::string& description) {
  // Work on the current graph: it is the applied graph's copy from here on,
  // so the transfers point into a list that stays put until the end.
  current_graph_ = applied_graph_;
  // Failures of an earlier run must not turn this one's result to false.
  current_graph_.exceptions.clear();
  std::vector<Edge> selected, kept;
  Transfers transfers;
  for (const Edge& edge : current_graph_.edges) {
    if (!is_selected(edge)) {
      kept.push_back(edge);
      continue;
    }
    selected.push_back(edge);
    // FindHighest can return an entry that differs from this edge, so the comparison keeps only an
    // edge that is itself the highest. It gets two transfers because Configure skips one with both
    // ends set.
    if (const Edge* highest = FindHighest(current_graph_.highest_priority_edges, edge);
        highest != nullptr && *highest == edge) {
      transfers.push_back({highest, nullptr});
      transfers.push_back({nullptr, highest});
    }
  }
  return ReapplyLocked(transfers, kept, selected, description);
}

// Takes the selected edges down, configures and brings them up again, in the order
// InvalidateLocked uses. UpdateDeviceInterfaceSettings may add kept edges to `selected`, hence the
// second sort covers them too. The set of edges stays the same, and OnRoutingGraphChanged is not
// sent.
bool Router::ReapplyLocked(Transfers& transfers, std::vector<Edge>& kept,
                           std::vector<Edge>& selected, const std::string& description) {
  // No matching edge is a success, and listeners see neither a start nor an end.
  if (selected.empty()) return true;
  for (RoutingStateListener* listener : routing_state_listeners_) listener->OnRoutingStarting();
  LOG(INFO) << __func__ << ": ============ reapply graph #" << current_graph_.id << " for "
            << description << " start ============";
  Edge::SortEdges(Edge::SortStrategy::kSpeakerLast, selected);
  for (const Edge& edge : selected) DisconnectEdge(edge);
  UpdateDeviceInterfaceSettings(transfers, kept, selected);
  Edge::SortEdges(Edge::SortStrategy::kSpeakerFirst, selected);
  for (const Edge& edge : selected) ConnectEdge(edge);
  applied_graph_ = current_graph_;
  if (!applied_graph_.exceptions.empty()) {
    LOG(ERROR) << __func__ << ": !! reapply graph # " << applied_graph_.id
               << " end with exceptions !!";
    applied_graph_.PrintExceptions();
  } else {
    LOG(INFO) << __func__ << ": ============ reapply graph #" << applied_graph_.id
              << " end ============";
  }
  for (RoutingStateListener* listener : routing_state_listeners_) listener->OnRoutingEnded();
  return applied_graph_.exceptions.empty();
}

// Builder inputs.

void Router::SetBtScoEnabled(bool enabled) {
  // No graph is built here: connected edges stay as they are until a later Activate or Deactivate
  // builds one with the new input.
  std::lock_guard lock(mutex_);
  builder_.set_sco_enabled(enabled);
  NotifyBuilderInputChanged();
}

void Router::SetBtA2dpEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  builder_.set_a2dp_enabled(enabled);
  NotifyBuilderInputChanged();
}

void Router::SetBtLeEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  builder_.set_le_enabled(enabled);
  NotifyBuilderInputChanged();
}

Router::BluetoothInputs Router::bluetooth_inputs() {
  std::lock_guard lock(mutex_);
  return {.sco = builder_.sco_enabled(), .a2dp = builder_.a2dp_enabled(), .le = builder_.le_enabled()};
}

void Router::OnHacStateChanged(bool enabled) {
  std::lock_guard lock(mutex_);
  // Unlike the Bluetooth setters, this one and OnAudioModeChanged tell no listener that a builder
  // input changed.
  builder_.set_hac_enabled(enabled);
}

void Router::OnAudioModeChanged(AudioMode mode) {
  std::lock_guard lock(mutex_);
  builder_.set_audio_mode(mode);
}

// Switches simulated connections on the external devices only while no port is dynamic; otherwise
// it returns false and changes nothing. Asking for the present state succeeds at once, even with
// dynamic ports.
bool Router::SetSimulatingDeviceConnection(bool enable) {
  std::lock_guard lock(mutex_);
  if (simulating_device_connection_ == enable) return true;
  const bool any_dynamic =
      std::any_of(port_route_manager_.ports().begin(), port_route_manager_.ports().end(),
                  [this](const AudioPort& port) {
                    // Asks the manager directly, as the router's own HasDynamicPort would lock
                    // mutex_ a second time.
                    return port_route_manager_.HasDynamicPort(port.id);
                  });
  if (any_dynamic) {
    LOG(ERROR) << __func__ << ": can't set the simulating connection flag to "
               << (enable ? "true" : "false");
    return false;
  }
  for (device::Device* device : device_manager_->GetDevices()) {
    if (device->external_device() != nullptr) {
      device->external_device()->EnableSimulatedDeviceConnections(enable);
    }
  }
  simulating_device_connection_ = enable;
  return true;
}

RoutingGraph Router::applied_graph() {
  std::lock_guard lock(mutex_);
  return applied_graph_;
}

std::vector<int32_t> Router::activated_config_ids() {
  std::lock_guard lock(mutex_);
  return activated_config_ids_;
}

void Router::Dump(const utils::DumpsysInfo& info) {
  // Held for the whole dump, so it waits for a running switch and prints ports, active IDs and
  // graph from the same moment.
  std::lock_guard lock(mutex_);
  port_route_manager_.Dump(info);
  device_manager_->Dump(info);
  utils::Dumpsys(info, LOG_TAG) << "Router:";
  const utils::DumpsysInfo deeper = info.Deeper();
  const int32_t activating = activating_config_id_;
  {
    utils::Dumpsys line(deeper, LOG_TAG);
    line << "Activating config ID: ";
    if (activating == -1) {
      line << "(unset)";
    } else {
      line << activating;
    }
  }
  utils::Dumpsys(deeper, LOG_TAG) << "Active port config IDs (" << activated_config_ids_.size()
                                  << "):";
  for (int32_t id : activated_config_ids_) utils::Dumpsys(deeper.Deeper(), LOG_TAG) << id;
  applied_graph_.Dump(deeper);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
