// Holds the registry of devices and device interfaces, and the builder that fills it from a fixed
// table of ports. The manager owns both kinds of object and indexes each interface by the names
// and ids of its ports, so a lookup goes from port to interface and from there to the descriptor.
// Ports connected at run time reuse the table through a map from their id to that of a template
// port. The builder depends on order: devices go in first, then the interfaces that look them up
// by name, then the static configurations that look up the ports.
#define LOG_TAG "AHal::DeviceManager"

#include "audio/hal/aidl/audio/device/device_manager.h"

#include <android-base/logging.h>
#include <media/stagefright/foundation/MediaDefs.h>

#include "audio/hal/aidl/audio/device/in_call_capture_source.h"
#include "audio/hal/aidl/audio/router/id_generator.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioDeviceAddress;
using ::aidl::android::media::audio::common::AudioDeviceDescription;
using ::aidl::android::media::audio::common::AudioDeviceType;
using ::aidl::android::media::audio::common::AudioFormatDescription;
using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::AudioIoFlags;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortConfig;
using ::aidl::android::media::audio::common::AudioProfile;
using ::aidl::android::media::audio::common::Int;
using ::aidl::android::media::audio::common::PcmType;

DeviceManager::DeviceManager() {
  devices_.max_load_factor(1.0f);
}

// Takes ownership whatever the outcome: a device whose name is already present is destroyed, and
// the first one stays.
bool DeviceManager::AddDevice(std::unique_ptr<Device> device) {
  if (device == nullptr) return false;
  std::string name(device->name());
  if (devices_.count(name) != 0) {
    LOG(ERROR) << __func__ << ": has already contained " << name;
    return false;
  }
  LOG(INFO) << __func__ << ": add device (" << static_cast<const void*>(device.get())
            << ") with name " << name;
  devices_.emplace(std::move(name), std::move(device));
  return true;
}

bool DeviceManager::AddInterface(std::unique_ptr<DeviceInterface> interface) {
  if (interface == nullptr) return false;
  // The interface's name is compared with the port names registered so far, before its own ports
  // go in; that is why an interface called speaker can hold a port called speaker.
  if (interfaces_by_port_name_.count(interface->name()) != 0) {
    LOG(FATAL) << __func__ << ": has already contained " << interface->name();
  }
  const void* address = interface.get();
  // Port names and ids must be unique over the whole manager, and a repeat aborts the process. The
  // maps hold raw pointers, which stay valid after the move into interfaces_ because moving a
  // unique_ptr leaves the object where it is.
  for (const AudioPort& port : interface->port_descriptors()) {
    if (!interfaces_by_port_name_.emplace(port.name, interface.get()).second) {
      LOG(FATAL) << __func__ << ": has already contained name " << port.name;
    }
    LOG(DEBUG) << __func__ << ": add an interface (" << address << ") " << port.name;
    if (!interfaces_by_port_id_.emplace(port.id, interface.get()).second) {
      LOG(FATAL) << __func__ << ": has already contained port " << port.id;
    }
    LOG(DEBUG) << __func__ << ": add an interface (" << address << ") on " << port.id;
  }
  interfaces_.push_back(std::move(interface));
  return true;
}

bool DeviceManager::AddStaticPortConfiguration(AudioPortConfig config) {
  static_port_configs_.push_back(std::move(config));
  return true;
}

// A dynamic id that is already mapped keeps its old template until RemoveDynamicPortMapping is
// called. The template id isn't checked here, so an unknown one shows up only when a later lookup
// finds no interface.
bool DeviceManager::AddDynamicPortMapping(int dynamic_id, int template_id) {
  LOG(INFO) << __func__ << ": dynamic port ID = " << dynamic_id
            << ", template port ID = " << template_id;
  if (!dynamic_port_mapping_.emplace(dynamic_id, template_id).second) {
    LOG(INFO) << __func__ << ": the port is not disconnected first";
    return false;
  }
  return true;
}

bool DeviceManager::RemoveDynamicPortMapping(int dynamic_id) {
  LOG(INFO) << __func__ << ": dynamic port ID = " << dynamic_id;
  return dynamic_port_mapping_.erase(dynamic_id) != 0;
}

Device* DeviceManager::GetDevice(const std::string& name) const {
  auto it = devices_.find(name);
  if (it == devices_.end()) {
    LOG(ERROR) << __func__ << ": can't find " << name;
    return nullptr;
  }
  return it->second.get();
}

std::vector<Device*> DeviceManager::GetDevices() const {
  std::vector<Device*> devices;
  devices.reserve(devices_.size());
  for (const auto& [name, device] : devices_) devices.push_back(device.get());
  return devices;
}

// Takes one step and follows no chain: with 500 mapped to 100013, 500 gives 100013, while an id
// without a mapping comes back unchanged. Callers can therefore pass fixed and dynamic ids alike.
int DeviceManager::ResolvePortId(int port_id) const {
  auto it = dynamic_port_mapping_.find(port_id);
  if (it == dynamic_port_mapping_.end()) return port_id;
  LOG(VERBOSE) << __func__ << ": replace port id " << port_id << " with " << it->second;
  return it->second;
}

DeviceInterface* DeviceManager::GetDeviceInterface(int port_id) const {
  auto it = interfaces_by_port_id_.find(ResolvePortId(port_id));
  return it == interfaces_by_port_id_.end() ? nullptr : it->second;
}

std::optional<AudioPort> DeviceManager::GetPortDescriptor(int port_id) const {
  const int id = ResolvePortId(port_id);
  auto it = interfaces_by_port_id_.find(id);
  if (it == interfaces_by_port_id_.end()) {
    LOG(ERROR) << __func__ << ": interface not found";
    return std::nullopt;
  }
  // Asks with the resolved id, as the interface knows only its own ports. For a dynamic port the
  // descriptor therefore carries the template's id and name.
  return it->second->GetPortDescriptor(id);
}

std::optional<AudioPort> DeviceManager::GetPortDescriptor(const std::string& port_name) const {
  auto it = interfaces_by_port_name_.find(port_name);
  if (it == interfaces_by_port_name_.end()) {
    LOG(ERROR) << __func__ << ": can not find interface with name " << port_name;
    return std::nullopt;
  }
  auto port = it->second->GetPortDescriptor(port_name);
  if (!port.has_value()) {
    LOG(ERROR) << __func__ << ": can not find descriptor with name " << port_name;
  }
  return port;
}

// Lists ports in the order their interfaces were registered. A group already holds copies of its
// members' ports, so the members need no visit of their own; dynamic ids don't appear.
std::vector<AudioPort> DeviceManager::GetAllDeviceInterfacePortDescriptors() const {
  std::vector<AudioPort> ports;
  for (const auto& interface : interfaces_) {
    ports.insert(ports.end(), interface->port_descriptors().begin(),
                 interface->port_descriptors().end());
  }
  return ports;
}

// A device that fails stays registered and the result is true regardless. The map is unordered, so
// one device's Initialize can't count on another's having run.
bool DeviceManager::InitializeDevices() {
  for (const auto& [name, device] : devices_) {
    LOG(INFO) << __func__ << ": initialize " << name;
    if (!device->Initialize()) LOG(WARNING) << __func__ << ": initialize " << name << " failed";
  }
  return true;
}

void DeviceManager::Dump(const utils::DumpsysInfo& info) {
  utils::Dumpsys(info, LOG_TAG) << "Device manager:";
  const utils::DumpsysInfo deeper = info.Deeper();
  utils::Dumpsys(deeper, LOG_TAG) << "Devices (" << devices_.size() << "):";
  for (const auto& [name, device] : devices_) {
    utils::Dumpsys(deeper.Deeper(), LOG_TAG)
        << name << ": " << static_cast<const void*>(device.get());
    device->Dump(deeper.Deeper(4));
  }
  utils::Dumpsys(deeper, LOG_TAG) << "Interfaces (" << interfaces_.size() << "):";
  for (const auto& interface : interfaces_) interface->Dump(deeper.Deeper());
}

// ---------------------------------------------------------------------------
// The fixed table.

namespace {

AudioChannelLayout Layout(int32_t mask) {
  return AudioChannelLayout::make<AudioChannelLayout::Tag::layoutMask>(mask);
}

AudioFormatDescription Pcm(PcmType type) {
  AudioFormatDescription format;
  format.type = AudioFormatType::PCM;
  format.pcm = type;
  return format;
}

AudioFormatDescription Encoded(const char* encoding) {
  AudioFormatDescription format;
  format.encoding = encoding;
  return format;
}

// The function-local static is built on first use and then lives until exit, which matters because
// PortSpec keeps a reference to the vector, not a copy.
const std::vector<AudioFormatDescription>& A2dpFormats() {
  static const std::vector<AudioFormatDescription> formats = {
      Encoded(android::MEDIA_MIMETYPE_AUDIO_OPUS), Encoded("audio/mp4a.40"),
      Encoded("audio/x-sbc")};
  return formats;
}

const std::vector<AudioFormatDescription>& LeFormats() {
  static const std::vector<AudioFormatDescription> formats = {
      Encoded("audio/x-lc3"), Encoded(android::MEDIA_MIMETYPE_AUDIO_OPUS)};
  return formats;
}

const std::vector<AudioFormatDescription> kNoFormats;
const std::string kNone;

// One row of the port table. Because connection and encoded are references and name is a bare
// pointer, a row must be used up while the objects it was built from still exist; BuildPort turns
// it into an AudioPort and keeps no row.
struct PortSpec {
  const char* name;
  bool output;
  AudioDeviceType type;
  const std::string& connection;
  const char* address = "";
  bool is_default = false;
  std::optional<PcmType> pcm = std::nullopt;  // profile format; none: template port
  int32_t layout = 0;
  const std::vector<AudioFormatDescription>& encoded = kNoFormats;
};

// Takes one id from the generator per port, so the id a port gets depends on its place among the
// rows that share the generator.
AudioPort BuildPort(IdGenerator& ids, const PortSpec& spec) {
  AudioPort port;
  port.id = ids.Acquire();
  port.name = spec.name;
  // Zero means that no flag is set; the union tag alone marks the port as output or input.
  port.flags = spec.output ? AudioIoFlags::make<AudioIoFlags::Tag::output>(0)
                           : AudioIoFlags::make<AudioIoFlags::Tag::input>(0);
  port.ext = BuildDevicePortExt(spec.connection, spec.type,
                                AudioDeviceAddress::make<AudioDeviceAddress::Tag::id>(spec.address),
                                spec.encoded, spec.is_default);
  // A row with a format gives exactly one profile, at 48000 Hz: speaker gets 32-bit float stereo,
  // speaker-safe the same in mono. A row without one, such as usb-headset, leaves profiles empty
  // and its layout unused.
  if (spec.pcm.has_value()) {
    AudioProfile profile;
    profile.name = "profile-1";
    profile.format = Pcm(*spec.pcm);
    profile.channelMasks = {Layout(spec.layout)};
    profile.sampleRates = {48000};
    port.profiles.push_back(std::move(profile));
  }
  return port;
}

std::unique_ptr<DeviceInterface> BuildInterface(std::unique_ptr<DeviceInterface> interface,
                                                IdGenerator& ids,
                                                const std::vector<PortSpec>& ports,
                                                Device* device) {
  for (const PortSpec& spec : ports) interface->AddDevicePortDescriptor(BuildPort(ids, spec));
  // The empty name makes this the default device, shared by every port of the interface. Null is
  // accepted and gives an interface that tracks edges without calling a device.
  interface->SetDevice("", device);
  return interface;
}

std::unique_ptr<DeviceInterface> Plain(const char* name) {
  return std::make_unique<DeviceInterface>(name);
}

constexpr int32_t kMono = AudioChannelLayout::LAYOUT_MONO;
constexpr int32_t kStereo = AudioChannelLayout::LAYOUT_STEREO;
using T = AudioDeviceType;
using D = AudioDeviceDescription;

}  // namespace

void DeviceManagerBuilderFixed::AddDevice(std::unique_ptr<Device> device) {
  devices_.push_back(std::move(device));
}

// The default factory knows three names, so index must be 0 to 2, the range BuildDeviceManager
// loops over. The names are static literals because Device stores just a view of its name.
DeviceManagerBuilderFixed::DeviceManagerBuilderFixed()
    : in_call_capture_source_factory_([](int index) -> std::unique_ptr<Device> {
        static constexpr std::string_view kNames[] = {"device-in-call-capture-source-0",
                                                      "device-in-call-capture-source-1",
                                                      "device-in-call-capture-source-2"};
        return std::make_unique<InCallCaptureSource>(kNames[index]);
      }) {}

std::unique_ptr<DeviceManager> DeviceManagerBuilderFixed::BuildDeviceManager() {
  auto manager = std::make_unique<DeviceManager>();
  if (in_call_capture_source_factory_) {
    // These follow the devices added by the caller, so a caller's device with the same name wins,
    // as AddDevice keeps the first.
    for (int i = 0; i < 3; ++i) devices_.push_back(in_call_capture_source_factory_(i));
  }
  for (auto& device : devices_) manager->AddDevice(std::move(device));
  // The pointers have been moved from and are null by now. Clearing them means a second build
  // starts with just the devices added since, plus new capture sources.
  devices_.clear();
  BuildOutputDeviceInterfaces(*manager);
  BuildInputDeviceInterfaces(*manager);
  BuildStaticPortConfigs(*manager);
  return manager;
}

// If a device named here is absent, GetDevice logs an error and the interface is still added, with
// its ports but no device.
void DeviceManagerBuilderFixed::BuildOutputDeviceInterfaces(DeviceManager& manager) {
  // The builder's three generators take adjoining ranges, each starting at the number that bounds
  // the one before, because AddInterface aborts on a repeated port id.
  IdGenerator ids(100001, 101001);
  manager.AddInterface(BuildInterface(
      Plain("speaker"), ids,
      {{"speaker", true, T::OUT_SPEAKER, kNone, "", true, PcmType::FLOAT_32_BIT, kStereo},
       {"speaker-safe", true, T::OUT_SPEAKER_SAFE, kNone, "", false, PcmType::FLOAT_32_BIT, kMono},
       {"speaker-earpiece", true, T::OUT_SPEAKER_EARPIECE, kNone, "", false, PcmType::FLOAT_32_BIT,
        kMono}},
      manager.GetDevice("device-speaker")));
  // The SCO, A2DP and LE ports all share a single device. Encoded formats are given just for A2DP
  // and LE, and no row has a PCM format, so these ports are built without profiles.
  manager.AddInterface(BuildInterface(
      Plain("bluetooth-a2dp-device"), ids,
      {{"bluetooth-sco-default", true, T::OUT_DEVICE, D::CONNECTION_BT_SCO},
       {"bluetooth-sco-headset", true, T::OUT_HEADSET, D::CONNECTION_BT_SCO},
       {"bluetooth-sco-car-kit", true, T::OUT_CARKIT, D::CONNECTION_BT_SCO},
       {"bluetooth-a2dp-device", true, T::OUT_DEVICE, D::CONNECTION_BT_A2DP, "", false,
        std::nullopt, 0, A2dpFormats()},
       {"bluetooth-a2dp-headphone", true, T::OUT_HEADPHONE, D::CONNECTION_BT_A2DP, "", false,
        std::nullopt, 0, A2dpFormats()},
       {"bluetooth-a2dp-speaker", true, T::OUT_SPEAKER, D::CONNECTION_BT_A2DP, "", false,
        std::nullopt, 0, A2dpFormats()},
       {"bluetooth-low-energy-headset", true, T::OUT_HEADSET, D::CONNECTION_BT_LE, "", false,
        std::nullopt, 0, LeFormats()},
       {"bluetooth-low-energy-speaker", true, T::OUT_SPEAKER, D::CONNECTION_BT_LE, "", false,
        std::nullopt, 0, LeFormats()},
       {"bluetooth-low-energy-broadcast", true, T::OUT_BROADCAST, D::CONNECTION_BT_LE, "", false,
        std::nullopt, 0, LeFormats()}},
      manager.GetBluetoothDevice()));
  manager.AddInterface(BuildInterface(Plain("usb-device"), ids,
                                      {{"usb-device", true, T::OUT_DEVICE, D::CONNECTION_USB},
                                       {"usb-headset", true, T::OUT_HEADSET, D::CONNECTION_USB},
                                       {"usb-dock", true, T::OUT_DOCK, D::CONNECTION_USB},
                                       {"hdmi-device", true, T::OUT_DEVICE, D::CONNECTION_HDMI}},
                                      manager.GetDevice("device-usb")));
  // With no device behind it, this port accepts each configuration, and connecting or enabling it
  // touches no hardware.
  manager.AddInterface(BuildInterface(Plain("null-sink"), ids,
                                      {{"null-sink", true, T::OUT_DEFAULT, kNone}}, nullptr));
}

void DeviceManagerBuilderFixed::BuildInputDeviceInterfaces(DeviceManager& manager) {
  {
    IdGenerator ids(101001, 102001);
    auto group = std::make_unique<GroupDeviceInterface>("group-microphones");
    // Makes the microphone ports take turns. While an edge on microphones is connected,
    // configuring usb-headset-microphones answers 1 (disconnect the interface); once the edges are
    // gone, the same call reaches device-usb. The flag belongs on the group because the manager
    // registers the group, not its members, and so lookups by port id return the group.
    group->set_disconnect_all_to_configure(true);
    group->AddInterface(BuildInterface(
        Plain("microphones"), ids,
        {{"microphones", false, T::IN_MICROPHONE, kNone, "bottom", true, PcmType::INT_16_BIT,
          kMono},
         {"back-microphones", false, T::IN_MICROPHONE_BACK, kNone, "back", false,
          PcmType::INT_16_BIT, kMono}},
        nullptr));
    group->AddInterface(BuildInterface(
        Plain("device-usb"), ids,
        {{"usb-device-microphones", false, T::IN_DEVICE, D::CONNECTION_USB},
         {"usb-headset-microphones", false, T::IN_HEADSET, D::CONNECTION_USB},
         {"usb-dock-microphones", false, T::IN_DOCK, D::CONNECTION_USB}},
        manager.GetDevice("device-usb")));
    group->AddInterface(BuildInterface(
        Plain("bluetooth-sco-headset-microphones"), ids,
        {{"bluetooth-sco-headset-microphones", false, T::IN_HEADSET, D::CONNECTION_BT_SCO},
         {"bluetooth-low-energy-headset-microphones", false, T::IN_HEADSET, D::CONNECTION_BT_LE}},
        manager.GetBluetoothDevice()));
    manager.AddInterface(std::move(group));

    // These ports stay outside the group, each with its own interface, so they can be configured
    // while a microphone edge is connected.
    for (const PortSpec& spec :
         {PortSpec{"null-source", false, T::IN_DEFAULT, kNone},
          PortSpec{"echo-reference", false, T::IN_ECHO_REFERENCE, kNone},
          PortSpec{"ultrasound-microphones", false, T::IN_MICROPHONE, kNone},
          PortSpec{"sound-trigger-microphones", false, T::IN_MICROPHONE, kNone}}) {
      manager.AddInterface(BuildInterface(Plain(spec.name), ids, {spec}, nullptr));
    }
  }

  IdGenerator ids(102001, 103001);
  manager.AddInterface(BuildInterface(
      Plain("telephony-tx"), ids,
      {{"telephony-tx", true, T::OUT_TELEPHONY_TX, kNone, "", false, PcmType::INT_16_BIT, kMono}},
      nullptr));
  manager.AddInterface(BuildInterface(
      Plain("telephony-rx"), ids,
      {{"telephony-rx", false, T::IN_TELEPHONY_RX, kNone, "", false, PcmType::INT_16_BIT, kMono}},
      nullptr));
  for (int i = 0; i < 3; ++i) {
    const std::string name = "in-call-capture-source-" + std::to_string(i);
    // Device and interface are tied by name only: in-call-capture-source-1 asks for
    // device-in-call-capture-source-1, the spelling used by the default factory. With no factory
    // the lookup is skipped, which avoids an error log, and the port has no device.
    Device* device = in_call_capture_source_factory_ ? manager.GetDevice("device-" + name)
                                                     : nullptr;
    auto interface = std::make_unique<DeviceInterface>(name);
    interface->AddDevicePortDescriptor(
        BuildPort(ids, PortSpec{name.c_str(), false, T::IN_TELEPHONY_RX, kNone}));
    interface->SetDevice("", device);
    manager.AddInterface(std::move(interface));
  }
}

// Gives each listed port one fixed configuration. Ports outside the list, such as the USB and
// Bluetooth ones, get none, and a listed name that no interface holds is skipped after the lookup
// has logged it.
void DeviceManagerBuilderFixed::BuildStaticPortConfigs(DeviceManager& manager) {
  struct ConfigSpec {
    const char* port;
    int32_t rate;
    AudioChannelLayout layout;
    PcmType pcm;
  };
  const AudioChannelLayout mono = Layout(kMono);
  const AudioChannelLayout stereo = Layout(kStereo);
  // An index mask numbers the channels without giving them speaker positions.
  const AudioChannelLayout three =
      AudioChannelLayout::make<AudioChannelLayout::Tag::indexMask>(AudioChannelLayout::INDEX_MASK_3);
  const ConfigSpec specs[] = {
      {"speaker", 48000, stereo, PcmType::FLOAT_32_BIT},
      {"speaker-earpiece", 48000, mono, PcmType::FLOAT_32_BIT},
      {"speaker-safe", 48000, mono, PcmType::FLOAT_32_BIT},
      {"microphones", 48000, mono, PcmType::INT_16_BIT},
      {"back-microphones", 48000, mono, PcmType::INT_16_BIT},
      {"echo-reference", 48000, stereo, PcmType::INT_32_BIT},
      {"ultrasound-microphones", 96000, three, PcmType::INT_32_BIT},
      {"sound-trigger-microphones", 16000, stereo, PcmType::INT_16_BIT},
      {"null-sink", 8000, stereo, PcmType::INT_16_BIT},
      {"null-source", 8000, stereo, PcmType::INT_16_BIT},
      {"telephony-tx", 8000, stereo, PcmType::INT_16_BIT},
      {"telephony-rx", 8000, stereo, PcmType::INT_16_BIT},
      {"in-call-capture-source-0", 8000, stereo, PcmType::INT_16_BIT},
      {"in-call-capture-source-1", 8000, stereo, PcmType::INT_16_BIT},
      {"in-call-capture-source-2", 8000, stereo, PcmType::INT_16_BIT},
  };
  for (const ConfigSpec& spec : specs) {
    auto port = manager.GetPortDescriptor(std::string(spec.port));
    if (!port.has_value()) continue;
    AudioPortConfig config;
    // The configuration takes its port's id as its own, which leaves room for one static
    // configuration per port. Flags and ext are copied from the descriptor, so direction, device
    // type and address match the port.
    config.id = port->id;
    config.portId = port->id;
    config.sampleRate = Int{spec.rate};
    config.channelMask = spec.layout;
    config.format = Pcm(spec.pcm);
    config.flags = port->flags;
    config.ext = port->ext;
    manager.AddStaticPortConfiguration(std::move(config));
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device
