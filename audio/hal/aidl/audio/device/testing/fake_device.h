/*
 * Gives tests a Device whose answers they set in public fields and whose calls they read back from
 * others. Results default to success except for side tone, so a test sets just the failure it
 * wants to see. Calls are recorded before the result is returned, so refused ones are listed too.
 * The fields have no lock, so calls and checks must not overlap on different threads.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/device/device.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::testing {

// A device that records the router's calls and answers with settable
// results. With `external` it is also its own external-device interface:
// connected ports get `profiles`, and profile names are prefixed with the
// port id and "-" as real external devices do.
class FakeDevice : public Device, public ExternalDeviceInterface {
 public:
  FakeDevice(std::string_view name, bool external = false) : Device(name) {
    // The pointer leads back to this same object, so the interface is usable exactly as long as
    // the device exists.
    if (external) external_device_ = this;
  }

  void Dump(const utils::DumpsysInfo&) override {}
  bool Initialize() override {
    ++initialize_calls;
    return initialize_result;
  }
  bool Enable(const std::string& port) override {
    enabled.push_back(port);
    return enable_result;
  }
  bool Disable(const std::string& port) override {
    disabled.push_back(port);
    return disable_result;
  }
  // The port alone is recorded; the configuration is ignored.
  int Configure(const std::string& port, const InterfaceConfig&) override {
    configured.push_back(port);
    return configure_result;
  }

  void EnableSimulatedDeviceConnections(bool) override {}
  bool GetProfiles(::aidl::android::media::audio::common::AudioPort& port) override {
    // On refusal the caller's port is left as it was.
    if (!profiles_result) return false;
    port.profiles = profiles;
    // The prefix goes on the port's copy, so `profiles` stays clean for the next port: "pcm" on
    // port 7 becomes "7-pcm".
    for (auto& profile : port.profiles) {
      profile.name = std::to_string(port.id) + "-" + profile.name;
    }
    return true;
  }
  bool ConnectDevice(const ::aidl::android::media::audio::common::AudioPort& port) override {
    connected_ports.push_back(port.id);
    return connect_result;
  }
  bool DisconnectDevice(int port_id) override {
    disconnected_ports.push_back(port_id);
    return disconnect_result;
  }
  bool EnableSideTone(bool enable) override {
    side_tone_calls.push_back(enable);
    // Switching off succeeds whatever side_tone_result says.
    return enable ? side_tone_result : true;
  }
  int32_t GetLatency(int) override { return latency_ms; }
  std::optional<std::string> GetAccessoryName(int) override { return accessory_name; }

  // Results.
  bool initialize_result = true;
  bool enable_result = true;
  bool disable_result = true;
  int configure_result = kConfigureAccepted;
  bool connect_result = true;
  bool disconnect_result = true;
  bool profiles_result = true;
  bool side_tone_result = false;  // answer to EnableSideTone(true)
  std::vector<::aidl::android::media::audio::common::AudioProfile> profiles;
  int32_t latency_ms = 0;
  std::optional<std::string> accessory_name;

  // Calls seen.
  int initialize_calls = 0;
  std::vector<std::string> enabled, disabled, configured;
  std::vector<int> connected_ports, disconnected_ports;
  std::vector<bool> side_tone_calls;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::testing
