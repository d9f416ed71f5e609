// Manages USB audio interfaces from connection to shutdown. Connecting reads a card's details from
// /proc/asound, or makes up a fixed device when simulated, and records a capability under the port
// name. Configure picks a capability and parks the result as pending; Commit then applies pending
// entries to the DSP and the USB device and moves those that succeed to the active set. Disable
// drops the active entry, which lets the next Configure choose a new format. Ports are tracked by
// id, while configurations, polling and enabled state are all keyed by interface name.
#define LOG_TAG "AHal::Usb"

#include "audio/hal/aidl/audio/device/usb/usb.h"

#include <android-base/logging.h>
#include <android-base/strings.h>


#include "audio/hal/aidl/audio/device/usb/configuration_parser.h"
#include "audio/hal/aidl/utils/channels/channel_count.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioDeviceAddress;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortExt;
using log_collector::ConnectionState;
using log_collector::DisconnectionState;

namespace {

// A file's entire content; empty (logged) when it cannot be opened.
std::string ReadLinesFromFile(const std::string& path) {
  std::string text;
  // A file that opens but has no content also gives an empty string, without this log line, so
  // callers test the text itself for failure.
  if (!platform::ReadPathToString(path, &text)) {
    LOG(ERROR) << "ReadLinesFromFile: cannot open file: " << path;
    return "";
  }
  return text;
}

// Holds exactly one PCM capability, as UktManager requires, and is marked as playback whatever the
// port is called.
DeviceCapability SimulatedCapability() {
  DeviceCapability capability;
  capability.card = 1;
  capability.pcm_device = 0;
  capability.is_playback = true;
  capability.usb_id = "123abc";
  PcmCapability pcm;
  pcm.format = {PcmType::INT_16_BIT, false, false};
  pcm.sample_rates = {48000};
  pcm.channel_count = 2;
  pcm.altset = 2;
  pcm.interval = 1;
  pcm.endpoint = 1;
  pcm.mode = Mode::kAdaptive;
  capability.pcm_capabilities = {pcm};
  return capability;
}

}  // namespace

// The hifi flag and the device capability are left out; only the three values that Configure
// compares for an active interface are printed.
std::string UsbConfig::ToString() const {
  return "sample rate: " + std::to_string(sample_rate) + ", channel: " +
         std::to_string(channel_count) + ", pcm_type: " + PcmTypeName(pcm_type);
}

Usb::Usb(utils::mixer::Mixer* mixer, metric::AudioMetric& metric, CardPoller::Reapply reapply,
         Options options)
    : Device("device-usb"),
      ukt_manager_(mixer),
      capability_manager_({88200, 176400}, {}, {PcmType::FLOAT_32_BIT}, false, false),
      loggers_(metric, std::move(options.wall_clock)),
      card_poller_(std::move(reapply), &loggers_, std::move(options.poller_waiter)) {
  external_device_ = this;
}

// Any other name counts as capture. The result sets the direction used when parsing a capability
// and when logging a committed configuration.
bool Usb::IsPlayback(const std::string& name) {
  return name == "usb-device" || name == "usb-headset" || name == "usb-dock";
}

bool Usb::Initialize() {
  LOG(INFO) << __func__ << ": Initializing.";
  return true;
}

// Returns false every time, so a failing step in ConnectDevice can record its reason and leave in
// a single statement.
bool Usb::ConnectFailed(ConnectionState state) {
  loggers_.connection_logger().LogConnection(state);
  return false;
}

// Each step that registers something must be undone by the failures after it, in reverse order.
// The port id is recorded last, so an entry in connected_ports_ means that the capability was
// accepted too.
bool Usb::ConnectDevice(const AudioPort& port) {
  LOG(INFO) << __func__ << ": port: " << port.id << ", name: " << port.name;
  std::optional<DeviceCapability> capability;
  std::string description;
  if (simulated_) {
    LOG(DEBUG) << __func__ << ": simulated device connection enabled.";
    capability = SimulatedCapability();
    description = "Simulated Device Connection";
  } else {
    const AudioDeviceAddress* address =
        port.ext.getTag() == AudioPortExt::device
            ? &port.ext.get<AudioPortExt::device>().device.address
            : nullptr;
    // The ALSA address must hold exactly two numbers, card then device. {1, 0} leads to
    // /proc/asound/card1 for the ids and to its stream0 file for the description.
    if (address == nullptr || address->getTag() != AudioDeviceAddress::alsa ||
        address->get<AudioDeviceAddress::alsa>().size() != 2) {
      LOG(ERROR) << __func__ << ": cannot find card_id or pcm_id";
      return ConnectFailed(ConnectionState::kFailedToReadCardIdPcmId);
    }
    const int card = address->get<AudioDeviceAddress::alsa>()[0];
    const int device = address->get<AudioDeviceAddress::alsa>()[1];
    const std::string folder = "/proc/asound/card" + std::to_string(card);
    // The proc text ends in a newline, which must not become part of the id; trimming also makes a
    // blank file count as unreadable.
    const std::string usb_id = android::base::Trim(ReadLinesFromFile(folder + "/usbid"));
    if (usb_id.empty()) {
      LOG(ERROR) << __func__ << ": cannot read usb id";
      return ConnectFailed(ConnectionState::kFailedToReadUsbId);
    }
    const std::string bus = ReadLinesFromFile(folder + "/usbbus");
    int bus_id = 0, device_id = 0;
    if (bus.empty() || !ConfigurationParser::ParseBusIdDeviceId(bus, bus_id, device_id)) {
      LOG(ERROR) << __func__ << ": cannot read bus id or device id";
      return ConnectFailed(ConnectionState::kFailedToReadBusIdDeviceId);
    }
    // From here on the interface is registered, so every later failure has to remove it again.
    if (!device_manager_.AddInterface(port.name)) {
      LOG(ERROR) << __func__ << ": cannot add new device to device manager";
      return ConnectFailed(ConnectionState::kFailedToAddNewDevice);
    }
    description = ReadLinesFromFile(folder + "/stream" + std::to_string(device));
    if (!description.empty()) {
      capability = ConfigurationParser::ParseCapability(description, IsPlayback(port.name), card,
                                                        device, usb_id, bus_id, device_id);
    }
    // Reached both when the stream file was empty and when its text could not be parsed, since
    // either way the capability stays unset.
    if (!capability.has_value()) {
      LOG(ERROR) << __func__ << ": cannot parse device capability.";
      device_manager_.RemoveInterface(port.name);
      return ConnectFailed(ConnectionState::kFailedToParseUsbCapability);
    }
  }
  if (!capability_manager_.AddDeviceCapability(*capability, port.name)) {
    LOG(ERROR) << __func__ << ": cannot add device capability.";
    // The simulated path never called AddInterface, so there is nothing to take back from the
    // device manager.
    if (!simulated_) device_manager_.RemoveInterface(port.name);
    return ConnectFailed(ConnectionState::kFailedToAddNewDeviceCapability);
  }
  // emplace leaves an existing entry untouched and reports false, so a repeated port id keeps the
  // name it was first connected with.
  if (!connected_ports_.emplace(port.id, port.name).second) {
    LOG(ERROR) << __func__ << ": device with the port id is already connected.";
    capability_manager_.RemoveDeviceCapability(port.name);
    if (!simulated_) device_manager_.RemoveInterface(port.name);
    return ConnectFailed(ConnectionState::kFailedToAddAlreadyConnectedPortId);
  }
  const DeviceCapability& stored = capability_manager_.GetDeviceCapability(port.name);
  LOG(INFO) << __func__ << ": " << port.name << " connected with port: " << port.id
            << " AudioProfile: " << stored.ToString();
  loggers_.connection_logger().LogConnection(port.name, stored, description,
                                             ConnectionState::kSuccess);
  return true;
}

bool Usb::DisconnectDevice(int port_id) {
  LOG(INFO) << __func__ << ": port: " << port_id;
  auto it = connected_ports_.find(port_id);
  if (it == connected_ports_.end()) {
    LOG(WARNING) << __func__ << ": device with port " << port_id << " is not connected";
    loggers_.connection_logger().LogDisconnection(DisconnectionState::kFailedPortIdNotConnected);
    return false;
  }
  // Copied because the map entry is erased below while the name is still needed for the cleanup
  // calls.
  const std::string name = it->second;
  // The disconnection log needs the capability, so it is fetched before the capability manager
  // drops it.
  if (auto capability = capability_manager_.GetDeviceCapabilityOptional(name)) {
    loggers_.connection_logger().LogDisconnection(name, *capability, DisconnectionState::kSuccess);
  }
  card_poller_.RemoveInterfacePolling(name);
  device_manager_.RemoveInterface(name);
  capability_manager_.RemoveDeviceCapability(name);
  connected_ports_.erase(it);
  return true;
}

// Profile names get the port id as a prefix: on port 7, a profile named "a" becomes "7-a". The
// result is true even when the interface has no profiles.
bool Usb::GetProfiles(AudioPort& port) {
  port.profiles = capability_manager_.GetAudioProfile(port.name);
  for (auto& profile : port.profiles) profile.name = std::to_string(port.id) + "-" + profile.name;
  return true;
}

// Has three outcomes. A request with no usable capability is refused, an interface that is not
// active gets a pending entry for Commit, and an active one either keeps its format or asks the
// caller to disconnect it first.
int Usb::Configure(const std::string& name, const InterfaceConfig& config) {
  const auto& port_config = config.device_port_config;
  LOG(INFO) << __func__ << ": interface_name: " << name
            << ", device_port_config: " << port_config.toString() << ", has_hifi"
            << config.has_hifi;
  if (pending_configs_.count(name) != 0) {
    LOG(WARNING) << __func__ << ": interface: " << name << " is already configured.";
  }
  // Starting values for a request without hifi, whose own port configuration is not read; a hifi
  // request overwrites all three.
  int rate = 48000;
  int channels = 2;
  PcmType type = PcmType::FLOAT_32_BIT;
  if (config.has_hifi) {
    // A hifi request names its whole format; one that does not is refused.
    if (!port_config.sampleRate.has_value() || !port_config.channelMask.has_value() ||
        !port_config.format.has_value()) {
      LOG(ERROR) << __func__ << ": hifi configuration without a full format.";
      return kConfigureRefused;
    }
    rate = port_config.sampleRate->value;
    channels = utils::ChannelCount(*port_config.channelMask);
    type = port_config.format->pcm;
  }
  std::optional<DeviceCapability> selected =
      capability_manager_.ReviseConfigAndSelectDeviceCapability(name, config.has_hifi, rate,
                                                                channels, type);
  if (!selected.has_value()) {
    LOG(ERROR) << ": cannot find device capability with the given format.";
    return kConfigureRefused;
  }
  UsbConfig usb_config{rate, channels, type, config.has_hifi, std::move(*selected)};
  // Only a committed interface is found here. Disable erases the entry, so a configure after it
  // takes the pending route again.
  auto active = active_configs_.find(name);
  if (active == active_configs_.end()) {
    pending_configs_.try_emplace(name, std::move(usb_config));
    return kConfigureAccepted;
  }
  const UsbConfig& current = active->second;
  // Only a hifi request can force a disconnect. With 48000 active, a hifi request for 96000
  // returns kConfigureDisconnectInterface and stores nothing, while a request without hifi keeps
  // the running format.
  if (config.has_hifi && (rate != current.sample_rate || channels != current.channel_count ||
                          type != current.pcm_type)) {
    LOG(INFO) << __func__ << ": should disconnect all edges before configure. current config "
              << current.ToString();
    return kConfigureDisconnectInterface;
  }
  LOG(INFO) << __func__ << ": Skipping configure, keep the same format instead.";
  // Nothing was added to the pending set, so the Commit that follows has to be told that this is
  // intended.
  skip_next_commit_ = true;
  return kConfigureAccepted;
}

// Applies each pending interface in three steps: DSP audio format, USB device, then DSP memory. A
// failure on one interface does not stop the others from being tried.
bool Usb::Commit() {
  // Must come before the empty check: after a kept format the pending set may be empty, and Commit
  // would otherwise report an error. The flag is cleared at once, so it covers one commit only.
  if (skip_next_commit_) {
    skip_next_commit_ = false;
    LOG(INFO) << __func__ << ": skipping commit.";
    return true;
  }
  if (pending_configs_.empty()) {
    LOG(ERROR) << __func__ << ": no configuration found.";
    return false;
  }
  bool ok = true;
  for (const auto& [name, config] : pending_configs_) {
    const DeviceCapability& capability = config.device_capability;
    LOG(INFO) << __func__ << ": start committing interface_name: " << name;
    LOG(INFO) << __func__ << ": selected device capability: " << capability.ToString();
    if (!ukt_manager_.ApplyAudioConfiguration(capability, config.sample_rate,
                                              config.channel_count)) {
      LOG(ERROR) << ": cannot apply ukt configuration";
      ok = false;
      continue;
    }
    if (!device_manager_.ApplyConfiguration(capability, name, config.sample_rate,
                                            config.channel_count, config.pcm_type)) {
      LOG(ERROR) << ": cannot apply usb device configuration. starting pcm device polling.";
      // A device that cannot be configured yet does not fail the commit: ok stays as it was and
      // the poller takes over. The interface is not added to the active set here, and its DSP
      // memory step is not run.
      card_poller_.AddInterfacePolling(name, capability.card, capability.pcm_device,
                                       capability.is_playback);
      continue;
    }
    if (!ukt_manager_.ApplyMemoryConfiguration(capability.card, capability.pcm_device,
                                               capability.is_playback)) {
      LOG(ERROR) << ": cannot apply ukt memory configuration";
      ok = false;
    }
    loggers_.config_logger().LogUsbConfig(name, IsPlayback(name), config.hifi, config.sample_rate,
                                          config.channel_count, config.pcm_type);
    // Stores a copy, because the pending entry it comes from is destroyed when the set is cleared
    // below.
    active_configs_.try_emplace(name, config);
  }
  // Cleared on failure as well, so a retry needs a new Configure call first.
  pending_configs_.clear();
  // Drops earlier active entries too, not just those of this commit. The next Configure for any of
  // these interfaces then queues a full configuration instead of keeping the current format.
  if (!ok) active_configs_.clear();
  return ok;
}

// Does not require a committed configuration; enabled state and active configuration are tracked
// separately.
bool Usb::Enable(const std::string& name) {
  LOG(INFO) << __func__ << ": interface_name: " << name;
  if (enabled_interfaces_.count(name) != 0) {
    LOG(ERROR) << __func__ << ": interface " << name << " is already enabled.";
    return false;
  }
  loggers_.config_logger().LogEnable(name);
  enabled_interfaces_.insert(name);
  return true;
}

bool Usb::Disable(const std::string& name) {
  LOG(INFO) << __func__ << ": interface_name: " << name;
  // Polling and the active configuration are dropped before the enabled check, so an interface
  // that was committed or polled but never enabled is still released, even though the call then
  // returns false.
  card_poller_.RemoveInterfacePolling(name);
  active_configs_.erase(name);
  if (enabled_interfaces_.count(name) == 0) {
    LOG(ERROR) << __func__ << ": interface " << name << " is not enabled.";
    return false;
  }
  loggers_.config_logger().LogDisable(name);
  enabled_interfaces_.erase(name);
  // The interface already counts as disabled at this point; the result only tells whether the
  // device manager could stop it.
  return device_manager_.Stop(name);
}

// Goes from port id to interface name and from there to the capability; a miss at either step
// gives nullopt.
std::optional<std::string> Usb::GetAccessoryName(int port_id) {
  auto it = connected_ports_.find(port_id);
  if (it == connected_ports_.end()) {
    LOG(WARNING) << __func__ << ": device with port " << port_id << " is not connected";
    return std::nullopt;
  }
  auto capability = capability_manager_.GetDeviceCapabilityOptional(it->second);
  if (!capability.has_value()) {
    LOG(WARNING) << __func__ << ": device capability not found for" << it->second;
    return std::nullopt;
  }
  return capability->accessory_name;
}

// Applies the setting to the card of the first enabled interface that has a capability and returns
// that result. Interfaces without one are passed over, and false is returned when none is left.
bool Usb::EnableSideTone(bool enable) {
  for (const std::string& name : enabled_interfaces_) {
    auto capability = capability_manager_.GetDeviceCapabilityOptional(name);
    if (!capability.has_value()) {
      LOG(ERROR) << __func__ << ": interface " << name << " does not has device capability.";
      continue;
    }
    return device_manager_.SetSidetone(capability->card, enable);
  }
  LOG(INFO) << "EnableSideTone" << " cannot find active capture path.";
  return false;
}

// Overrides are accepted only while the capability manager lists no interfaces. With "usb-headset"
// connected, for instance, the request is logged and dropped.
bool Usb::ForceUseAllowed(const char* operation, const char* what) {
  const std::vector<std::string> names = capability_manager_.GetInterfaceNames();
  if (names.empty()) return true;
  LOG(WARNING) << operation << ": cannot force use " << what << " because interfaces: "
               << android::base::Join(names, ",") << " are connected.";
  return false;
}

// Like the two overrides below, it returns nothing, so a refused request shows up only as a
// warning in the log. Passing __func__ makes that warning name the override that was called.
void Usb::ForceUseSampleRate(int rate) {
  if (ForceUseAllowed(__func__, "sample rate")) capability_manager_.ForceUseSampleRate(rate);
}

void Usb::ForceUseChannel(int channels) {
  if (ForceUseAllowed(__func__, "channel")) capability_manager_.ForceUseChannel(channels);
}

void Usb::ForceUsePcmType(PcmType type) {
  if (ForceUseAllowed(__func__, "PcmType")) capability_manager_.ForceUsePcmType(type);
}

// The flag is held in four places that have to agree: if only this class were simulated, the
// made-up capability would be sent to the real mixer on commit.
void Usb::EnableSimulatedDeviceConnections(bool enable) {
  LOG(INFO) << __func__ << ": enable: " << enable;
  simulated_ = enable;
  ukt_manager_.set_simulated(enable);
  device_manager_.set_simulated(enable);
  card_poller_.SetSimulatedAndStop(enable);
}

void Usb::Dump(const utils::DumpsysInfo& info) {
  utils::Dumpsys(info, LOG_TAG) << "USB Audio Status:";
  const utils::DumpsysInfo d2 = info.Deeper();
  utils::Dumpsys(d2, LOG_TAG) << "Is Simulated Device Connection Enabled: " << simulated_;
  utils::Dumpsys(d2, LOG_TAG) << "Active Interfaces:";
  // Goes through enabled interfaces rather than active configurations, so one that was enabled
  // while its device was still being polled is listed as "Unknown Config".
  for (const std::string& name : enabled_interfaces_) {
    auto it = active_configs_.find(name);
    if (it == active_configs_.end()) {
      utils::Dumpsys(info.Deeper(4), LOG_TAG) << name << ": Unknown Config";
    } else {
      utils::Dumpsys(info.Deeper(4), LOG_TAG) << name << ": Config: " << it->second.ToString();
    }
  }
  capability_manager_.Dump(d2);
  loggers_.Dump(d2);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb
