#pragma once

#include <aidl/android/media/audio/common/AudioPort.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "audio/hal/aidl/audio/device/device.h"
#include "audio/hal/aidl/audio/router/edge.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device {

// A named group of device ports that the routing graph treats as one
// mixer-path endpoint, with the devices behind its ports (not owned; a port
// may have none). Tracks the edges connected through it and the edge of
// highest priority that configured it. Not thread-safe: filled at start-up,
// then driven by the router with its mutex held.
class DeviceInterface : public utils::Dumpable {
 public:
  explicit DeviceInterface(std::string name);
  ~DeviceInterface() override = default;
  DeviceInterface(const DeviceInterface&) = delete;
  DeviceInterface& operator=(const DeviceInterface&) = delete;

  void Dump(const utils::DumpsysInfo& info) override;
  // Same results as Device::Configure.
  virtual int Configure(const Edge& edge, const InterfaceConfig& config);

  void AddDevicePortDescriptor(::aidl::android::media::audio::common::AudioPort port);
  // An empty name sets the default device; a name must be one of the ports.
  void SetDevice(std::string_view port_name, Device* device);
  // The default device when no port has its own.
  Device* GetDevice(std::string_view port_name) const;
  std::optional<::aidl::android::media::audio::common::AudioPort> GetPortDescriptor(
      const std::string& port_name) const;
  std::optional<::aidl::android::media::audio::common::AudioPort> GetPortDescriptor(
      int port_id) const;

  bool Connect(const Edge& edge);
  bool Disconnect(const Edge& edge);
  bool Enable();
  bool Disable();

  const std::string& name() const { return name_; }
  const std::vector<Edge>& connected_edges() const { return connected_edges_; }
  const std::vector<::aidl::android::media::audio::common::AudioPort>& port_descriptors() const {
    return port_descriptors_;
  }
  const std::optional<Edge>& highest_priority_edge() const { return highest_priority_edge_; }
  bool disconnect_all_to_configure() const { return disconnect_all_to_configure_; }
  void set_disconnect_all_to_configure(bool value) { disconnect_all_to_configure_ = value; }

 private:
  const std::string name_;
  std::vector<Edge> connected_edges_;
  std::unordered_map<std::string, Device*> devices_;
  Device* default_device_ = nullptr;
  std::vector<::aidl::android::media::audio::common::AudioPort> port_descriptors_;
  bool disconnect_all_to_configure_ = false;
  std::optional<Edge> highest_priority_edge_;
};

// One endpoint over several member interfaces: it carries copies of the
// members' ports and their device bindings, and owns the members.
class GroupDeviceInterface : public DeviceInterface {
 public:
  using DeviceInterface::DeviceInterface;
  ~GroupDeviceInterface() override = default;

  void AddInterface(std::unique_ptr<DeviceInterface> member);
  const std::vector<std::unique_ptr<DeviceInterface>>& members() const { return members_; }

 private:
  std::vector<std::unique_ptr<DeviceInterface>> members_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device
