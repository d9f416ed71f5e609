// Keeps the tables of audio ports, port configurations, routes, patches and latencies of an audio
// HAL module and answers queries on them. Initialize fills them once from the use case and device
// managers, resolving names to port ids first. Connecting an external device clones a template
// port under a new id and extends the routes and HiFi profiles; disconnecting takes that back.
// Port configurations are then added on ports and joined in patches, which are checked against the
// routes. A configuration in a patch or with an open stream cannot be reset, so patches go first.
#define LOG_TAG "AHal::PortRouteManager"

#include "audio/hal/aidl/audio/router/port_route_manager.h"

#include <aidl/android/media/audio/common/AudioInputFlags.h>
#include <aidl/android/media/audio/common/AudioOutputFlags.h>
#include <android-base/logging.h>
#include <android-base/strings.h>

#include <algorithm>
#include <set>
#include <unordered_set>

#include "audio/hal/aidl/audio/stream/builder/input_stream_builder.h"
#include "audio/hal/aidl/audio/stream/builder/output_stream_builder.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

namespace {

using ::aidl::android::hardware::audio::core::AudioPatch;
using ::aidl::android::hardware::audio::core::AudioRoute;
using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioDeviceDescription;
using ::aidl::android::media::audio::common::AudioDeviceType;
using ::aidl::android::media::audio::common::AudioFormatDescription;
using ::aidl::android::media::audio::common::AudioInputFlags;
using ::aidl::android::media::audio::common::AudioIoFlags;
using ::aidl::android::media::audio::common::AudioOutputFlags;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortConfig;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::AudioProfile;
using ::aidl::android::media::audio::common::Int;

// Inclusive upper bound of the port ids that IsStreamOpenedOnPortConfig passes on to the use case
// manager; a configuration on a port outside 1 to this value is reported as having no open stream.
constexpr int32_t kMaxUseCasePortId = 100001;
// Names of the two ports whose profile lists UpdateHifiProfiles extends and trims as external
// devices come and go.
constexpr const char* kHifiPlayback = "hifi-playback";
constexpr const char* kHifiCapture = "hifi-capture";

// Ports with these names take part in routes like others, but the GetExternal queries leave them
// out and IsPortConfigurationValid refuses requests on them. The set is built on the first call
// and shared afterwards.
const std::unordered_set<std::string>& InternalNames() {
  static const std::unordered_set<std::string> names = {
      "null-sink",
      "null-source",
      "voice-call-uplink",
      "voice-call-downlink",
      "ultrasound-microphones",
      "sound-trigger-microphones",
      "in-call-capture-source-0",
      "in-call-capture-source-1",
      "in-call-capture-source-2"};
  return names;
}

bool IsInternalName(const std::string& name) { return InternalNames().count(name) != 0; }

// The ext field is a tagged union, so its device or mix part may be read only after the tag has
// been checked.
bool IsDevice(const AudioPortConfig& config) {
  return config.ext.getTag() == AudioPortExt::Tag::device;
}
bool IsMix(const AudioPortConfig& config) { return config.ext.getTag() == AudioPortExt::Tag::mix; }

// Whether data flows out of the module through the configuration's port
// (output flags); a configuration without flags counts as input.
bool IsOutput(const AudioPortConfig& config) {
  return config.flags.has_value() && config.flags->getTag() == AudioIoFlags::Tag::output;
}

// Device output or mix input: the sink side of a patch.
bool IsSinkSide(const AudioPortConfig& config) {
  // The two kinds run in opposite directions: playback goes from an output mix to an output
  // device, capture from an input device to an input mix. Without flags, a device configuration is
  // therefore a source and a mix configuration a sink.
  return (IsDevice(config) && IsOutput(config)) || (IsMix(config) && !IsOutput(config));
}

bool SameFormat(const AudioFormatDescription& a, const AudioFormatDescription& b) {
  return a.type == b.type && a.pcm == b.pcm && a.encoding == b.encoding;
}

// An empty rate list supports nothing here; IsSampleRateSupported deals with that case itself
// before it calls this.
bool Supports(const AudioProfile& profile, int32_t rate) {
  return std::find(profile.sampleRates.begin(), profile.sampleRates.end(), rate) !=
         profile.sampleRates.end();
}

bool Supports(const AudioProfile& profile, const AudioChannelLayout& layout) {
  return std::find(profile.channelMasks.begin(), profile.channelMasks.end(), layout) !=
         profile.channelMasks.end();
}

// Returns the first profile with the format, so later profiles that share it are not seen. The
// pointer leads into port.profiles and lasts only while that list stays unchanged.
const AudioProfile* FindProfile(const AudioPort& port, const AudioFormatDescription& format) {
  for (const AudioProfile& profile : port.profiles) {
    if (SameFormat(profile.format, format)) return &profile;
  }
  return nullptr;
}

// Packs the pair into one key with the source in the upper 32 bits: source 3 and sink 7 give
// 0x0000000300000007. The casts through uint32_t keep a negative id from spreading its sign bit
// over the other half. Id 0 stands for the wildcard "*" on either side.
uint64_t LatencyKey(int32_t source, int32_t sink) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(source)) << 32) |
         static_cast<uint32_t>(sink);
}

std::string IdsToString(const std::vector<int32_t>& ids) {
  std::string text = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) text += ", ";
    text += std::to_string(ids[i]);
  }
  return text + "]";
}

// The flag enums hold bit positions rather than masks, so each set bit is cast back to an enum
// value: mask 5 names the flags at positions 0 and 2. The loop ends at bit 30, which avoids
// shifting into the sign bit of an int.
std::string FlagsToString(const AudioIoFlags& flags) {
  std::vector<std::string> names;
  if (flags.getTag() == AudioIoFlags::Tag::output) {
    const int32_t mask = flags.get<AudioIoFlags::Tag::output>();
    for (int bit = 0; bit < 31; ++bit) {
      if (mask & (1 << bit)) names.push_back(toString(static_cast<AudioOutputFlags>(bit)));
    }
  } else {
    const int32_t mask = flags.get<AudioIoFlags::Tag::input>();
    for (int bit = 0; bit < 31; ++bit) {
      if (mask & (1 << bit)) names.push_back(toString(static_cast<AudioInputFlags>(bit)));
    }
  }
  return "AudioIoFlags{" + android::base::Join(names, ", ") + "}";
}

bool IsTelephonyDevice(const AudioPortConfig& config) {
  if (!IsDevice(config)) return false;
  const AudioDeviceType type = config.ext.get<AudioPortExt::Tag::device>().device.type.type;
  return type == AudioDeviceType::IN_TELEPHONY_RX || type == AudioDeviceType::OUT_TELEPHONY_TX;
}

}  // namespace

PortRouteManager::PortRouteManager(UseCaseManager& use_case_manager,
                                   device::DeviceManager& device_manager)
    : use_case_manager_(use_case_manager), device_manager_(device_manager) {}

// Listeners are kept as plain pointers, so each must stay valid for as long as devices may connect
// or disconnect. Null is ignored, and a listener added twice is called twice.
void PortRouteManager::AddAccessoryListener(AccessoryListener* listener) {
  if (listener != nullptr) accessory_listeners_.push_back(listener);
}

// ---------------------------------------------------------------------------
// Set-up.

bool PortRouteManager::Initialize(const std::vector<Latency>& latencies) {
  // Running the set-up again would replace ports_ and port_configs_ and so lose connected devices
  // and added configurations; a repeated call is refused and changes nothing.
  if (initialized_) {
    LOG(ERROR) << __func__ << ": has already been initialized";
    return false;
  }
  initialized_ = true;
  // The order matters: SetUpPorts fills port_names_, which SetUpRoutes and SetUpLatencies need to
  // turn names into port ids.
  SetUpPorts();
  SetUpPortConfigs();
  SetUpRoutes();
  SetUpLatencies(latencies);
  return true;
}

void PortRouteManager::SetUpPorts() {
  // Use case ports come first, then device ports. ConnectDevice later appends dynamic ports to
  // ports_ but not to port_names_, so a name keeps leading to the port registered here.
  ports_ = use_case_manager_.GetAllUseCasePortDescriptors();
  for (AudioPort& port : device_manager_.GetAllDeviceInterfacePortDescriptors()) {
    ports_.push_back(std::move(port));
  }
  for (const AudioPort& port : ports_) {
    LOG(DEBUG) << __func__ << ": add " << port.name << ", " << port.id;
    port_names_.emplace(port.name, port.id);
  }
}

void PortRouteManager::SetUpPortConfigs() {
  // The static configurations of both managers start the table. ResetPortConfiguration recognises
  // a static one by its id being equal to its port id and does not erase it.
  port_configs_ = use_case_manager_.static_port_configs();
  const auto& device_configs = device_manager_.static_port_configs();
  port_configs_.insert(port_configs_.end(), device_configs.begin(), device_configs.end());
}

// Adds the sources that can reach a sink, all given by name. Unknown sources are left out without
// a message as long as one is known; an unknown sink, or a list without any known source, drops
// the whole call with a warning. The fixed lists in SetUpRoutes may therefore name ports that the
// module does not have.
void PortRouteManager::AddRoute(const std::string& sink, const std::vector<std::string>& sources) {
  const std::string joined = android::base::Join(sources, ", ");
  auto sink_it = port_names_.find(sink);
  if (sink_it == port_names_.end()) {
    LOG(WARNING) << __func__ << ": skip route {" << joined << "} to {" << sink
                 << "}, sink not found.";
    return;
  }
  AudioRoute route;
  route.sinkPortId = sink_it->second;
  route.isExclusive = false;
  for (const std::string& source : sources) {
    auto it = port_names_.find(source);
    if (it != port_names_.end()) route.sourcePortIds.push_back(it->second);
  }
  if (route.sourcePortIds.empty()) {
    LOG(WARNING) << __func__ << ": skip route {" << joined << "} to {" << sink
                 << "}, sources not found.";
    return;
  }
  LOG(DEBUG) << "BuildRoute: build route: " << route.toString();
  // Sources for a sink that already has a route join that route, which keeps one route per sink.
  // IsPatchValid looks only at the first route of a sink and depends on this.
  for (AudioRoute& existing : routes_) {
    if (existing.sinkPortId == route.sinkPortId) {
      existing.sourcePortIds.insert(existing.sourcePortIds.end(), route.sourcePortIds.begin(),
                                    route.sourcePortIds.end());
      return;
    }
  }
  routes_.push_back(std::move(route));
}

void PortRouteManager::SetUpRoutes() {
  using Names = std::vector<std::string>;
  // Base list of playback sources for the output devices; the calls below add names to it or take
  // some away per device.
  const Names p10 = {"primary-playback",     "deep-buffer-playback",
                     "compress-offload-playback", "haptic-playback",
                     "spatializer-playback", "voip-playback",
                     "mmap-playback",        "raw-playback",
                     "spatializer-offload-playback", "mmap-pcm-offload-playback"};
  // Base list of microphone sources for the capture routes, telephony-tx and voice-call-uplink.
  const Names m7 = {"microphones",
                    "back-microphones",
                    "usb-device-microphones",
                    "usb-dock-microphones",
                    "usb-headset-microphones",
                    "bluetooth-sco-headset-microphones",
                    "bluetooth-low-energy-headset-microphones"};
  // Both helpers take the base list by value, so p10 and m7 stay the same from one call to the
  // next.
  auto with = [](Names base, const Names& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  auto without = [](Names base, const Names& less) {
    for (const auto& name : less) base.erase(std::remove(base.begin(), base.end(), name), base.end());
    return base;
  };

  AddRoute("speaker", with(p10, {"voice-call-downlink", "ultrasound-playback", "telephony-rx"}));
  AddRoute("speaker-earpiece", with(p10, {"voice-call-downlink", "telephony-rx"}));
  AddRoute("speaker-safe", with(p10, {"telephony-rx"}));
  for (const char* sink : {"usb-device", "usb-headset"}) {
    AddRoute(sink, with(p10, {"voice-call-downlink", "hifi-playback", "telephony-rx"}));
  }
  // The dock gets 9 of the 10 base sources plus 3 more, so 12 names go into AddRoute before
  // unknown ones are dropped.
  AddRoute("usb-dock", with(without(p10, {"raw-playback"}),
                            {"voice-call-downlink", "hifi-playback", "telephony-rx"}));
  AddRoute("hdmi-device", without(p10, {"spatializer-playback", "spatializer-offload-playback"}));
  for (const char* sink :
       {"bluetooth-a2dp-device", "bluetooth-a2dp-speaker", "bluetooth-a2dp-headphone"}) {
    AddRoute(sink, p10);
  }
  for (const char* sink : {"bluetooth-sco-default", "bluetooth-sco-headset",
                           "bluetooth-sco-car-kit", "bluetooth-low-energy-headset",
                           "bluetooth-low-energy-speaker", "bluetooth-low-energy-broadcast"}) {
    AddRoute(sink, with(p10, {"voice-call-downlink", "telephony-rx"}));
  }
  AddRoute("telephony-tx", with({"in-call-playback"}, m7));
  // Both ends are internal names, so GetExternalRoutes does not show this route, while
  // IsPatchValid still accepts a patch along it.
  AddRoute("null-sink", {"voice-call-downlink"});
  for (const char* sink : {"primary-capture", "voip-capture", "voip-gsenet-capture",
                           "fast-capture", "mmap-capture", "sound-trigger-capture",
                           "sound-trigger-tap-capture", "hotword-lookback-capture"}) {
    AddRoute(sink, m7);
  }
  AddRoute("voice-call-uplink", with(m7, {"null-source"}));
  AddRoute("ultrasound-capture", {"microphones", "back-microphones"});
  AddRoute("hifi-capture",
           {"usb-device-microphones", "usb-dock-microphones", "usb-headset-microphones"});
  AddRoute("in-call-capture", {"telephony-rx"});
  AddRoute("echo-reference-capture", {"echo-reference"});

  // Merging in AddRoute can bring in the same source twice. Sorting puts equal ids side by side,
  // which std::unique needs to drop them: 7, 3, 7 becomes 3, 7.
  for (AudioRoute& route : routes_) {
    auto& ids = route.sourcePortIds;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  }
  // The order by sink id holds only until a device connects, because UpdateRoutes appends its
  // routes at the end. Lookups must therefore scan and not use a binary search.
  std::sort(routes_.begin(), routes_.end(), [](const AudioRoute& a, const AudioRoute& b) {
    return a.sinkPortId < b.sinkPortId;
  });
}

// Fills latencies_ from entries given by port name, where "*" stands for any port on that side. A
// wrong entry is logged and skipped on its own, so it does not stop the set-up.
void PortRouteManager::SetUpLatencies(const std::vector<Latency>& latencies) {
  for (const Latency& entry : latencies) {
    if (entry.latency < 1) {
      LOG(WARNING) << __func__ << ": skip wrong latency setting (" << entry.latency
                   << ") from source " << entry.source << " to sink " << entry.sink;
      continue;
    }
    auto lookup = [this](const std::string& name) -> std::optional<int32_t> {
      // Id 0 marks the wildcard in the key, while nullopt means an unknown name. An entry from "*"
      // to "*" is refused below, since GetLatency puts the wildcard on one side only.
      if (name == "*") return 0;
      auto it = port_names_.find(name);
      if (it == port_names_.end()) return std::nullopt;
      return it->second;
    };
    const std::optional<int32_t> source = lookup(entry.source);
    const std::optional<int32_t> sink = lookup(entry.sink);
    if (!source.has_value() || !sink.has_value() || (*source == 0 && *sink == 0)) {
      LOG(WARNING) << __func__ << ": source " << entry.source << " to sink " << entry.sink
                   << " latency " << entry.latency << " not inserted";
      continue;
    }
    latencies_.emplace(LatencyKey(*source, *sink), entry.latency);
    LOG(INFO) << __func__ << ": set " << entry.source << " to " << entry.sink << " latency "
              << entry.latency;
  }
}

// ---------------------------------------------------------------------------
// Ports.

const AudioPort* PortRouteManager::FindPort(int32_t port_id) const {
  // The pointer leads into ports_ and may dangle once an entry is added or removed, so it must not
  // be kept across ConnectDevice or DisconnectDevice.
  for (const AudioPort& port : ports_) {
    if (port.id == port_id) return &port;
  }
  return nullptr;
}

AudioPort* PortRouteManager::FindPort(int32_t port_id) {
  for (AudioPort& port : ports_) {
    if (port.id == port_id) return &port;
  }
  return nullptr;
}

// Tests only whether the id lies in the half-open dynamic range, not whether such a port is
// connected; HasDynamicPort answers that.
bool PortRouteManager::IsDynamicPortId(int32_t port_id) const {
  return port_id >= kDynamicPortIdStart && port_id < kDynamicPortIdEnd;
}

bool PortRouteManager::ContainsPort(int32_t port_id) const { return FindPort(port_id) != nullptr; }

bool PortRouteManager::ContainsPortConfig(int32_t config_id) const {
  return GetPortConfig(config_id) != nullptr;
}

// The pointer leads into port_configs_ and must not be kept once a configuration is added or
// reset. Null means the id is unknown, which callers have to expect for ids taken from requests.
const AudioPortConfig* PortRouteManager::GetPortConfig(int32_t config_id) const {
  for (const AudioPortConfig& config : port_configs_) {
    if (config.id == config_id) return &config;
  }
  return nullptr;
}

// A connected port is translated to its template first and any other port is looked up under its
// own id, so callers need not know which kind they hold.
device::DeviceInterface* PortRouteManager::GetDeviceInterface(int32_t port_id) const {
  auto it = dynamic_to_template_.find(port_id);
  return device_manager_.GetDeviceInterface(it == dynamic_to_template_.end() ? port_id
                                                                              : it->second);
}

// The interface is found by port id, but the device within it by port name. This works for
// connected ports because ConnectDevice keeps the name of the template port.
device::Device* PortRouteManager::GetDeviceOfPort(int32_t port_id) const {
  const AudioPort* port = FindPort(port_id);
  device::DeviceInterface* interface = GetDeviceInterface(port_id);
  if (port == nullptr || interface == nullptr) return nullptr;
  return interface->GetDevice(port->name);
}

// Null when the port, its interface or its device is not found; otherwise the answer is the
// device's own, which callers check for null as well.
device::ExternalDeviceInterface* PortRouteManager::GetExternalDevice(int32_t port_id) const {
  device::Device* device = GetDeviceOfPort(port_id);
  return device == nullptr ? nullptr : device->external_device();
}

// A port outside the dynamic range is returned as stored. For a dynamic port the device is asked
// for its profiles on each call, and a good answer is also written back to ports_, so this query
// can change state.
std::optional<AudioPort> PortRouteManager::GetPortDescriptor(int32_t port_id) {
  AudioPort* port = FindPort(port_id);
  if (port == nullptr) {
    LOG(WARNING) << __func__ << ": can not find port";
    return std::nullopt;
  }
  if (!IsDynamicPortId(port_id)) return *port;
  device::ExternalDeviceInterface* external = GetExternalDevice(port_id);
  // The device fills in a copy, so a failed query leaves the stored port as it was.
  AudioPort refreshed = *port;
  if (external == nullptr || !external->GetProfiles(refreshed)) {
    LOG(ERROR) << __func__ << ": failed to query profiles";
    return std::nullopt;
  }
  port->profiles = refreshed.profiles;
  return refreshed;
}

std::optional<AudioPort> PortRouteManager::GetPortDescriptor(const std::string& port_name) {
  auto it = port_names_.find(port_name);
  if (it == port_names_.end()) {
    LOG(WARNING) << __func__ << ": can not find port";
    return std::nullopt;
  }
  return GetPortDescriptor(it->second);
}

// Walks from the configuration to its port and on to the device. An unknown configuration is
// logged; a missing device gives null without a message.
device::SpatialDeviceInterface* PortRouteManager::GetSpatialDevice(int32_t config_id) const {
  const AudioPortConfig* config = GetPortConfig(config_id);
  if (config == nullptr) {
    LOG(ERROR) << __func__ << ": port config " << config_id << " not found";
    return nullptr;
  }
  device::Device* device = GetDeviceOfPort(config->portId);
  return device == nullptr ? nullptr : device->spatial_device();
}

// A template is a device port that has a connection type but an empty profile list. ConnectDevice
// gets the profiles from the attached device and stores them on the new port, so the template
// itself still passes this test afterwards.
bool PortRouteManager::IsDevicePortTemplate(int32_t port_id) const {
  const AudioPort* port = FindPort(port_id);
  if (port == nullptr) {
    LOG(ERROR) << __func__ << ": can't find the port " << port_id;
    return false;
  }
  return port->ext.getTag() == AudioPortExt::Tag::device &&
         !port->ext.get<AudioPortExt::Tag::device>().device.type.connection.empty() &&
         port->profiles.empty();
}

// The map is keyed by the connected port, so finding a template means going through the values.
bool PortRouteManager::IsDeviceTemplatePortConnected(int32_t template_port_id) const {
  return std::any_of(dynamic_to_template_.begin(), dynamic_to_template_.end(),
                     [template_port_id](const auto& entry) {
                       return entry.second == template_port_id;
                     });
}

bool PortRouteManager::HasDynamicPort(int32_t port_id) const {
  return dynamic_to_template_.count(port_id) != 0;
}

// The search does not stop at the first hit, so that the warning can list all the configurations
// that still hold the port.
bool PortRouteManager::HasPortConfigOnPort(int32_t port_id) const {
  std::vector<int32_t> ids;
  for (const AudioPortConfig& config : port_configs_) {
    if (config.portId == port_id) ids.push_back(config.id);
  }
  if (ids.empty()) return false;
  LOG(WARNING) << __func__ << ": has configs " << IdsToString(ids) << " on port " << port_id;
  return true;
}

bool PortRouteManager::IsInternalPort(int32_t port_id) const {
  const AudioPort* port = FindPort(port_id);
  if (port == nullptr) {
    LOG(WARNING) << __func__ << ": can not find port by id " << port_id;
    return false;
  }
  return IsInternalName(port->name);
}

std::vector<AudioPort> PortRouteManager::GetExternalPorts() const {
  std::vector<AudioPort> ports;
  for (const AudioPort& port : ports_) {
    if (!IsInternalName(port.name)) ports.push_back(port);
  }
  return ports;
}

std::vector<AudioPortConfig> PortRouteManager::GetExternalPortConfigs() const {
  std::vector<AudioPortConfig> configs;
  for (const AudioPortConfig& config : port_configs_) {
    const AudioPort* port = FindPort(config.portId);
    // A configuration whose port cannot be found has no name to test and is listed, not hidden.
    if (port == nullptr || !IsInternalName(port->name)) configs.push_back(config);
  }
  return configs;
}

std::vector<AudioRoute> PortRouteManager::GetExternalRoutes() const {
  std::vector<AudioRoute> routes;
  auto internal = [this](int32_t id) {
    const AudioPort* port = FindPort(id);
    return port != nullptr && IsInternalName(port->name);
  };
  // Each route is copied, so the internal sources are removed from the copy while routes_ keeps
  // them for patch checks. A route is left out when its sink is internal or when no source
  // remains.
  for (AudioRoute route : routes_) {
    auto& sources = route.sourcePortIds;
    sources.erase(std::remove_if(sources.begin(), sources.end(), internal), sources.end());
    if (sources.empty() || internal(route.sinkPortId)) continue;
    routes.push_back(std::move(route));
  }
  return routes;
}

// One internal end on either side is enough to hide a patch. Ids whose configuration or port
// cannot be found count as not internal.
bool PortRouteManager::HasInternalPortConfig(const AudioPatch& patch) const {
  for (const auto* ids : {&patch.sourcePortConfigIds, &patch.sinkPortConfigIds}) {
    for (int32_t id : *ids) {
      const AudioPortConfig* config = GetPortConfig(id);
      const AudioPort* port = config != nullptr ? FindPort(config->portId) : nullptr;
      if (port != nullptr && IsInternalName(port->name)) return true;
    }
  }
  return false;
}

std::vector<AudioPatch> PortRouteManager::GetExternalPatches() const {
  std::vector<AudioPatch> patches;
  for (const AudioPatch& patch : patches_) {
    if (!HasInternalPortConfig(patch)) patches.push_back(patch);
  }
  return patches;
}

// Searches the external routes only, so internal ports neither match nor appear in the result. The
// entries can be moved out because GetExternalRoutes returns a fresh list.
std::vector<AudioRoute> PortRouteManager::GetRoutesWithPort(int32_t port_id) const {
  std::vector<AudioRoute> routes;
  for (AudioRoute& route : GetExternalRoutes()) {
    if (route.sinkPortId == port_id ||
        std::find(route.sourcePortIds.begin(), route.sourcePortIds.end(), port_id) !=
            route.sourcePortIds.end()) {
      routes.push_back(std::move(route));
    }
  }
  return routes;
}

// ---------------------------------------------------------------------------
// External devices.

bool PortRouteManager::ConnectDevice(const AudioPort& requested, int32_t& new_port_id) {
  // Attaches a device to the template port named by requested.id and creates a new port for it.
  // new_port_id is written only once the connection holds. The steps take an id, then the device,
  // then the table entries, then the profiles, and a failure gives back what the earlier steps
  // took.
  const AudioPort* template_port = FindPort(requested.id);
  device::ExternalDeviceInterface* external =
      template_port == nullptr ? nullptr : GetExternalDevice(requested.id);
  if (external == nullptr) {
    LOG(ERROR) << __func__ << ": no external device behind port " << requested.id;
    return false;
  }
  if (requested.ext.getTag() != AudioPortExt::Tag::device) {
    LOG(ERROR) << __func__ << ": the request for port " << requested.id
               << " carries no device extension";
    return false;
  }
  // The template's id is copied out because the push_back on ports_ below may move the entries and
  // leave template_port dangling.
  const int32_t template_id = template_port->id;
  const int32_t id = dynamic_port_ids_.Acquire();
  if (id < 0) {
    LOG(ERROR) << __func__ << ": no dynamic port id left";
    return false;
  }
  // The name and flags come from the template, while the request supplies the gains, the extra
  // descriptors and the device extension. Profiles are still the template's until
  // GetPortDescriptor replaces them.
  AudioPort port = *template_port;
  port.id = id;
  port.extraAudioDescriptors = requested.extraAudioDescriptors;
  port.gains = requested.gains;
  port.ext = requested.ext;

  if (!external->ConnectDevice(port)) {
    dynamic_port_ids_.Release(id);
    return false;
  }

  ports_.push_back(port);
  // The port and its mapping must be in place before GetPortDescriptor runs, because it finds the
  // device through the template id.
  dynamic_to_template_[id] = template_id;
  device_manager_.AddDynamicPortMapping(id, template_id);

  // The connect only holds when the device reports profiles for the port;
  // otherwise everything done above is undone before anyone hears of it.
  std::optional<AudioPort> connected = GetPortDescriptor(id);
  if (!connected.has_value() || connected->profiles.empty()) {
    LOG(ERROR) << __func__ << ": can't gets the profiles on " << id;
    // The pop_back relies on the new port still being the last entry, so nothing may be appended
    // to ports_ in between. The id is released last, after the device has been told to disconnect,
    // so that it is not handed out again while the undo is running.
    device_manager_.RemoveDynamicPortMapping(id);
    dynamic_to_template_.erase(id);
    ports_.pop_back();
    external->DisconnectDevice(id);
    dynamic_port_ids_.Release(id);
    return false;
  }

  new_port_id = id;
  // A device that reports no name connects without a call to the listeners. Listeners run before
  // UpdateRoutes, so one that asks for routes at this point does not find the new port in them
  // yet.
  if (std::optional<std::string> name = external->GetAccessoryName(id); name.has_value()) {
    for (AccessoryListener* listener : accessory_listeners_) {
      listener->OnAccessoryConnected(id, *name);
    }
  }
  // Routes come first: UpdateHifiProfiles searches routes_ for the new port id and copies nothing
  // until UpdateRoutes has put it there.
  UpdateRoutes(true, template_id, id);
  UpdateHifiProfiles(true, *connected);
  return true;
}

// Takes a connected port out of the port and route tables and then tells the device. An id outside
// the dynamic range, or one with no port, is refused before anything changes.
bool PortRouteManager::DisconnectDevice(int32_t port_id) {
  if (!IsDynamicPortId(port_id)) {
    LOG(ERROR) << __func__ << ": " << port_id << " not a dynamic port";
    return false;
  }
  auto port_it = std::find_if(ports_.begin(), ports_.end(),
                              [port_id](const AudioPort& p) { return p.id == port_id; });
  if (port_it == ports_.end()) {
    LOG(ERROR) << __func__ << ": port " << port_id << " not found";
    return false;
  }
  // The device is found before the port leaves the tables.
  device::ExternalDeviceInterface* external = GetExternalDevice(port_id);

  // Stays 0 when the port has no mapping. On a disconnect UpdateRoutes uses this value only for
  // its log line.
  int32_t template_id = 0;
  if (auto it = dynamic_to_template_.find(port_id); it != dynamic_to_template_.end()) {
    template_id = it->second;
    dynamic_to_template_.erase(it);
  }
  dynamic_port_ids_.Release(port_id);
  // The port is moved out before its entry is erased, because UpdateHifiProfiles still needs its
  // id afterwards.
  const AudioPort removed = std::move(*port_it);
  ports_.erase(port_it);
  // This call goes out for each removed port, even one whose device gave no name when it
  // connected, so a listener must cope with an id it has not heard of.
  for (AccessoryListener* listener : accessory_listeners_) {
    listener->OnAccessoryDisconnected(port_id);
  }
  UpdateRoutes(false, template_id, port_id);
  UpdateHifiProfiles(false, removed);
  device_manager_.RemoveDynamicPortMapping(port_id);

  // The port is gone from every table whatever the device answers, so the
  // disconnect has happened; a device that fails to let go is only logged.
  if (external == nullptr) {
    LOG(WARNING) << __func__ << ": no external device for port " << port_id;
  } else if (!external->DisconnectDevice(port_id)) {
    LOG(WARNING) << __func__ << ": device failed to disconnect port " << port_id;
  }
  return true;
}

// On connect the new port is given the same routes as its template, whose own entries stay as they
// are. On disconnect only the port id counts.
void PortRouteManager::UpdateRoutes(bool connect, int32_t template_id, int32_t port_id) {
  LOG(INFO) << __func__ << ": " << (connect ? "connect" : "disconnect") << " port " << port_id
            << ", template port " << template_id;
  if (connect) {
    // New routes are gathered apart, since appending to routes_ inside the loop would invalidate
    // its iterators.
    std::vector<AudioRoute> added;
    for (AudioRoute& route : routes_) {
      // If template 20 is a sink with sources {1, 2}, connecting port 21 adds a second route to 21
      // from {1, 2}. If template 20 is a source in {20}, that list becomes {20, 21} and no route
      // is added.
      if (route.sinkPortId == template_id) {
        AudioRoute copy = route;
        copy.sinkPortId = port_id;
        added.push_back(std::move(copy));
      } else if (std::find(route.sourcePortIds.begin(), route.sourcePortIds.end(), template_id) !=
                 route.sourcePortIds.end()) {
        route.sourcePortIds.push_back(port_id);
      }
    }
    routes_.insert(routes_.end(), added.begin(), added.end());
    return;
  }
  // The id leaves the source lists first, so that a route which had no other source is seen as
  // empty below and dropped together with the route that ends at the port.
  for (AudioRoute& route : routes_) {
    auto& sources = route.sourcePortIds;
    sources.erase(std::remove(sources.begin(), sources.end(), port_id), sources.end());
  }
  routes_.erase(std::remove_if(routes_.begin(), routes_.end(),
                               [port_id](const AudioRoute& route) {
                                 return route.sourcePortIds.empty() ||
                                        route.sinkPortId == port_id;
                               }),
                routes_.end());
}

// Copies the profiles of a connected device to hifi-playback or hifi-capture, depending on the
// direction of its routes, and removes them again on disconnect.
void PortRouteManager::UpdateHifiProfiles(bool connect, const AudioPort& port) {
  LOG(INFO) << __func__ << ": port " << port.id << ", "
            << (connect ? "connecting" : "disconnecting");
  AudioPort* hifi_playback = nullptr;
  AudioPort* hifi_capture = nullptr;
  // Either HiFi port may be absent, and its part is then skipped. The pointers hold for the whole
  // method because it changes profile lists but adds or removes no ports.
  if (auto it = port_names_.find(kHifiPlayback); it != port_names_.end()) {
    hifi_playback = FindPort(it->second);
  }
  if (auto it = port_names_.find(kHifiCapture); it != port_names_.end()) {
    hifi_capture = FindPort(it->second);
  }
  if (!connect) {
    // Copied profiles are told apart by name alone: for port 12 those starting with "12-" are
    // removed. The dash keeps port 12 from also taking the profiles of port 123.
    const std::string prefix = std::to_string(port.id) + "-";
    for (AudioPort* hifi : {hifi_playback, hifi_capture}) {
      if (hifi == nullptr) continue;
      auto& profiles = hifi->profiles;
      profiles.erase(std::remove_if(profiles.begin(), profiles.end(),
                                    [&prefix](const AudioProfile& profile) {
                                      return android::base::StartsWith(profile.name, prefix);
                                    }),
                     profiles.end());
    }
    return;
  }
  auto lists = [](const AudioRoute& route, int32_t id) {
    return std::find(route.sourcePortIds.begin(), route.sourcePortIds.end(), id) !=
           route.sourcePortIds.end();
  };
  for (const AudioRoute& route : routes_) {
    // Profiles are copied only if a route leads from HiFi playback to the new port. Leaving the
    // loop after the first match keeps them from being copied twice.
    if (hifi_playback != nullptr && route.sinkPortId == port.id && lists(route, hifi_playback->id)) {
      LOG(INFO) << __func__ << ": copy to HiFi playback";
      hifi_playback->profiles.insert(hifi_playback->profiles.end(), port.profiles.begin(),
                                     port.profiles.end());
      break;
    }
  }
  for (const AudioRoute& route : routes_) {
    // For capture the roles are swapped: HiFi capture is the sink and the new port must be among
    // its sources.
    if (hifi_capture != nullptr && route.sinkPortId == hifi_capture->id && lists(route, port.id)) {
      LOG(INFO) << __func__ << ": copy to HiFi capture";
      hifi_capture->profiles.insert(hifi_capture->profiles.end(), port.profiles.begin(),
                                    port.profiles.end());
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// Port configurations.

bool PortRouteManager::IsPortConfigurationValid(const AudioPortConfig& config) const {
  // Id 0 asks for a new configuration and passes; another id must already exist.
  // UpdateOrAddPortConfiguration relies on this and on the port check below when it uses its own
  // lookups.
  if (config.id != 0 && !ContainsPortConfig(config.id)) {
    LOG(ERROR) << __func__ << ": the port config " << config.id << " not found";
    return false;
  }
  const AudioPort* port = FindPort(config.portId);
  if (port != nullptr && IsInternalName(port->name)) {
    LOG(ERROR) << __func__ << ": the port " << config.portId << " is internal used";
    return false;
  }
  if (port == nullptr) {
    LOG(ERROR) << __func__ << ": the port " << config.portId << " not found";
    return false;
  }
  return true;
}

// Where no rates are listed, a rate within the closed range from kMinDynamicSampleRate to
// kMaxDynamicSampleRate is accepted. That covers a port without profiles as well as a profile
// without rates. One fitting profile is enough, whatever its format.
bool PortRouteManager::IsSampleRateSupported(int32_t port_id, int32_t rate) const {
  const AudioPort* port = FindPort(port_id);
  if (port == nullptr) return false;
  const bool dynamic_rate_ok = rate >= kMinDynamicSampleRate && rate <= kMaxDynamicSampleRate;
  if (port->profiles.empty()) return dynamic_rate_ok;
  return std::any_of(port->profiles.begin(), port->profiles.end(),
                     [rate, dynamic_rate_ok](const AudioProfile& profile) {
                       return profile.sampleRates.empty() ? dynamic_rate_ok
                                                          : Supports(profile, rate);
                     });
}

// Returns true if the request could be taken as it stands. When its format, rate or channel mask
// does not fit the port's profiles, the result is false and out carries a suggestion that the
// caller can send as a new request.
bool PortRouteManager::UpdateOrAddPortConfiguration(const AudioPortConfig& request,
                                                    AudioPortConfig& out) {
  // `request` and `out` may be the same object: work on a copy of the request.
  const AudioPortConfig requested = request;
  if (!IsPortConfigurationValid(requested)) return false;
  if (requested.id == 0) {
    // The validity check has just found this port, so the lookup cannot give null here.
    const AudioPort port = *FindPort(requested.portId);
    return AddPortConfiguration(requested, port, out);
  }
  // The pointer is set by the loop, because the validity check has found this non-zero id. The
  // port is then taken from the stored configuration, not from the request.
  AudioPortConfig* stored = nullptr;
  for (AudioPortConfig& config : port_configs_) {
    if (config.id == requested.id) stored = &config;
  }
  const AudioPort* port = FindPort(stored->portId);
  if (port == nullptr) {
    LOG(ERROR) << __func__ << ": the port " << stored->portId << " not found";
    return false;
  }
  return UpdatePortConfiguration(requested, *stored, AudioPort(*port), out);
}

// Fills out with a format, rate and channel mask from one profile and keeps each requested value
// that fits. The port must have at least one profile, as back() is called on the list. With rates
// {44100, 48000} and 96000 requested, the suggestion is 48000, the last one listed.
void PortRouteManager::MatchAnyProfile(const AudioPortConfig& requested, const AudioPort& port,
                                       AudioPortConfig& out) const {
  if (requested.format.has_value() && FindProfile(port, *requested.format) != nullptr) {
    LOG(INFO) << __func__ << ": using requested format " << requested.format->toString();
    out.format = requested.format;
  } else {
    out.format = port.profiles.back().format;
    LOG(INFO) << __func__ << ": suggest format " << out.format->toString();
  }
  // The lookup succeeds because the format was either found on this port or taken from one of its
  // profiles. If several profiles share the format, rate and mask come from the first of them.
  const AudioProfile& profile = *FindProfile(port, *out.format);
  LOG(INFO) << __func__ << ": profile = " << profile.toString();
  if (requested.sampleRate.has_value() && Supports(profile, requested.sampleRate->value)) {
    out.sampleRate = requested.sampleRate;
  } else if (!profile.sampleRates.empty()) {
    out.sampleRate = Int{profile.sampleRates.back()};
  } else {
    // A profile without rates leaves the field unset. If the request left it unset too, the
    // comparison in AddPortConfiguration still sees no difference.
    out.sampleRate.reset();
  }
  if (requested.channelMask.has_value() && Supports(profile, *requested.channelMask)) {
    out.channelMask = requested.channelMask;
  } else if (!profile.channelMasks.empty()) {
    out.channelMask = profile.channelMasks.back();
  } else {
    out.channelMask.reset();
  }
}

// Builds the configuration afresh, with the flags and extension of the port. The request
// contributes the audio fields, the gain and, for a mix port, the handle and use case; flags in
// the request are not taken over.
bool PortRouteManager::AddPortConfiguration(const AudioPortConfig& requested,
                                            const AudioPort& port, AudioPortConfig& out) {
  out = AudioPortConfig{};
  out.portId = requested.portId;
  out.sampleRate = requested.sampleRate;
  out.channelMask = requested.channelMask;
  out.format = requested.format;
  out.gain = requested.gain;
  out.flags = port.flags;
  out.ext = port.ext;
  if (requested.ext.getTag() == AudioPortExt::Tag::mix &&
      out.ext.getTag() == AudioPortExt::Tag::mix) {
    out.ext.get<AudioPortExt::Tag::mix>().handle = requested.ext.get<AudioPortExt::Tag::mix>().handle;
    out.ext.get<AudioPortExt::Tag::mix>().usecase =
        requested.ext.get<AudioPortExt::Tag::mix>().usecase;
  }

  const bool complete = requested.format.has_value() && requested.sampleRate.has_value() &&
                        requested.channelMask.has_value();
  // Without profiles there is nothing to check against and nothing to suggest, so format, rate and
  // channel mask must all be given and are accepted as they are.
  if (port.profiles.empty()) {
    LOG(INFO) << "AddPortConfiguration: no profile in the port " << port.name;
    if (!complete) {
      LOG(ERROR) << "AddPortConfiguration: format / sampleRate / channelMask are empty";
      return false;
    }
  } else {
    bool matched = false;
    // The three values must fit within a single profile. A format and mask from one profile with a
    // rate found only in another do not count as a match.
    if (complete) {
      for (const AudioProfile& profile : port.profiles) {
        if (SameFormat(profile.format, *requested.format) &&
            Supports(profile, *requested.channelMask) &&
            Supports(profile, requested.sampleRate->value)) {
          matched = true;
          break;
        }
      }
    } else {
      LOG(INFO) << "AddPortConfiguration: some fields empty";
    }
    if (!matched) MatchAnyProfile(requested, port, out);
  }

  // A difference means that MatchAnyProfile had to replace or fill in a value. Nothing is stored
  // then, and out goes back as the suggestion, still without an id of its own.
  if (out.format != requested.format || out.sampleRate != requested.sampleRate ||
      out.channelMask != requested.channelMask) {
    return false;
  }
  // The id is taken only after the checks have passed, so a refused request does not use one up.
  const int32_t id = public_port_config_ids_.Acquire();
  if (id < 0) {
    LOG(ERROR) << "AddPortConfiguration: no port config id left";
    return false;
  }
  out.id = id;
  LOG(INFO) << "AddPortConfiguration: add config " << id << " on " << port.name << "/" << port.id;
  port_configs_.push_back(out);
  return true;
}

// Uses out as a draft that starts from the stored configuration, so the id and fields the request
// may leave out are kept. The draft is written to stored at the very end; a refusal leaves stored
// unchanged and hands the draft back as the suggestion.
bool PortRouteManager::UpdatePortConfiguration(const AudioPortConfig& requested,
                                               AudioPortConfig& stored, const AudioPort& port,
                                               AudioPortConfig& out) {
  out = stored;
  if (requested.gain.has_value()) out.gain = requested.gain;
  if (requested.ext.getTag() == AudioPortExt::Tag::mix &&
      out.ext.getTag() == AudioPortExt::Tag::mix) {
    out.ext.get<AudioPortExt::Tag::mix>().handle = requested.ext.get<AudioPortExt::Tag::mix>().handle;
    out.ext.get<AudioPortExt::Tag::mix>().usecase =
        requested.ext.get<AudioPortExt::Tag::mix>().usecase;
  }
  bool refused = false;
  if (requested.format.has_value()) {
    if (FindProfile(port, *requested.format) != nullptr) {
      out.format = requested.format;
    } else {
      LOG(WARNING) << "UpdatePortConfiguration: format not found in the profile list, requested "
                      "format: "
                   << requested.format->toString() << ", use "
                   << (stored.format.has_value() ? stored.format->toString() : "none")
                   << " instead";
      // The draft keeps the stored format, and the rate and mask below are checked against the
      // profile of that format, so the suggested values belong together.
      refused = true;
    }
  }
  const AudioProfile* profile =
      out.format.has_value() ? FindProfile(port, *out.format) : nullptr;
  if (profile == nullptr) {
    LOG(WARNING) << "UpdatePortConfiguration: no profile supports "
                 << (out.format.has_value() ? out.format->toString() : "none")
                 << ", keep the original one";
    return requested == out;
  }
  // A missing rate counts as refused, just like one the profile lacks, and the same holds for the
  // channel mask below, so an update has to carry both. The last listed rate is suggested; if none
  // is listed, the stored rate stays in the draft.
  if (requested.sampleRate.has_value() && Supports(*profile, requested.sampleRate->value)) {
    out.sampleRate = requested.sampleRate;
  } else {
    if (!profile->sampleRates.empty()) out.sampleRate = Int{profile->sampleRates.back()};
    refused = true;
  }
  if (requested.channelMask.has_value() && Supports(*profile, *requested.channelMask)) {
    out.channelMask = requested.channelMask;
  } else {
    if (!profile->channelMasks.empty()) out.channelMask = profile->channelMasks.back();
    refused = true;
  }
  if (refused) return false;
  LOG(INFO) << "UpdatePortConfiguration: update config " << out.id << " on " << port.name << "/"
            << port.id;
  stored = out;
  return true;
}

// Removes a configuration that ResetPatch and the streams no longer need. Id 0 is refused because
// it means "new" in requests and is no stored configuration.
bool PortRouteManager::ResetPortConfiguration(int32_t config_id) {
  if (config_id == 0) {
    LOG(ERROR) << __func__ << ": try to reset port config id == 0";
    return false;
  }
  auto it = std::find_if(port_configs_.begin(), port_configs_.end(),
                         [config_id](const AudioPortConfig& c) { return c.id == config_id; });
  if (it == port_configs_.end()) {
    LOG(ERROR) << __func__ << ": can not find the port config with id " << config_id;
    return false;
  }
  // An id equal to the port id marks a static configuration, which stays in the table. The call
  // then reports success without a change, or failure if the port is internal.
  if (it->id == it->portId) {
    LOG(INFO) << __func__ << ": do not reset static port config";
    const AudioPort* port = FindPort(it->portId);
    if (port != nullptr && IsInternalName(port->name)) {
      LOG(ERROR) << __func__ << ": try to reset internal static port config";
      return false;
    }
    return true;
  }
  // Patches and streams refer to a configuration by id, so removing one in use would leave them
  // with an id that no longer resolves, or that names another configuration once it is reused.
  if (IsStreamOpenedOnPortConfig(config_id) || IsPortConfigInPatch(config_id)) {
    LOG(ERROR) << __func__ << ": port config " << config_id << " is using";
    return false;
  }
  // The iterator is still good here because the checks above only read the table. The id is
  // released after the entry is gone, so two entries do not share it.
  port_configs_.erase(it);
  public_port_config_ids_.Release(config_id);
  return true;
}

bool PortRouteManager::IsStreamOpenedOnPortConfig(int32_t config_id) const {
  const AudioPortConfig* config = GetPortConfig(config_id);
  if (config == nullptr) {
    LOG(ERROR) << __func__ << ": can not find the port config with id " << config_id;
    return false;
  }
  if (config->portId < 1 || config->portId > kMaxUseCasePortId) return false;
  UseCase* use_case = use_case_manager_.GetUseCase(static_cast<int>(config->portId));
  return use_case != nullptr && use_case->IsOpened(config_id);
}

// Looks on both sides of each patch and stops at the first hit, which the log names so that one
// can see which patch to reset.
bool PortRouteManager::IsPortConfigInPatch(int32_t config_id) const {
  for (const AudioPatch& patch : patches_) {
    const bool used = std::find(patch.sourcePortConfigIds.begin(), patch.sourcePortConfigIds.end(),
                                config_id) != patch.sourcePortConfigIds.end() ||
                      std::find(patch.sinkPortConfigIds.begin(), patch.sinkPortConfigIds.end(),
                                config_id) != patch.sinkPortConfigIds.end();
    if (used) {
      LOG(INFO) << config_id << " is used by " << PatchToString(patch)
                << ", need to reset the patch before resetting port config";
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Patches.

bool PortRouteManager::IsPatchValid(const AudioPatch& patch) const {
  // Id 0 means a new patch; another id must be in patches_ already. UpdateOrAddPatch counts on
  // this when it uses the entry it looks up.
  if (patch.id != 0 && std::none_of(patches_.begin(), patches_.end(),
                                    [&patch](const AudioPatch& p) { return p.id == patch.id; })) {
    LOG(ERROR) << __func__ << ": patch id " << patch.id << " is not found";
    return false;
  }
  if (patch.sourcePortConfigIds.empty() || patch.sinkPortConfigIds.empty()) {
    LOG(ERROR) << __func__ << ": source and/or sink config is empty";
    return false;
  }
  auto unique = [](const std::vector<int32_t>& ids) {
    // A set drops repeated ids, so its size differs from the list's when one occurs twice: {4, 4}
    // gives 1 against 2.
    return std::set<int32_t>(ids.begin(), ids.end()).size() == ids.size();
  };
  if (!unique(patch.sourcePortConfigIds) || !unique(patch.sinkPortConfigIds)) {
    LOG(ERROR) << __func__ << ": source and/or sink config is not unique";
    return false;
  }
  // Each source must have a route to each sink, so 2 sources and 3 sinks mean 6 pairs to check.
  // Routes connect ports while patches name configurations, hence the step from each configuration
  // to its port id.
  for (int32_t sink_id : patch.sinkPortConfigIds) {
    const AudioPortConfig* sink = GetPortConfig(sink_id);
    if (sink == nullptr) {
      LOG(ERROR) << __func__ << ": can not find the sink port config by port id = " << sink_id;
      return false;
    }
    auto route = std::find_if(routes_.begin(), routes_.end(), [sink](const AudioRoute& r) {
      return r.sinkPortId == sink->portId;
    });
    if (route == routes_.end()) {
      LOG(ERROR) << __func__ << ": can not find the route with sink port id = " << sink->portId;
      return false;
    }
    for (int32_t source_id : patch.sourcePortConfigIds) {
      const AudioPortConfig* source = GetPortConfig(source_id);
      if (source == nullptr) {
        LOG(ERROR) << __func__ << ": can not find the source port config by port id = "
                   << source_id;
        return false;
      }
      if (std::find(route->sourcePortIds.begin(), route->sourcePortIds.end(), source->portId) ==
          route->sourcePortIds.end()) {
        LOG(ERROR) << __func__ << ": can not find a route from " << source->portId << " to "
                   << sink->portId;
        return false;
      }
    }
  }
  return true;
}

// A fixed estimate by connection type: 100 ms for the three Bluetooth kinds and 10 ms otherwise.
// The 0 for an unknown or non-device configuration has no effect on the maximum taken in
// ComputePatchLatencies.
int32_t PortRouteManager::GetEstimatedDeviceLatencyMs(int32_t config_id) const {
  const AudioPortConfig* config = GetPortConfig(config_id);
  if (config == nullptr || !IsDevice(*config)) {
    LOG(ERROR) << __func__ << ": not device config " << config_id;
    return 0;
  }
  const std::string& connection =
      config->ext.get<AudioPortExt::Tag::device>().device.type.connection;
  if (connection == AudioDeviceDescription::CONNECTION_BT_A2DP ||
      connection == AudioDeviceDescription::CONNECTION_BT_LE ||
      connection == AudioDeviceDescription::CONNECTION_BT_SCO) {
    return 100;
  }
  return 10;
}

// Sets the minimum buffer size and the latency on every path. A mix among the sinks means capture
// and is tested first; a mix among the sources means playback. A patch between devices, or one
// whose stream builder returns false, ends with the defaults of 480 frames and 50 ms.
void PortRouteManager::ComputePatchLatencies(AudioPatch& patch) const {
  auto first_mix = [this](const std::vector<int32_t>& ids) -> const AudioPortConfig* {
    for (int32_t id : ids) {
      const AudioPortConfig* config = GetPortConfig(id);
      if (config != nullptr && IsMix(*config)) return config;
    }
    return nullptr;
  };
  auto port_name = [this](const AudioPortConfig& config) {
    const AudioPort* port = FindPort(config.portId);
    return port == nullptr ? std::string() : port->name;
  };
  int min_frames = 0;
  int latency_ms = 0;
  if (const AudioPortConfig* sink = first_mix(patch.sinkPortConfigIds); sink != nullptr) {
    if (input::InputStreamBuilder::GetMinimumBufferSizeAndLatency(port_name(*sink), *sink,
                                                                  min_frames, latency_ms)) {
      patch.minimumStreamBufferSizeFrames = min_frames;
      patch.latenciesMs = {latency_ms};
      return;
    }
  } else if (const AudioPortConfig* source = first_mix(patch.sourcePortConfigIds);
             source != nullptr) {
    latency_ms = 50;
    if (output::OutputStreamBuilder::GetMinimumBufferSizeAndLatency(port_name(*source), *source,
                                                                    min_frames, latency_ms)) {
      int32_t device_ms = 10;
      // The slowest sink counts, and 10 ms is the least. If the builder gives 40 ms and the sinks
      // are a speaker and an A2DP headset, the patch gets 40 + 100 = 140 ms.
      for (int32_t id : patch.sinkPortConfigIds) {
        device_ms = std::max(device_ms, GetEstimatedDeviceLatencyMs(id));
      }
      patch.minimumStreamBufferSizeFrames = min_frames;
      patch.latenciesMs = {latency_ms + device_ms};
      return;
    }
  }
  patch.minimumStreamBufferSizeFrames = 480;
  patch.latenciesMs = {50};
}

// Adds a patch for id 0 and otherwise replaces the ends of an existing one. An invalid request, or
// having no free id, returns false and leaves out as it was.
bool PortRouteManager::UpdateOrAddPatch(const AudioPatch& requested, AudioPatch& out) {
  if (!IsPatchValid(requested)) return false;
  AudioPatch* stored = nullptr;
  const bool add = requested.id == 0;
  if (add) {
    const int32_t id = patch_ids_.Acquire();
    if (id < 0) {
      LOG(ERROR) << __func__ << ": no patch id left";
      return false;
    }
    AudioPatch patch;
    patch.id = id;
    patch.sourcePortConfigIds = requested.sourcePortConfigIds;
    patch.sinkPortConfigIds = requested.sinkPortConfigIds;
    patch.latenciesMs = requested.latenciesMs;
    patches_.push_back(std::move(patch));
    // Points at the new last entry, so nothing may be added to patches_ before the last use of
    // this pointer below.
    stored = &patches_.back();
  } else {
    for (AudioPatch& patch : patches_) {
      if (patch.id == requested.id) stored = &patch;
    }
    stored->sourcePortConfigIds = requested.sourcePortConfigIds;
    stored->sinkPortConfigIds = requested.sinkPortConfigIds;
    stored->minimumStreamBufferSizeFrames = requested.minimumStreamBufferSizeFrames;
    stored->latenciesMs = requested.latenciesMs;
  }
  // This replaces the buffer size and latencies in the stored patch, so the values copied from the
  // request do not last.
  ComputePatchLatencies(*stored);
  // The request is not read after this line, so requested and out may be the same object.
  out = *stored;
  LOG(INFO) << __func__ << ": " << (add ? "add" : "update") << " patch " << stored->id << ", "
            << PatchToString(*stored);
  return true;
}

// The configurations the patch used stay in their table; once no other patch or open stream holds
// them, ResetPortConfiguration can remove them.
bool PortRouteManager::ResetPatch(int32_t patch_id) {
  auto it = std::find_if(patches_.begin(), patches_.end(),
                         [patch_id](const AudioPatch& p) { return p.id == patch_id; });
  if (it == patches_.end()) return false;
  patches_.erase(it);
  patch_ids_.Release(patch_id);
  return true;
}

// True when one side consists of telephony devices and the other of other devices, in either
// direction. A mix on either side, a configuration that is not found, or telephony devices on both
// sides make it false.
bool PortRouteManager::IsTelephonyRoutingPatch(int32_t patch_id) const {
  auto it = std::find_if(patches_.begin(), patches_.end(),
                         [patch_id](const AudioPatch& p) { return p.id == patch_id; });
  if (it == patches_.end()) {
    LOG(ERROR) << __func__ << ": patch id " << patch_id << " not found";
    return false;
  }
  // kind: 1 telephony device, 0 other device, -1 not a device
  auto all = [this](const std::vector<int32_t>& ids, bool telephony) {
    // An empty list would pass this test, but IsPatchValid lets no patch with an empty side into
    // patches_.
    return std::all_of(ids.begin(), ids.end(), [this, telephony](int32_t id) {
      const AudioPortConfig* config = GetPortConfig(id);
      return config != nullptr && IsDevice(*config) && IsTelephonyDevice(*config) == telephony;
    });
  };
  return (all(it->sourcePortConfigIds, true) && all(it->sinkPortConfigIds, false)) ||
         (all(it->sinkPortConfigIds, true) && all(it->sourcePortConfigIds, false));
}

// Collects the configurations at the far end of the patches that contain this one. An unknown id
// and a configuration in no patch both give an empty list, but only the first is logged.
std::vector<int32_t> PortRouteManager::GetLinkedConfigIds(int32_t config_id) const {
  const AudioPortConfig* config = GetPortConfig(config_id);
  if (config == nullptr) {
    LOG(ERROR) << __func__ << ": " << config_id << " not found";
    return {};
  }
  if (!IsDevice(*config) && !IsMix(*config)) {
    LOG(ERROR) << __func__ << ": wrong config " << config->toString();
    return {};
  }
  // The direction of the configuration tells which list of a patch it can be in, so only that side
  // is searched and the other side is returned.
  const bool sink_side = IsSinkSide(*config);
  std::vector<int32_t> ids;
  for (const AudioPatch& patch : patches_) {
    const auto& own = sink_side ? patch.sinkPortConfigIds : patch.sourcePortConfigIds;
    const auto& other = sink_side ? patch.sourcePortConfigIds : patch.sinkPortConfigIds;
    if (std::find(own.begin(), own.end(), config_id) != own.end()) {
      ids.insert(ids.end(), other.begin(), other.end());
    }
  }
  // Several patches may lead to the same configuration. Sorting first lets std::unique remove the
  // repeats and gives callers a stable order.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Adds the latency from the table to the one reported by an external device behind the second
// configuration. A table value of 20 and a device value of 150 give 170; without a table entry the
// sum is 1 + 150 = 151. The order of the arguments matters, as the device is looked up for the
// second only.
int32_t PortRouteManager::GetLatency(int32_t first_config_id, int32_t second_config_id) const {
  const AudioPortConfig* first = GetPortConfig(first_config_id);
  const AudioPortConfig* second = GetPortConfig(second_config_id);
  if (first == nullptr || second == nullptr) return 1;
  const int32_t first_port = first->portId;
  int32_t second_port = second->portId;
  // The table was built from names at set-up, before a device could connect, so a connected port
  // has to be looked up under its template's id.
  if (auto it = dynamic_to_template_.find(second_port); it != dynamic_to_template_.end()) {
    second_port = it->second;
  }
  // The first configuration alone decides the direction; the second is taken to be the opposite
  // end.
  const bool first_is_sink = IsSinkSide(*first);
  const int32_t source = first_is_sink ? second_port : first_port;
  const int32_t sink = first_is_sink ? first_port : second_port;
  int64_t table_ms = 1;
  // An exact pair wins over a wildcard. In the fallback the first port stays fixed and 0 takes the
  // place of the second: if the first is sink 8, the key is (0, 8), meaning any source to 8.
  if (auto it = latencies_.find(LatencyKey(source, sink)); it != latencies_.end()) {
    table_ms = it->second;
  } else if (auto any = latencies_.find(first_is_sink ? LatencyKey(0, first_port)
                                                      : LatencyKey(first_port, 0));
             any != latencies_.end()) {
    table_ms = any->second;
  }
  int64_t device_ms = 0;
  // Here the port's own id is used, not the template's as in the table lookup, so the device is
  // asked about the connected port itself.
  if (device::ExternalDeviceInterface* external = GetExternalDevice(second->portId);
      external != nullptr) {
    device_ms = external->GetLatency(second->portId);
  }
  // The sum is formed in 64 bits and narrowed at the end. The lower bound of 1 also holds if a
  // device reports a negative value.
  return static_cast<int32_t>(std::max<int64_t>(1, table_ms + device_ms));
}

// ---------------------------------------------------------------------------
// Text.

std::string PortRouteManager::ConfigListToString(const std::vector<int32_t>& ids) const {
  // Each item reads configuration id, port id and port name, as in "[12/3: speaker]". A "?" stands
  // in for a port or configuration that is not found, so a patch with an id that no longer
  // resolves can still be printed.
  std::vector<std::string> items;
  for (int32_t id : ids) {
    const AudioPortConfig* config = GetPortConfig(id);
    const AudioPort* port = config == nullptr ? nullptr : FindPort(config->portId);
    items.push_back(std::to_string(id) + "/" +
                    (config == nullptr ? std::string("?") : std::to_string(config->portId)) +
                    ": " + (port == nullptr ? std::string("?") : port->name));
  }
  return "[" + android::base::Join(items, ", ") + "]";
}

std::string PortRouteManager::PatchToString(const AudioPatch& patch) const {
  return "AudioPatch{id: " + std::to_string(patch.id) +
         ", source: " + ConfigListToString(patch.sourcePortConfigIds) +
         ", sink: " + ConfigListToString(patch.sinkPortConfigIds) +
         ", min frames: " + std::to_string(patch.minimumStreamBufferSizeFrames) +
         ", latencies: " + IdsToString(patch.latenciesMs) + "}";
}

// Writes out all the tables, including the internal ports, routes and patches that the GetExternal
// queries hide. Entries are written one level deeper than their headings, and details of a port
// two levels deeper.
void PortRouteManager::Dump(const utils::DumpsysInfo& info) {
  using utils::Dumpsys;
  Dumpsys(info, LOG_TAG) << "Port route manager:";
  const utils::DumpsysInfo d1 = info.Deeper();
  const utils::DumpsysInfo d2 = d1.Deeper();
  for (const AudioPort& port : ports_) {
    const bool internal = IsInternalName(port.name);
    const char* head = port.ext.getTag() == AudioPortExt::Tag::mix      ? "Mix port (use case) "
                       : port.ext.getTag() == AudioPortExt::Tag::device ? "Device port "
                                                                        : "Unknown port ";
    Dumpsys(d1, LOG_TAG) << head << port.id << ": " << port.name
                         << (internal ? " (internal)" : "");
    Dumpsys(d2, LOG_TAG) << FlagsToString(port.flags);
    if (port.ext.getTag() == AudioPortExt::Tag::mix) {
      const auto& mix = port.ext.get<AudioPortExt::Tag::mix>();
      Dumpsys(d2, LOG_TAG) << "Max open count: " << mix.maxOpenStreamCount
                           << (mix.maxOpenStreamCount == 0 ? " (unlimited)" : "");
      Dumpsys(d2, LOG_TAG) << "Max active count: " << mix.maxActiveStreamCount
                           << (mix.maxActiveStreamCount == 0 ? " (unlimited)" : "");
      Dumpsys(d2, LOG_TAG) << "Mute duration ms: " << mix.recommendedMuteDurationMs;
    } else if (port.ext.getTag() == AudioPortExt::Tag::device) {
      Dumpsys(d2, LOG_TAG) << "Device port extension: "
                           << port.ext.get<AudioPortExt::Tag::device>().toString();
    }
    Dumpsys(d2, LOG_TAG) << "Gains: " << ::aidl::audio_internal::ToString(port.gains);
    Dumpsys(d2, LOG_TAG) << "Extra audio descriptor: []";
    if (port.profiles.empty()) {
      Dumpsys(d2, LOG_TAG) << "Profiles: (dynamic)";
    } else {
      Dumpsys(d2, LOG_TAG) << "Profiles:";
      for (const AudioProfile& profile : port.profiles) {
        Dumpsys(d2.Deeper(), LOG_TAG) << profile.toString();
      }
    }
    if (auto it = dynamic_to_template_.find(port.id); it != dynamic_to_template_.end()) {
      Dumpsys(d2, LOG_TAG) << "Template port: " << it->second;
    }
  }
  Dumpsys(info, LOG_TAG) << "Routes (" << routes_.size() << "):";
  for (const AudioRoute& route : routes_) {
    Dumpsys(d1, LOG_TAG) << "AudioRoute{sink: " << route.sinkPortId
                         << ", sources: " << IdsToString(route.sourcePortIds)
                         << ", exclusive: " << (route.isExclusive ? "true" : "false") << "}";
  }
  Dumpsys(info, LOG_TAG) << "Port configurations (" << port_configs_.size() << "):";
  for (const AudioPortConfig& config : port_configs_) {
    Dumpsys(d1, LOG_TAG) << config.toString();
  }
  Dumpsys(info, LOG_TAG) << "Patches (" << patches_.size() << "):";
  for (const AudioPatch& patch : patches_) Dumpsys(d1, LOG_TAG) << PatchToString(patch);
  Dumpsys(info, LOG_TAG) << "Latencies (" << latencies_.size() << "):";
  for (const auto& [key, ms] : latencies_) {
    // Splits the key the way LatencyKey packed it, with the source in the upper half and the sink
    // in the lower; 0 on either side is printed as the wildcard.
    const int32_t source = static_cast<int32_t>(key >> 32);
    const int32_t sink = static_cast<int32_t>(key & 0xffffffffu);
    Dumpsys(d1, LOG_TAG) << (source == 0 ? std::string("*") : std::to_string(source)) << " to "
                         << (sink == 0 ? std::string("*") : std::to_string(sink)) << ": " << ms
                         << " ms";
  }
  Dumpsys(info, LOG_TAG) << "Dynamic port ID generator: " << dynamic_port_ids_.ToString();
  Dumpsys(info, LOG_TAG) << "Public port config ID generator: "
                         << public_port_config_ids_.ToString();
  Dumpsys(info, LOG_TAG) << "Patch port ID generator: " << patch_ids_.ToString();
  Dumpsys(info, LOG_TAG) << "Internal used use cases and devices:";
  // The names are copied to a vector for sorting, because an unordered_set has no defined order
  // and the dump would otherwise be hard to compare.
  std::vector<std::string> names(InternalNames().begin(), InternalNames().end());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) Dumpsys(d1, LOG_TAG) << name;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
