#pragma once

#include <aidl/android/media/audio/common/AudioPort.h>
#include <aidl/android/media/audio/common/AudioProfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "audio/hal/aidl/audio/device/device.h"
#include "audio/hal/aidl/audio/stream/tinyalsa_pcm_driver_operations.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device {

// The format of the HDMI output.
struct HdmiConfig {
  int32_t sample_rate = 0;
  int32_t channel_count = 0;
  PcmType pcm_type = PcmType::DEFAULT;

  bool operator==(const HdmiConfig&) const = default;
  // "sample rate: <rate>, channel: <count>, pcm_type: <name>".
  std::string ToString() const;
};

namespace hdmi {

// One playback PCM per HDMI interface name. While simulated no PCM is
// opened. Not thread-safe: used under the router mutex.
class DeviceManager {
 public:
  static constexpr int32_t kPeriodSize = 480;
  static constexpr int32_t kPeriodCount = 4;

  // False (logged) for a known name.
  bool AddInterface(const std::string& name);
  // Stops and forgets the name's PCM; false (logged) for an unknown name.
  bool RemoveInterface(const std::string& name);
  // False for an unknown name or a name without a PCM.
  bool Stop(const std::string& name);
  // Replaces the name's PCM by a new one with this configuration and starts
  // it; false for an unknown name or a failed start (the PCM stays, stopped).
  bool ApplyConfiguration(int card, int32_t pcm_device, bool is_output, const std::string& name,
                          int32_t sample_rate, int32_t channel_count, PcmType pcm_type);
  void set_simulated(bool simulated) { simulated_ = simulated; }
  bool HasInterface(const std::string& name) const { return interfaces_.count(name) != 0; }

 private:
  std::unordered_map<std::string, std::unique_ptr<TinyalsaPcmDriverOperations>> interfaces_;
  bool simulated_ = false;
};

}  // namespace hdmi

// The HDMI (DisplayPort over USB-C) output, held by the USB-C port device
// and handed every port that is not a USB port. A port connects only while
// the kernel's extcon state says "HDMI=1" (unless connections are
// simulated); routing then configures, commits (opens PCM 53 of card 0),
// enables and disables it. Called with the router mutex held; no locks.
class Hdmi : public Device, public ExternalDeviceInterface {
 public:
  static constexpr char kStateFile[] = "/sys/class/extcon/hdmi_audio/state";
  static constexpr int kCard = 0;
  static constexpr int32_t kPcmDevice = 53;

  Hdmi();

  // The one profile an HDMI port offers: 48000 Hz, stereo, 16-bit PCM.
  static std::vector<::aidl::android::media::audio::common::AudioProfile>
  GetDefaultAudioProfiles();
  static HdmiConfig DefaultConfig();

  void Dump(const utils::DumpsysInfo& info) override;
  bool Initialize() override;
  bool Enable(const std::string& port) override;
  bool Disable(const std::string& port) override;
  int Configure(const std::string& port, const InterfaceConfig& config) override;
  bool Commit() override;

  void EnableSimulatedDeviceConnections(bool enable) override;
  bool GetProfiles(::aidl::android::media::audio::common::AudioPort& port) override;
  bool ConnectDevice(const ::aidl::android::media::audio::common::AudioPort& port) override;
  bool DisconnectDevice(int port_id) override;
  bool EnableSideTone(bool) override { return false; }
  int32_t GetLatency(int) override { return 0; }
  std::optional<std::string> GetAccessoryName(int) override { return std::nullopt; }

  bool IsPortConnected(int port_id) const { return connected_ports_.count(port_id) != 0; }

 private:
  bool IsHdmiStateConnected() const;

  hdmi::DeviceManager pcm_manager_;
  bool simulated_ = false;
  std::unordered_map<int32_t, std::string> connected_ports_;
  std::unordered_set<std::string> enabled_interfaces_;
  std::optional<std::string> pending_name_;
  std::optional<HdmiConfig> pending_config_;
  std::unordered_map<std::string, HdmiConfig> committed_configs_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device
