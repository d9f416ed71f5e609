#pragma once

#include <aidl/android/media/audio/common/AudioPort.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "audio/hal/aidl/audio/device/device.h"
#include "audio/hal/aidl/audio/device/usb/capability_manager.h"
#include "audio/hal/aidl/audio/device/usb/card_poller.h"
#include "audio/hal/aidl/audio/device/usb/device_manager.h"
#include "audio/hal/aidl/audio/device/usb/log_collecter.h"
#include "audio/hal/aidl/audio/device/usb/ukt_manager.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb {

// A configuration chosen for one USB interface.
struct UsbConfig {
  int32_t sample_rate = 0;
  int32_t channel_count = 0;
  PcmType pcm_type = PcmType::DEFAULT;
  bool hifi = false;
  DeviceCapability device_capability;
  // "sample rate: <r>, channel: <c>, pcm_type: <name>".
  std::string ToString() const;
};

// USB audio behind the USB ports of the USB-C port device. Connecting a
// port reads the accessory's card description under /proc/asound and keeps
// its filtered capability; a commit picks the closest configuration, tells
// the UKT DSP through its "USB ..." controls and opens the accessory's PCM
// (or polls for it when it is not there yet). Called with the router mutex
// held; no locks of its own (the card poller has its own thread and mutex).
class Usb : public Device, public ExternalDeviceInterface {
 public:
  struct Options {
    utils::ConditionWaiter poller_waiter;  // the poller's 200 ms waits
    log_collector::WallClock wall_clock;   // the loggers' times
  };

  Usb(utils::mixer::Mixer* mixer, metric::AudioMetric& metric, CardPoller::Reapply reapply,
      Options options = {});

  static bool IsPlayback(const std::string& name);

  void Dump(const utils::DumpsysInfo& info) override;
  bool Initialize() override;
  bool Enable(const std::string& name) override;
  bool Disable(const std::string& name) override;
  int Configure(const std::string& name, const InterfaceConfig& config) override;
  bool Commit() override;
  void ForceUseSampleRate(int rate);
  void ForceUseChannel(int channels);
  void ForceUsePcmType(PcmType type);

  void EnableSimulatedDeviceConnections(bool enable) override;
  bool GetProfiles(::aidl::android::media::audio::common::AudioPort& port) override;
  bool ConnectDevice(const ::aidl::android::media::audio::common::AudioPort& port) override;
  bool DisconnectDevice(int port_id) override;
  bool EnableSideTone(bool enable) override;
  int32_t GetLatency(int) override { return 0; }
  std::optional<std::string> GetAccessoryName(int port_id) override;

  bool IsPortConnected(int port_id) const { return connected_ports_.count(port_id) != 0; }
  const CapabilityManager& capability_manager() const { return capability_manager_; }
  const CardPoller& card_poller() const { return card_poller_; }

 private:
  bool ConnectFailed(log_collector::ConnectionState state);
  bool ForceUseAllowed(const char* operation, const char* what);

  UktManager ukt_manager_;
  DeviceManager device_manager_;
  CapabilityManager capability_manager_;
  log_collector::LogCollecter loggers_;
  CardPoller card_poller_;
  bool simulated_ = false;
  bool skip_next_commit_ = false;
  std::unordered_map<int32_t, std::string> connected_ports_;
  std::unordered_set<std::string> enabled_interfaces_;
  std::unordered_map<std::string, UsbConfig> pending_configs_;
  std::unordered_map<std::string, UsbConfig> active_configs_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb
