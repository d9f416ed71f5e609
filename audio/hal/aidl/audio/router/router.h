#pragma once

#include <aidl/android/hardware/audio/core/AudioPatch.h>
#include <aidl/android/media/audio/common/AudioMode.h>
#include <aidl/android/media/audio/common/AudioPort.h>
#include <aidl/android/media/audio/common/AudioPortConfig.h>
#include <android-base/thread_annotations.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/hal/aidl/audio/device/device_manager.h"
#include "audio/hal/aidl/audio/path_controller.h"
#include "audio/hal/aidl/audio/router/port_route_manager.h"
#include "audio/hal/aidl/audio/router/routing_graph.h"
#include "audio/hal/aidl/audio/router/routing_graph_builder.h"
#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/audio/router/routing_state_listener.h"
#include "audio/hal/aidl/audio/state/telephony_configuration.h"
#include "audio/hal/aidl/audio/usecase/use_case_manager.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// The single owner of routing state: the use-case and device managers, the
// port route manager, the graph builder, the current and applied routing
// graphs and the activated port configurations. Turns input changes into a
// new graph and applies the difference to devices and mixer paths:
// disconnect, reset path, disable; configure, commit; enable, apply path,
// connect. Every listener, device and path-controller call runs on the
// caller's thread with the router mutex held.
//
// Locking: operations whose names end in "Locked" need the caller to hold
// mutex(); every other operation takes it itself, except Activate() for the
// port configuration that holds the scoped activation lock. Failures while
// applying a graph never stop the application: they are collected as the
// graph's exceptions and make the result false.
class Router : public utils::Dumpable, public TelephonyConfigurationListener {
 public:
  using AudioPatch = ::aidl::android::hardware::audio::core::AudioPatch;
  using AudioPort = ::aidl::android::media::audio::common::AudioPort;
  using AudioPortConfig = ::aidl::android::media::audio::common::AudioPortConfig;
  using AudioMode = ::aidl::android::media::audio::common::AudioMode;

  Router(PathController* path_controller, UseCaseManager use_case_manager,
         std::unique_ptr<device::DeviceManager> device_manager);
  ~Router() override = default;
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  void Dump(const utils::DumpsysInfo& info) override;

  // Telephony configuration: only HAC and the audio mode matter here.
  void OnCellularInfoChanged(const CellularInfo&) override {}
  void OnCallStateChanged(const CallState&) override {}
  void OnTtyModeChanged(TtyMode) override {}
  void OnHacStateChanged(bool enabled) override;
  void OnAudioModeChanged(AudioMode mode) override;

  // Start-up only: the port route manager's tables and the listener lists.
  bool Initialize(const std::vector<PortRouteManager::Latency>& latencies);
  void AddRoutingGraphListener(RoutingGraphListener* listener);
  void AddRoutingStateListener(RoutingStateListener* listener);
  void AddAudioPatchListener(AudioPatchListener* listener);
  void AddAccessoryListener(AccessoryListener* listener);

  std::mutex& mutex() RETURN_CAPABILITY(mutex_) { return mutex_; }
  // For reads under mutex().
  PortRouteManager& port_route_manager() { return port_route_manager_; }
  UseCaseManager& use_case_manager() { return use_case_manager_; }
  device::DeviceManager& device_manager() { return *device_manager_; }

  // Port route manager operations under the mutex; none rebuilds the graph.
  bool ConnectDevice(const AudioPort& requested, int32_t& new_port_id);
  bool DisconnectDevice(int32_t port_id);
  bool IsDeviceTemplatePortConnected(int32_t template_port_id);
  bool HasDynamicPort(int32_t port_id);
  bool HasPortConfigOnPort(int32_t port_id);
  std::optional<AudioPort> GetPortDescriptor(int32_t port_id);
  std::optional<AudioPort> GetPortDescriptor(const std::string& name);
  bool IsTelephonyRoutingPatch(int32_t patch_id);
  std::vector<int32_t> GetLinkedConfigIds(int32_t config_id);
  bool IsPortConfigurationValid(const AudioPortConfig& config);
  bool UpdateOrAddPortConfiguration(const AudioPortConfig& requested, AudioPortConfig& out);
  bool ResetPortConfiguration(int32_t config_id);
  bool IsStreamOpenedOnPortConfig(int32_t config_id);
  bool IsPortConfigInPatch(int32_t config_id);
  bool ContainsPortConfig(int32_t config_id);
  // A copy; empty for an unknown id.
  std::optional<AudioPortConfig> GetPortConfig(int32_t config_id);
  std::optional<AudioPortConfig> GetPortConfigOptional(int32_t config_id) {
    return GetPortConfig(config_id);
  }
  bool IsInternalPort(int32_t port_id);
  device::SpatialDeviceInterface* GetSpatialDevice(int32_t config_id);
  int32_t GetLatency(int32_t first_config_id, int32_t second_config_id);

  // Patches: no rebuild; the caller invalidates.
  bool UpdateOrAddPatch(const AudioPatch& requested, AudioPatch& out);
  bool ResetPatch(int32_t patch_id);

  // Rebuilds the graph and applies the difference; true without exceptions.
  bool InvalidateLocked() REQUIRES(mutex_);

  // Holds the mutex while a stream activates `config_id` and starts.
  std::unique_lock<std::mutex> RequestActivateScopedLock(int32_t config_id);
  void ReleaseActivatingConfigId() REQUIRES(mutex_);
  bool Activate(int32_t config_id);
  bool Activate(int32_t uplink_id, int32_t downlink_id);
  bool Deactivate(int32_t config_id);
  bool Deactivate(int32_t first_id, int32_t second_id);

  // Re-apply edges of the applied graph on these device connections / use cases.
  bool ReapplyByDeviceConnections(const std::vector<std::string>& connections);
  bool RestartByUseCases(const std::vector<std::string>& use_cases);

  // Builder inputs: no rebuild.
  void SetBtScoEnabled(bool enabled);
  void SetBtA2dpEnabled(bool enabled);
  void SetBtLeEnabled(bool enabled);
  bool SetSimulatingDeviceConnection(bool enable);

  // Test and dump views; take the mutex.
  RoutingGraph applied_graph();
  std::vector<int32_t> activated_config_ids();
  int32_t activating_config_id() const { return activating_config_id_; }
  // The Bluetooth profiles the graph builder lets through.
  struct BluetoothInputs {
    bool sco = false;
    bool a2dp = false;
    bool le = false;
    bool operator==(const BluetoothInputs&) const = default;
  };
  BluetoothInputs bluetooth_inputs();

 private:
  using Transfers = std::vector<Transfer>;

  // `added` tells whether the id was not active before.
  bool AddActivatedPortConfiguration(int32_t config_id, bool* added = nullptr) REQUIRES(mutex_);
  bool HoldsScopedLock(int32_t config_id) const;
  void RemoveActivatedPortConfiguration(int32_t config_id) REQUIRES(mutex_);
  void NotifyPatchUpdate() REQUIRES(mutex_);
  void NotifyBuilderInputChanged() REQUIRES(mutex_);
  void DisconnectEdge(const Edge& edge) REQUIRES(mutex_);
  void ConnectEdge(const Edge& edge) REQUIRES(mutex_);
  void UpdateDeviceInterfaceSettings(Transfers& transfers, std::vector<Edge>& kept,
                                     std::vector<Edge>& reconnect) REQUIRES(mutex_);
  Transfers Configure(const Transfers& transfers, std::vector<Edge>& kept,
                      std::vector<Edge>& reconnect, std::vector<device::Device*>& touched)
      REQUIRES(mutex_);
  bool ReapplyLocked(Transfers& transfers, std::vector<Edge>& kept, std::vector<Edge>& selected,
                     const std::string& description) REQUIRES(mutex_);
  bool Reapply(const std::function<bool(const Edge&)>& selected,
               const std::string& description) REQUIRES(mutex_);
  std::string DeviceConnectionOf(const Edge& edge) const REQUIRES(mutex_);
  void LogTransferring(const Transfers& transfers) const;

  mutable std::mutex mutex_;
  PathController* const path_controller_;
  UseCaseManager use_case_manager_;
  std::unique_ptr<device::DeviceManager> device_manager_;
  PortRouteManager port_route_manager_ GUARDED_BY(mutex_);
  RoutingGraphBuilder builder_ GUARDED_BY(mutex_);
  RoutingGraph current_graph_ GUARDED_BY(mutex_);
  RoutingGraph applied_graph_ GUARDED_BY(mutex_);
  std::vector<int32_t> activated_config_ids_ GUARDED_BY(mutex_);
  std::vector<RoutingGraphListener*> routing_graph_listeners_;
  std::vector<RoutingStateListener*> routing_state_listeners_;
  std::vector<AudioPatchListener*> audio_patch_listeners_;
  bool simulating_device_connection_ GUARDED_BY(mutex_) = false;
  // Read without the mutex by Activate() to know whether its caller holds
  // it: only the thread that took the scoped lock skips locking.
  std::atomic<int32_t> activating_config_id_ = -1;
  std::atomic<std::thread::id> activating_thread_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
