// Keeps the routing state of one endpoint: its ports, the devices behind them, the connected edges
// and the last edge whose configuration was accepted. Ports are registered first and devices bound
// to them after; Configure, Connect, Enable, Disconnect and Disable then find the device by the
// edge's port name and forward to it. A port may have no device, in which case these calls take
// their result from the bookkeeping alone. Enable needs an accepted Configure before it, and
// Disable is refused while an edge is still connected.
#define LOG_TAG "AHal::DeviceInterface"

#include "audio/hal/aidl/audio/device/device_interface.h"

#include <android-base/logging.h>

#include <algorithm>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device {

using ::aidl::android::media::audio::common::AudioPort;

DeviceInterface::DeviceInterface(std::string name) : name_(std::move(name)) {
  devices_.max_load_factor(1.0f);
}

void DeviceInterface::AddDevicePortDescriptor(AudioPort port) {
  port_descriptors_.push_back(std::move(port));
}

// Binds by name only if AddDevicePortDescriptor has already registered that port; an unknown name
// is dropped without a log. A null device still makes an entry, and binding one port twice aborts
// the process.
void DeviceInterface::SetDevice(std::string_view port_name, Device* device) {
  if (port_name.empty()) {
    default_device_ = device;
    return;
  }
  const bool known = std::any_of(port_descriptors_.begin(), port_descriptors_.end(),
                                 [port_name](const AudioPort& p) { return p.name == port_name; });
  if (!known) return;
  auto [it, inserted] = devices_.emplace(std::string(port_name), device);
  if (!inserted) LOG(FATAL) << __func__ << ": add device failed with name" << port_name;
}

Device* DeviceInterface::GetDevice(std::string_view port_name) const {
  // A single named binding puts the default out of use: once devices_ has an entry, a port without
  // one gets null, not default_device_.
  if (devices_.empty()) return default_device_;
  auto it = devices_.find(std::string(port_name));
  return it == devices_.end() ? nullptr : it->second;
}

std::optional<AudioPort> DeviceInterface::GetPortDescriptor(const std::string& port_name) const {
  for (const AudioPort& port : port_descriptors_) {
    if (port.name == port_name) return port;
  }
  LOG(ERROR) << __func__ << ": can not find descriptor " << port_name;
  return std::nullopt;
}

std::optional<AudioPort> DeviceInterface::GetPortDescriptor(int port_id) const {
  for (const AudioPort& port : port_descriptors_) {
    if (port.id == port_id) return port;
  }
  LOG(ERROR) << __func__ << ": can not find descriptor with ID " << port_id;
  return std::nullopt;
}

bool DeviceInterface::Connect(const Edge& edge) {
  LOG(INFO) << __func__ << ": connect " << edge.ToPath();
  // Extras are left out of the comparison, so an edge that differs only in them counts as a repeat
  // and never reaches the device.
  if (Edge::FindEdgeWithoutExtras(connected_edges_, edge) != nullptr) {
    LOG(WARNING) << __func__ << ": already contained edge " << edge.ToPath();
    return false;
  }
  // Recorded before the device is told, and it stays recorded if the device answers false.
  connected_edges_.push_back(edge);
  Device* device = GetDevice(edge.device_interface_name);
  return device == nullptr ? true : device->Connect(edge);
}

bool DeviceInterface::Disconnect(const Edge& edge) {
  LOG(INFO) << __func__ << ": disconnect " << edge.ToPath();
  auto it = std::find_if(connected_edges_.begin(), connected_edges_.end(),
                         [&edge](const Edge& e) { return e.EqualsWithoutExtras(edge); });
  if (it == connected_edges_.end()) {
    LOG(ERROR) << __func__ << ": edge " << edge.ToPath() << " not found";
    return false;
  }
  connected_edges_.erase(it);
  Device* device = GetDevice(edge.device_interface_name);
  return device == nullptr ? true : device->Disconnect(edge);
}

bool DeviceInterface::Enable() {
  if (!highest_priority_edge_.has_value()) {
    LOG(ERROR) << __func__ << ": highest priority edge is not set before enable on " << name_;
    return false;
  }
  // This edge comes from Configure, so the device is enabled on the port it last accepted,
  // whichever edges were connected since.
  const std::string& port = highest_priority_edge_->device_interface_name;
  Device* device = GetDevice(port);
  return device == nullptr ? true : device->Enable(port);
}

bool DeviceInterface::Disable() {
  if (!connected_edges_.empty()) {
    LOG(WARNING) << __func__ << ": " << name_ << " is connected " << connected_edges_.size()
                 << " edges, failed to disable.";
    for (const Edge& edge : connected_edges_) {
      LOG(WARNING) << __func__ << ": connected edge " << edge.ToString();
    }
    return false;
  }
  if (!highest_priority_edge_.has_value()) {
    LOG(ERROR) << __func__ << ": highest priority edge is not set on " << name_;
    return false;
  }
  const std::string port = highest_priority_edge_->device_interface_name;
  Device* device = GetDevice(port);
  const bool result = device == nullptr ? true : device->Disable(port);
  // Cleared even when the device answers false, so the next Enable needs a newly accepted
  // Configure.
  highest_priority_edge_.reset();
  return result;
}

int DeviceInterface::Configure(const Edge& edge, const InterfaceConfig& config) {
  // Answered before the device is asked, so neither its state nor highest_priority_edge_ changes;
  // the same configuration can be tried again once the edges are gone.
  if (disconnect_all_to_configure_ && !connected_edges_.empty()) {
    LOG(INFO) << __func__ << ": request disconnect all edges to config";
    return Device::kConfigureDisconnectInterface;
  }
  Device* device = GetDevice(edge.device_interface_name);
  const int result = device == nullptr ? Device::kConfigureAccepted
                                       : device->Configure(edge.device_interface_name, config);
  // A refusal or a disconnect request keeps the earlier edge, so Enable and Disable go on
  // addressing the port accepted before.
  if (result == Device::kConfigureAccepted) highest_priority_edge_ = edge;
  return result;
}

void DeviceInterface::Dump(const utils::DumpsysInfo& info) {
  utils::Dumpsys(info, LOG_TAG) << "Device interface (" << name_ << "):";
  const utils::DumpsysInfo deeper = info.Deeper();
  {
    utils::Dumpsys line(deeper, LOG_TAG);
    line << "Device ports (" << port_descriptors_.size() << "): [";
    for (size_t i = 0; i < port_descriptors_.size(); ++i) {
      line << (i == 0 ? "" : ", ") << port_descriptors_[i].name;
    }
    line << "]";
  }
  if (default_device_ == nullptr && !devices_.empty()) {
    utils::Dumpsys(deeper, LOG_TAG) << "Devices(" << devices_.size() << "):";
    for (const auto& [port, device] : devices_) {
      utils::Dumpsys(deeper.Deeper(), LOG_TAG)
          << port << " connects " << static_cast<const void*>(device);
    }
  } else {
    utils::Dumpsys(deeper, LOG_TAG) << "Device: " << static_cast<const void*>(default_device_);
  }
  utils::Dumpsys(deeper, LOG_TAG) << "Connected edges (" << connected_edges_.size() << "):";
  for (const Edge& edge : connected_edges_) {
    utils::Dumpsys(deeper.Deeper(), LOG_TAG) << edge.ToString();
  }
}

void GroupDeviceInterface::AddInterface(std::unique_ptr<DeviceInterface> member) {
  if (member == nullptr) return;
  // The port goes in before its device because SetDevice ignores names it doesn't know. Each
  // member's answer, null included, becomes a named binding in the group. This is a snapshot:
  // ports or devices given to the member later don't reach the group.
  for (const AudioPort& port : member->port_descriptors()) {
    AddDevicePortDescriptor(port);
    SetDevice(port.name, member->GetDevice(port.name));
  }
  members_.push_back(std::move(member));
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device
