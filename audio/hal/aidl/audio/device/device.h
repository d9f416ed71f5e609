#pragma once

#include <aidl/android/media/audio/common/AudioDeviceAddress.h>
#include <aidl/android/media/audio/common/AudioDeviceType.h>
#include <aidl/android/media/audio/common/AudioFormatDescription.h>
#include <aidl/android/media/audio/common/AudioLatencyMode.h>
#include <aidl/android/media/audio/common/AudioPort.h>
#include <aidl/android/media/audio/common/AudioPortConfig.h>
#include <aidl/android/media/audio/common/AudioPortExt.h>
#include <aidl/android/media/audio/common/AudioSource.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/router/edge.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
class DeviceStateListener;
}  // namespace vendor::zorbel::quenlith::audio::hal::audio

namespace vendor::zorbel::quenlith::audio::hal::audio::device {

// What the router hands a device when it configures one interface for one edge.
struct InterfaceConfig {
  ::aidl::android::media::audio::common::AudioPortConfig device_port_config;
  bool voice = false;
  std::optional<::aidl::android::media::audio::common::AudioSource> source;
  bool has_hifi = false;
  bool hac = false;
};

// Mix-in of devices whose ports are connected and disconnected at run time
// (USB-C port, Bluetooth). Called by the port route manager with the router
// mutex held.
class ExternalDeviceInterface {
 public:
  virtual ~ExternalDeviceInterface() = default;
  virtual void EnableSimulatedDeviceConnections(bool enable) = 0;
  // Fills the profiles of a connected port.
  virtual bool GetProfiles(::aidl::android::media::audio::common::AudioPort& port) = 0;
  // Binds a newly connected port.
  virtual bool ConnectDevice(const ::aidl::android::media::audio::common::AudioPort& port) = 0;
  virtual bool DisconnectDevice(int port_id) = 0;
  virtual bool EnableSideTone(bool enable) = 0;
  virtual int32_t GetLatency(int port_id) = 0;
  virtual std::optional<std::string> GetAccessoryName(int port_id) = 0;
};

// Latency modes of a device that renders spatial audio (Bluetooth).
class SpatialDeviceInterface {
 public:
  virtual ~SpatialDeviceInterface() = default;
  virtual std::vector<::aidl::android::media::audio::common::AudioLatencyMode>
  GetRecommendedLatencyModes() = 0;
  // Fills `modes`; true when they differ from the last recommended ones.
  virtual bool UpdateRecommendedLatencyModes(
      std::vector<::aidl::android::media::audio::common::AudioLatencyMode>& modes) = 0;
  virtual bool SetLatencyMode(std::string_view use_case, const std::string& port,
                              ::aidl::android::media::audio::common::AudioLatencyMode mode) = 0;
};

// One piece of audio hardware that the router drives; owned by the device
// manager. `Configure` answers -1 refused, 0 accepted, 1 disconnect every
// edge of the interface first, 2 disconnect every edge on this device first.
// Not thread-safe: the router calls it with its mutex held.
class Device : public utils::Dumpable {
 public:
  static constexpr int kConfigureRefused = -1;
  static constexpr int kConfigureAccepted = 0;
  static constexpr int kConfigureDisconnectInterface = 1;
  static constexpr int kConfigureDisconnectDevice = 2;

  // `name` must be a static literal.
  explicit Device(std::string_view name) : name_(name) {}
  ~Device() override = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  virtual bool Initialize() { return true; }
  virtual bool Enable(const std::string& /*port*/) { return true; }
  virtual bool Disable(const std::string& port) = 0;
  virtual int Configure(const std::string& port, const InterfaceConfig& config) = 0;
  virtual bool Commit() { return true; }

  // Edge bookkeeping; false (logged) for a repeated or missing edge.
  bool Connect(const Edge& edge);
  bool Disconnect(const Edge& edge);

  std::string_view name() const { return name_; }
  ExternalDeviceInterface* external_device() const { return external_device_; }
  SpatialDeviceInterface* spatial_device() const { return spatial_device_; }
  DeviceStateListener* device_state_listener() const { return device_state_listener_; }
  const std::vector<Edge>& connected_edges() const { return connected_edges_; }

 protected:
  // Set by derived classes to their own sub-objects.
  ExternalDeviceInterface* external_device_ = nullptr;
  SpatialDeviceInterface* spatial_device_ = nullptr;
  DeviceStateListener* device_state_listener_ = nullptr;

 private:
  const std::string_view name_;
  std::vector<Edge> connected_edges_;
};

// Device extension of a device port: description (type, connection), address,
// default-device flag and encoded formats.
::aidl::android::media::audio::common::AudioPortExt BuildDevicePortExt(
    std::string_view connection, ::aidl::android::media::audio::common::AudioDeviceType type,
    const ::aidl::android::media::audio::common::AudioDeviceAddress& address,
    const std::vector<::aidl::android::media::audio::common::AudioFormatDescription>&
        encoded_formats,
    bool is_default);

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device
