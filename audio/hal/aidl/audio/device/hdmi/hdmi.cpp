// Drives the HDMI output by turning routing calls into one playback PCM per connected interface
// name. ConnectDevice registers the port's name with the PCM manager, Configure parks a format,
// Commit opens and starts the PCM with it, and Disable and DisconnectDevice undo those steps. The
// name is the key throughout: Commit fails for a name that was not connected first. Port ids
// matter only for connecting and disconnecting. In simulation the same calls succeed without the
// state file and without opening a PCM.
#define LOG_TAG "AHal::Hdmi"

#include "audio/hal/aidl/audio/device/hdmi/hdmi.h"

#include <android-base/logging.h>

#include <bit>
#include <sstream>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioFormatDescription;
using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioProfile;

std::string HdmiConfig::ToString() const {
  std::ostringstream text;
  text << "sample rate: " << sample_rate << ", channel: " << channel_count
       << ", pcm_type: " << PcmTypeName(pcm_type);
  return text.str();
}

// ---------------------------------------------------------------------------
// PCM manager.

namespace hdmi {

#undef LOG_TAG
// LOG takes the tag at the place of use, so the messages of the PCM manager carry this tag until
// it is set back below.
#define LOG_TAG "AHal::Hdmi::DeviceManager"

// This class shares its name with the DeviceManager one namespace up, but holds PCMs by interface
// name instead of devices.
bool DeviceManager::AddInterface(const std::string& name) {
  if (interfaces_.count(name) != 0) {
    LOG(ERROR) << __func__ << ": Cannot add new device, device with interface_name: " << name
               << " already exists.";
    return false;
  }
  // The null entry marks a name that is connected but has no PCM yet; ApplyConfiguration fills it
  // in.
  interfaces_.emplace(name, nullptr);
  LOG(INFO) << __func__ << ": adding device with interface_name: " << name;
  return true;
}

bool DeviceManager::RemoveInterface(const std::string& name) {
  if (interfaces_.count(name) == 0) {
    LOG(ERROR) << __func__ << ": device with interface_name: " << name << " does not exist.";
    return false;
  }
  // A failed stop is logged and does not prevent the removal: a name that was connected but never
  // committed has no PCM to stop. Erasing the entry then destroys the PCM object, if there is one.
  if (!Stop(name)) LOG(ERROR) << __func__ << ": cannot stop pcm";
  interfaces_.erase(name);
  return true;
}

bool DeviceManager::Stop(const std::string& name) {
  auto it = interfaces_.find(name);
  if (it == interfaces_.end()) {
    LOG(ERROR) << __func__ << ": device with interface_name: " << name << " does not exist.";
    return false;
  }
  // Null before the first commit, and for names that were only ever configured in simulation.
  if (it->second == nullptr) return false;
  it->second->Stop();
  return true;
}

bool DeviceManager::ApplyConfiguration(int card, int32_t pcm_device, bool is_output,
                                       const std::string& name, int32_t sample_rate,
                                       int32_t channel_count, PcmType pcm_type) {
  auto it = interfaces_.find(name);
  if (it == interfaces_.end()) {
    LOG(ERROR) << __func__ << ": device with interface_name: " << name << " does not exist.";
    return false;
  }
  // Checked after the lookup, so an unknown name fails in simulation too. A known name reports
  // success and its entry stays as it was.
  if (simulated_) return true;
  if (it->second != nullptr) it->second->Stop();
  LOG(INFO) << __func__ << ": applying usb device configuration: pcm_device:" << pcm_device
            << ", channel_count: " << channel_count << ", sampling_date: " << sample_rate
            << ", period_size: " << kPeriodSize << ", period_count: " << kPeriodCount
            << ", pcm_type: " << static_cast<int>(pcm_type) << " (" << PcmTypeName(pcm_type)
            << ").";
  // The old PCM object is destroyed before the new one is made, because both would use the same
  // card and device. Assigning directly would construct the new one while the old one still
  // existed.
  it->second.reset();
  const AlsaPcmDeviceConfig config{.direction = is_output,
                                   .pcm_device = pcm_device,
                                   .channels = channel_count,
                                   .rate = sample_rate,
                                   .period_size = kPeriodSize,
                                   .period_count = kPeriodCount,
                                   .pcm_type = pcm_type};
  it->second = std::make_unique<TinyalsaPcmDriverOperations>(card, config, false);
  // On failure the object remains in the map, so a later Stop still finds it and the next
  // ApplyConfiguration replaces it.
  if (!it->second->Start()) {
    LOG(ERROR) << __func__ << ": cannot start tinyalsa operation.";
    return false;
  }
  return true;
}

}  // namespace hdmi

// ---------------------------------------------------------------------------
// HDMI device.

#undef LOG_TAG
#define LOG_TAG "AHal::Hdmi"

// The object is its own external device: the base class pointer refers back to it, so there is
// nothing separate to own or free.
Hdmi::Hdmi() : Device("device-hdmi") { external_device_ = this; }

std::vector<AudioProfile> Hdmi::GetDefaultAudioProfiles() {
  AudioProfile profile;
  profile.name = "INT_16_BIT";
  profile.format.type = AudioFormatType::PCM;
  profile.format.pcm = PcmType::INT_16_BIT;
  // Mask 3 has two bits set, one per channel, which DefaultConfig counts as stereo.
  profile.channelMasks = {AudioChannelLayout::make<AudioChannelLayout::Tag::layoutMask>(3)};
  profile.sampleRates = {48000};
  return {profile};
}

// Derives the PCM format from the first default profile, so what a port offers and what Commit
// opens cannot drift apart. The first entries of the profile's masks and rates are read unchecked,
// so both lists must stay non-empty.
HdmiConfig Hdmi::DefaultConfig() {
  const AudioProfile profile = GetDefaultAudioProfiles().front();
  int32_t channels = 0;
  const AudioChannelLayout& mask = profile.channelMasks.front();
  // Each of these mask kinds uses one bit per channel, so the number of set bits is the channel
  // count: layout mask 3 is binary 11 and gives 2. Any other kind leaves the count at 0.
  switch (mask.getTag()) {
    case AudioChannelLayout::Tag::indexMask:
      channels = std::popcount(static_cast<uint32_t>(mask.get<AudioChannelLayout::indexMask>()));
      break;
    case AudioChannelLayout::Tag::layoutMask:
      channels = std::popcount(static_cast<uint32_t>(mask.get<AudioChannelLayout::layoutMask>()));
      break;
    case AudioChannelLayout::Tag::voiceMask:
      channels = std::popcount(static_cast<uint32_t>(mask.get<AudioChannelLayout::voiceMask>()));
      break;
    default:
      break;
  }
  return {profile.sampleRates.front(), channels, profile.format.pcm};
}

void Hdmi::Dump(const utils::DumpsysInfo& info) {
  utils::Dumpsys(info, LOG_TAG) << "HDMI Audio Status:";
  const utils::DumpsysInfo deeper = info.Deeper();
  utils::Dumpsys(deeper, LOG_TAG) << "Is Simulated Device Connection Enabled: " << simulated_;
  utils::Dumpsys(deeper, LOG_TAG) << "Default Playback Device: " << kPcmDevice;
  utils::Dumpsys(deeper, LOG_TAG) << "Default Capture Device: " << kPcmDevice;
  utils::Dumpsys(deeper, LOG_TAG) << "Default Card: " << kCard;
  utils::Dumpsys(deeper, LOG_TAG) << "Active Interfaces:";
  for (const std::string& name : enabled_interfaces_) {
    auto it = committed_configs_.find(name);
    if (it == committed_configs_.end()) {
      // Reached when an interface was enabled without a successful Commit, since Enable does not
      // ask for one.
      utils::Dumpsys(deeper.Deeper(), LOG_TAG) << name << ": Unknown Config";
    } else {
      utils::Dumpsys(deeper.Deeper(), LOG_TAG) << name << ": Config: " << it->second.ToString();
    }
  }
}

bool Hdmi::Initialize() {
  LOG(INFO) << __func__ << ": Initializing.";
  return true;
}

// Reads the state file anew on each call, so a connection is judged by the state at that moment.
// The text is searched, not compared, which lets the trailing newline of "HDMI=1\n" pass.
bool Hdmi::IsHdmiStateConnected() const {
  std::string state;
  if (!platform::ReadPathToString(kStateFile, &state)) {
    LOG(ERROR) << "IsHdmiStateConnected: cannot open HDMI state file node: " << kStateFile;
    return false;
  }
  if (state.find("HDMI=1") == std::string::npos) {
    LOG(ERROR) << "IsHdmiStateConnected: HDMI State is not ready: " << state;
    return false;
  }
  return true;
}

bool Hdmi::ConnectDevice(const AudioPort& port) {
  LOG(INFO) << __func__ << ": port: " << port.id << ", name: " << port.name;
  LOG(INFO) << __func__ << ": " << port.toString();
  if (!simulated_ && !IsHdmiStateConnected()) return false;
  // The name is claimed before the id is checked. A name already in use is refused here with the
  // existing entry untouched, so the rollback below can only remove the entry this call has just
  // added.
  if (!pcm_manager_.AddInterface(port.name)) {
    LOG(ERROR) << __func__ << ": cannot add new device to device manager";
    return false;
  }
  if (connected_ports_.count(port.id) != 0) {
    LOG(ERROR) << __func__ << ": device with the port id is already connected.";
    // A refused connection leaves no name behind.
    pcm_manager_.RemoveInterface(port.name);
    return false;
  }
  connected_ports_[port.id] = port.name;
  LOG(INFO) << __func__ << ": " << port.name << " connected with port: " << port.id;
  return true;
}

bool Hdmi::DisconnectDevice(int port_id) {
  LOG(INFO) << __func__ << ": port: " << port_id;
  auto it = connected_ports_.find(port_id);
  if (it == connected_ports_.end()) {
    LOG(WARNING) << __func__ << ": device with port " << port_id << " is not connected";
    return false;
  }
  // The name lives inside the map entry, so it has to be used before the entry is erased.
  pcm_manager_.RemoveInterface(it->second);
  connected_ports_.erase(it);
  return true;
}

bool Hdmi::GetProfiles(AudioPort& port) {
  port.profiles = GetDefaultAudioProfiles();
  return true;
}

void Hdmi::EnableSimulatedDeviceConnections(bool enable) {
  LOG(INFO) << __func__ << ": enable: " << enable;
  // Two flags have to change together: this one skips the state file check in ConnectDevice, the
  // manager's one keeps Commit from opening a PCM.
  simulated_ = enable;
  pcm_manager_.set_simulated(enable);
}

// Chooses the format without touching the PCM. The requested configuration is only logged; the
// default format is what gets parked for Commit.
int Hdmi::Configure(const std::string& port, const InterfaceConfig& config) {
  LOG(INFO) << __func__ << ": interface_name: " << port;
  LOG(INFO) << __func__ << ": device_port_config: " << config.device_port_config.toString();
  const HdmiConfig default_config = DefaultConfig();
  LOG(INFO) << __func__ << ": interface_name: " << port;
  LOG(INFO) << __func__ << ": assigning default config: " << default_config.ToString();
  auto it = committed_configs_.find(port);
  if (it == committed_configs_.end()) {
    // There is a single pending slot, so an accepted format needs its Commit before another
    // interface is configured, or the later one takes its place.
    pending_name_ = port;
    pending_config_ = default_config;
    return kConfigureAccepted;
  }
  if (it->second == default_config) {
    LOG(INFO) << __func__
              << ": New Config is identical to latest committed config. Skip the new config.";
    // Nothing is parked here, so a Commit straight after this answer finds no configuration and
    // returns false.
    return kConfigureAccepted;
  }
  LOG(INFO) << __func__ << ": should disconnect all edges before configure. current config "
            << it->second.ToString();
  return kConfigureDisconnectInterface;
}

bool Hdmi::Commit() {
  if (!pending_name_.has_value() || !pending_config_.has_value()) {
    LOG(ERROR) << __func__ << ": no configuration found.";
    return false;
  }
  // The slot is emptied before the format is applied, so each Configure serves one Commit at most.
  // After a failed start the caller has to configure again.
  const std::string name = std::move(*pending_name_);
  const HdmiConfig config = *pending_config_;
  pending_name_.reset();
  pending_config_.reset();
  LOG(INFO) << __func__ << ": start committing interface_name: " << name;
  if (!pcm_manager_.ApplyConfiguration(kCard, kPcmDevice, true, name, config.sample_rate,
                                       config.channel_count, config.pcm_type)) {
    LOG(ERROR) << __func__ << ": cannot apply hdmi device configuration.";
    return false;
  }
  // Recorded only after a successful start; otherwise the next Configure would take the format for
  // committed and skip it.
  committed_configs_.emplace(name, config);
  return true;
}

// Only records the name for Dump and Disable. The PCM is already running by now, started by
// Commit.
bool Hdmi::Enable(const std::string& port) {
  LOG(INFO) << __func__ << ": interface_name: " << port;
  if (!enabled_interfaces_.insert(port).second) {
    LOG(ERROR) << __func__ << ": interface " << port << " is already enabled.";
    return false;
  }
  return true;
}

bool Hdmi::Disable(const std::string& port) {
  LOG(INFO) << __func__ << ": interface_name: " << port;
  // Dropped even if the interface turns out not to be enabled, so the next Configure parks the
  // format again and the next Commit starts a fresh PCM.
  committed_configs_.erase(port);
  if (enabled_interfaces_.erase(port) == 0) {
    LOG(ERROR) << __func__ << ": interface " << port << " is not enabled.";
    return false;
  }
  // Stops the PCM but keeps its object until the next commit or the disconnect. In simulation
  // there is no PCM, so this warning is expected there.
  if (!pcm_manager_.Stop(port)) LOG(WARNING) << __func__ << ": cannot stop pcm.";
  return true;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device
