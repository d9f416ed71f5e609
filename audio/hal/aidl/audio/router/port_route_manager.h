#pragma once

#include <aidl/android/hardware/audio/core/AudioPatch.h>
#include <aidl/android/hardware/audio/core/AudioRoute.h>
#include <aidl/android/media/audio/common/AudioPort.h>
#include <aidl/android/media/audio/common/AudioPortConfig.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/hal/aidl/audio/device/device_manager.h"
#include "audio/hal/aidl/audio/router/accessory_listener.h"
#include "audio/hal/aidl/audio/router/id_generator.h"
#include "audio/hal/aidl/audio/usecase/use_case_manager.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// The table of everything the module exposes: mix ports of the use cases,
// device ports of the device interfaces, dynamic ports of connected external
// devices, port configurations, the fixed route table, audio patches and the
// configured latencies. Allocates ids, validates requests, suggests a
// supported configuration when a request cannot be met, and tells accessory
// listeners about external ports.
//
// No locking of its own (besides the id generators): the router owns it and
// every operation runs with the router mutex held. Failures are a false
// result, an empty optional or an empty list, logged; no operation leaves a
// half-made change.
class PortRouteManager : public utils::Dumpable {
 public:
  // One configured latency: port names or "*" for any.
  struct Latency {
    std::string source;
    std::string sink;
    int64_t latency = 0;  // ms
  };

  static constexpr int32_t kDynamicPortIdStart = 300001;
  static constexpr int32_t kDynamicPortIdEnd = 400001;
  static constexpr int32_t kPortConfigIdStart = 400001;
  static constexpr int32_t kPortConfigIdEnd = 500001;
  static constexpr int32_t kPatchIdStart = 1;
  static constexpr int32_t kPatchIdEnd = 100001;

  PortRouteManager(UseCaseManager& use_case_manager, device::DeviceManager& device_manager);
  ~PortRouteManager() override = default;
  PortRouteManager(const PortRouteManager&) = delete;
  PortRouteManager& operator=(const PortRouteManager&) = delete;

  void Dump(const utils::DumpsysInfo& info) override;

  // Ports, static configurations, routes and latencies; false only when
  // called a second time.
  bool Initialize(const std::vector<Latency>& latencies);
  // Filled once during start-up.
  void AddAccessoryListener(AccessoryListener* listener);

  // `requested.id` is a device port template; on success `new_port_id` is
  // the id of the dynamic port made for the connected device.
  bool ConnectDevice(const ::aidl::android::media::audio::common::AudioPort& requested,
                     int32_t& new_port_id);
  bool DisconnectDevice(int32_t port_id);
  bool IsDeviceTemplatePortConnected(int32_t template_port_id) const;
  bool HasDynamicPort(int32_t port_id) const;
  bool IsDevicePortTemplate(int32_t port_id) const;
  bool HasPortConfigOnPort(int32_t port_id) const;
  bool ContainsPort(int32_t port_id) const;
  bool ContainsPortConfig(int32_t config_id) const;
  // The stored configuration, null when absent.
  const ::aidl::android::media::audio::common::AudioPortConfig* GetPortConfig(
      int32_t config_id) const;
  std::optional<::aidl::android::media::audio::common::AudioPort> GetPortDescriptor(
      int32_t port_id);
  std::optional<::aidl::android::media::audio::common::AudioPort> GetPortDescriptor(
      const std::string& port_name);
  device::DeviceInterface* GetDeviceInterface(int32_t port_id) const;
  device::SpatialDeviceInterface* GetSpatialDevice(int32_t config_id) const;
  bool IsInternalPort(int32_t port_id) const;
  std::vector<::aidl::android::media::audio::common::AudioPort> GetExternalPorts() const;
  std::vector<::aidl::android::media::audio::common::AudioPortConfig> GetExternalPortConfigs()
      const;
  std::vector<::aidl::android::hardware::audio::core::AudioRoute> GetExternalRoutes() const;
  // Whether a source or sink of the patch is a configuration of an internal
  // port (voice-call paths); such patches are not the framework's.
  bool HasInternalPortConfig(const ::aidl::android::hardware::audio::core::AudioPatch& patch) const;
  // The patches without internal port configurations, in creation order.
  std::vector<::aidl::android::hardware::audio::core::AudioPatch> GetExternalPatches() const;
  // Routes whose sink is the port or whose sources list it, with internal
  // ports left out as GetExternalRoutes does.
  std::vector<::aidl::android::hardware::audio::core::AudioRoute> GetRoutesWithPort(
      int32_t port_id) const;

  bool IsPortConfigurationValid(
      const ::aidl::android::media::audio::common::AudioPortConfig& config) const;
  // Whether some profile of the port allows the rate: one listing it, or a
  // dynamic one (a port without profiles, a profile without rates) when the
  // rate lies in kMinDynamicSampleRate..kMaxDynamicSampleRate. False for an
  // unknown port.
  bool IsSampleRateSupported(int32_t port_id, int32_t rate) const;
  static constexpr int32_t kMinDynamicSampleRate = 8000;
  static constexpr int32_t kMaxDynamicSampleRate = 384000;
  // On false `out` holds the configuration suggested instead.
  bool UpdateOrAddPortConfiguration(
      const ::aidl::android::media::audio::common::AudioPortConfig& requested,
      ::aidl::android::media::audio::common::AudioPortConfig& out);
  bool ResetPortConfiguration(int32_t config_id);
  bool IsStreamOpenedOnPortConfig(int32_t config_id) const;
  bool IsPortConfigInPatch(int32_t config_id) const;

  bool IsPatchValid(const ::aidl::android::hardware::audio::core::AudioPatch& patch) const;
  bool UpdateOrAddPatch(const ::aidl::android::hardware::audio::core::AudioPatch& requested,
                        ::aidl::android::hardware::audio::core::AudioPatch& out);
  bool ResetPatch(int32_t patch_id);
  bool IsTelephonyRoutingPatch(int32_t patch_id) const;
  std::vector<int32_t> GetLinkedConfigIds(int32_t config_id) const;
  // Latency in ms between two configurations (the second a device one); at least 1.
  int32_t GetLatency(int32_t first_config_id, int32_t second_config_id) const;

  const std::vector<::aidl::android::media::audio::common::AudioPort>& ports() const {
    return ports_;
  }
  const std::vector<::aidl::android::media::audio::common::AudioPortConfig>& port_configs() const {
    return port_configs_;
  }
  const std::vector<::aidl::android::hardware::audio::core::AudioRoute>& routes() const {
    return routes_;
  }
  const std::vector<::aidl::android::hardware::audio::core::AudioPatch>& patches() const {
    return patches_;
  }

 private:
  using AudioPort = ::aidl::android::media::audio::common::AudioPort;
  using AudioPortConfig = ::aidl::android::media::audio::common::AudioPortConfig;
  using AudioPatch = ::aidl::android::hardware::audio::core::AudioPatch;
  using AudioRoute = ::aidl::android::hardware::audio::core::AudioRoute;

  void SetUpPorts();
  void SetUpPortConfigs();
  void SetUpRoutes();
  void SetUpLatencies(const std::vector<Latency>& latencies);
  void AddRoute(const std::string& sink, const std::vector<std::string>& sources);

  const AudioPort* FindPort(int32_t port_id) const;
  AudioPort* FindPort(int32_t port_id);
  bool IsDynamicPortId(int32_t port_id) const;
  // The external-device interface of the device behind a port (dynamic
  // ports through their template); null when there is none.
  device::Device* GetDeviceOfPort(int32_t port_id) const;
  device::ExternalDeviceInterface* GetExternalDevice(int32_t port_id) const;

  bool AddPortConfiguration(const AudioPortConfig& requested, const AudioPort& port,
                            AudioPortConfig& out);
  bool UpdatePortConfiguration(const AudioPortConfig& requested, AudioPortConfig& stored,
                               const AudioPort& port, AudioPortConfig& out);
  void MatchAnyProfile(const AudioPortConfig& requested, const AudioPort& port,
                       AudioPortConfig& out) const;

  void UpdateRoutes(bool connect, int32_t template_id, int32_t port_id);
  void UpdateHifiProfiles(bool connect, const AudioPort& port);
  void ComputePatchLatencies(AudioPatch& patch) const;
  int32_t GetEstimatedDeviceLatencyMs(int32_t config_id) const;
  std::string PatchToString(const AudioPatch& patch) const;
  std::string ConfigListToString(const std::vector<int32_t>& ids) const;

  UseCaseManager& use_case_manager_;
  device::DeviceManager& device_manager_;
  std::vector<AudioPort> ports_;
  IdGenerator dynamic_port_ids_{kDynamicPortIdStart, kDynamicPortIdEnd};
  std::unordered_map<int32_t, int32_t> dynamic_to_template_;
  std::unordered_map<std::string, int32_t> port_names_;
  std::vector<AudioPortConfig> port_configs_;
  IdGenerator public_port_config_ids_{kPortConfigIdStart, kPortConfigIdEnd};
  std::vector<AudioRoute> routes_;
  std::vector<AudioPatch> patches_;
  IdGenerator patch_ids_{kPatchIdStart, kPatchIdEnd};
  std::unordered_map<uint64_t, int64_t> latencies_;
  std::vector<AccessoryListener*> accessory_listeners_;
  bool initialized_ = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
