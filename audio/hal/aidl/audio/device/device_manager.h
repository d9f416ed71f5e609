#pragma once

#include <aidl/android/media/audio/common/AudioPort.h>
#include <aidl/android/media/audio/common/AudioPortConfig.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/hal/aidl/audio/device/device.h"
#include "audio/hal/aidl/audio/device/device_interface.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device {

// Owns the devices and device interfaces, maps port names and ids to
// interfaces, holds the device ports' static configurations and the mapping
// of connected (dynamic) port ids to their template ports. Filled once at
// start-up (duplicate interfaces or ports stop the process); afterwards used
// under the router mutex only.
class DeviceManager : public utils::Dumpable {
 public:
  DeviceManager();
  ~DeviceManager() override = default;
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  void Dump(const utils::DumpsysInfo& info) override;

  bool AddDevice(std::unique_ptr<Device> device);
  bool AddInterface(std::unique_ptr<DeviceInterface> interface);
  bool AddStaticPortConfiguration(::aidl::android::media::audio::common::AudioPortConfig config);
  bool AddDynamicPortMapping(int dynamic_id, int template_id);
  bool RemoveDynamicPortMapping(int dynamic_id);

  Device* GetDevice(const std::string& name) const;
  std::vector<Device*> GetDevices() const;
  Device* GetSpeakerDevice() const { return GetDevice("device-speaker"); }
  Device* GetBluetoothDevice() const { return GetDevice("device-bluetooth"); }
  // A connected dynamic port id answers with its template's interface and descriptor.
  DeviceInterface* GetDeviceInterface(int port_id) const;
  std::optional<::aidl::android::media::audio::common::AudioPort> GetPortDescriptor(
      const std::string& port_name) const;
  std::optional<::aidl::android::media::audio::common::AudioPort> GetPortDescriptor(
      int port_id) const;
  std::vector<::aidl::android::media::audio::common::AudioPort>
  GetAllDeviceInterfacePortDescriptors() const;
  const std::vector<::aidl::android::media::audio::common::AudioPortConfig>& static_port_configs()
      const {
    return static_port_configs_;
  }
  const std::vector<std::unique_ptr<DeviceInterface>>& interfaces() const { return interfaces_; }
  // Calls every device's Initialize(); failures are logged. Always true.
  bool InitializeDevices();

 private:
  int ResolvePortId(int port_id) const;

  std::unordered_map<std::string, std::unique_ptr<Device>> devices_;
  std::vector<std::unique_ptr<DeviceInterface>> interfaces_;
  std::unordered_map<std::string, DeviceInterface*> interfaces_by_port_name_;
  std::unordered_map<int32_t, DeviceInterface*> interfaces_by_port_id_;
  std::vector<::aidl::android::media::audio::common::AudioPortConfig> static_port_configs_;
  std::map<int32_t, int32_t> dynamic_port_mapping_;
};

// Builds the fixed table of device ports, interfaces and static port
// configurations over the devices handed in ("device-speaker", "device-usb",
// "device-bluetooth") and the three in-call capture sources it makes itself
// (InCallCaptureSource, or what a test's factory makes; none with a null
// factory). Runs once at start-up.
class DeviceManagerBuilderFixed {
 public:
  // Makes the in-call capture source device number `index` (0 to 2).
  using InCallCaptureSourceFactory = std::function<std::unique_ptr<Device>(int index)>;

  DeviceManagerBuilderFixed();
  explicit DeviceManagerBuilderFixed(InCallCaptureSourceFactory in_call_capture_source_factory)
      : in_call_capture_source_factory_(std::move(in_call_capture_source_factory)) {}
  virtual ~DeviceManagerBuilderFixed() = default;

  virtual std::unique_ptr<DeviceManager> BuildDeviceManager();
  virtual void AddDevice(std::unique_ptr<Device> device);

 private:
  void BuildOutputDeviceInterfaces(DeviceManager& manager);
  void BuildInputDeviceInterfaces(DeviceManager& manager);
  void BuildStaticPortConfigs(DeviceManager& manager);

  InCallCaptureSourceFactory in_call_capture_source_factory_;
  std::vector<std::unique_ptr<Device>> devices_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device
