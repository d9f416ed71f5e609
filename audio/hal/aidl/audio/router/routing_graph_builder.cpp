// Derives the edges of a routing graph in stages from the active stream configurations and the
// patches. BuildGraph() lists candidates, which are plain id pairs with a direction; the Bluetooth
// filter and the device workaround drop or redirect them. BuildEdge() resolves the ids to a use
// case session and a device interface, ApplyEdgesWorkaround() adjusts settings that depend on
// other edges, and RoutingGraph::Complete() picks the winners. Each stage works on the result of
// the one before, so the order matters. Flags and audio mode are read while building, so a change
// to them shows only in the next graph.
#define LOG_TAG "AHal::RoutingGraphBuilder"

#include "audio/hal/aidl/audio/router/routing_graph_builder.h"

#include <android-base/logging.h>

#include <algorithm>

#include "audio/hal/aidl/audio/device/bt/bt.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

using ::aidl::android::hardware::audio::core::AudioPatch;
using ::aidl::android::media::audio::common::AudioDeviceDescription;
using ::aidl::android::media::audio::common::AudioDeviceType;
using ::aidl::android::media::audio::common::AudioMode;
using ::aidl::android::media::audio::common::AudioPortConfig;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::AudioPortMixExtUseCase;
using ::aidl::android::media::audio::common::AudioSource;

namespace {

constexpr char kAecEffectType[] = "7b491460-8d4d-11e0-bd61-0002a5d5c51b";
constexpr char kNsEffectType[] = "58b4b260-8e06-11e0-aa8e-0002a5d5c51b";
constexpr char kVoiceCallUplink[] = "voice-call-uplink";
constexpr char kVoiceCallDownlink[] = "voice-call-downlink";

// The result points into `configs` and stays valid only while that vector is unchanged. An unknown
// id gives null, which callers have to handle.
const AudioPortConfig* FindConfig(const std::vector<AudioPortConfig>& configs, int32_t id) {
  for (const AudioPortConfig& config : configs) {
    if (config.id == id) return &config;
  }
  return nullptr;
}

// Accepts null so that it can wrap FindConfig() directly; a mix configuration gives null as well.
// The tag test has to come first, because get() may be used only for the member the union holds.
const AudioDeviceDescription* DeviceOf(const AudioPortConfig* config) {
  if (config == nullptr || config->ext.getTag() != AudioPortExt::Tag::device) return nullptr;
  return &config->ext.get<AudioPortExt::Tag::device>().device.type;
}

// Both the connection and one of the types have to match, so a USB headset does not pass for a
// headset on another connection. A null device is no match.
bool IsDevice(const AudioDeviceDescription* device, const std::string& connection,
              std::initializer_list<AudioDeviceType> types) {
  if (device == nullptr || device->connection != connection) return false;
  return std::find(types.begin(), types.end(), device->type) != types.end();
}

// These names mark an edge as a voice call in any audio mode, and HAC is limited to them.
bool IsVoiceUseCase(const std::string& name) {
  return name == "voip-capture" || name == "voip-playback" || name == kVoiceCallUplink ||
         name == kVoiceCallDownlink || name == "voip-gsenet-capture";
}

bool Contains(const std::vector<int32_t>& ids, int32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

void RoutingGraphBuilder::RemoveEdgeFundamental(const std::vector<AudioPortConfig>& configs,
                                                const std::string& connection,
                                                std::vector<Candidate>& candidates) {
  // A candidate without a device configuration, or with device type NONE, is kept here and left to
  // the later stages.
  std::erase_if(candidates, [&](const Candidate& candidate) {
    const AudioPortConfig* config = FindConfig(configs, candidate.device_config_id);
    if (config == nullptr || config->ext.getTag() != AudioPortExt::Tag::device) return false;
    const AudioDeviceDescription& device = config->ext.get<AudioPortExt::Tag::device>().device.type;
    return device.type != AudioDeviceType::NONE && device.connection == connection;
  });
}

std::string RoutingGraphBuilder::UseCaseNameOf(const std::vector<AudioPortConfig>& configs,
                                               int32_t config_id) const {
  const AudioPortConfig* config = FindConfig(configs, config_id);
  // The empty name equals none of the names the workarounds test, so an unknown configuration
  // triggers no name-based rule.
  if (config == nullptr) return "";
  return std::string(use_case_manager_.GetUseCaseName(config->portId));
}

void RoutingGraphBuilder::ApplyBluetoothFilter(const std::vector<AudioPortConfig>& configs,
                                               std::vector<Candidate>& candidates) const {
  // When SCO is not managed by audio, it excludes the other two profiles: with SCO on, A2DP and LE
  // candidates go even if their own flags are set; with SCO off, the SCO candidates go. Otherwise
  // sco_enabled_ has no influence here.
  if (!device::bt::Bluetooth::IsScoManagedByAudio()) {
    if (sco_enabled_) {
      RemoveEdgeFundamental(configs, AudioDeviceDescription::CONNECTION_BT_A2DP, candidates);
      RemoveEdgeFundamental(configs, AudioDeviceDescription::CONNECTION_BT_LE, candidates);
    } else {
      RemoveEdgeFundamental(configs, AudioDeviceDescription::CONNECTION_BT_SCO, candidates);
    }
  }
  // The two flags below apply in either case. With SCO not managed by audio and off, A2DP on and
  // LE off, A2DP is the one of the three connections that remains.
  if (!a2dp_enabled_) {
    RemoveEdgeFundamental(configs, AudioDeviceDescription::CONNECTION_BT_A2DP, candidates);
  }
  if (!le_enabled_) {
    RemoveEdgeFundamental(configs, AudioDeviceDescription::CONNECTION_BT_LE, candidates);
  }
}

void RoutingGraphBuilder::ApplyDeviceRoutingWorkaround(const std::vector<AudioPortConfig>& configs,
                                                       std::vector<Candidate>& candidates) const {
  static constexpr const char* kFunction = "ApplyDeviceRoutingWorkaround";
  const std::string& usb = AudioDeviceDescription::CONNECTION_USB;
  // Collected in a pass of their own, because the call or dock candidate may come after the
  // streams it redirects. With several matches the last one counts.
  std::optional<int32_t> uplink, downlink, dock;
  for (const Candidate& candidate : candidates) {
    const std::string name = UseCaseNameOf(configs, candidate.use_case_config_id);
    if (name == kVoiceCallUplink) uplink = candidate.device_config_id;
    if (name == kVoiceCallDownlink) downlink = candidate.device_config_id;
    if (IsDevice(DeviceOf(FindConfig(configs, candidate.device_config_id)), usb,
                 {AudioDeviceType::OUT_DOCK})) {
      dock = candidate.device_config_id;
    }
  }
  // The static configuration of a port carries the port's id.
  auto port_id = [this](const std::string& name) -> std::optional<int32_t> {
    auto port = device_manager_.GetPortDescriptor(name);
    // A missing port yields no value, and the candidate then keeps the device it has.
    if (!port.has_value()) return std::nullopt;
    return port->id;
  };
  for (Candidate& candidate : candidates) {
    const std::string name = UseCaseNameOf(configs, candidate.use_case_config_id);
    // The replacement is the call's device from before WA2. If that is a USB headset and a dock is
    // present, the call and the VoIP playback both pass through the test below and both end on the
    // dock.
    if (name == "voip-playback" && downlink.has_value()) {
      candidate.device_config_id = *downlink;
      LOG(INFO) << kFunction << ": WA1 - replace VOIP playback sink with " << *downlink;
    } else if ((name == "voip-capture" || name == "voip-gsenet-capture") && uplink.has_value()) {
      candidate.device_config_id = *uplink;
      LOG(INFO) << kFunction << ": WA1 - replace VOIP capture source with " << *uplink;
    }
    // The dock counts only if some candidate routes to it. USB capture then moves to the built-in
    // microphones and USB playback to the dock.
    if (dock.has_value()) {
      // The device as WA1 left it: a VoIP stream moved to the call stays there.
      const AudioDeviceDescription* device =
          DeviceOf(FindConfig(configs, candidate.device_config_id));
      if (IsDevice(device, usb, {AudioDeviceType::IN_HEADSET, AudioDeviceType::IN_DEVICE})) {
        if (auto id = port_id("back-microphones")) {
          candidate.device_config_id = *id;
          LOG(INFO) << kFunction
                    << ": WA2 - replace USB microphones with builtin back microphones";
        }
      } else if (IsDevice(device, usb,
                          {AudioDeviceType::OUT_HEADSET, AudioDeviceType::OUT_DEVICE})) {
        candidate.device_config_id = *dock;
        LOG(INFO) << kFunction << ": WA2 - replace USB device with USB dock";
      }
    }
    // The use cases below are tested last, so the port chosen for them overrides a device set by
    // WA2.
    if (name == "in-call-capture") {
      const AudioPortConfig* config = FindConfig(configs, candidate.use_case_config_id);
      UseCase* use_case = config ? use_case_manager_.GetUseCase(config->portId) : nullptr;
      const int session = use_case ? use_case->GetAcquiredSession(candidate.use_case_config_id) : -1;
      // The session selects the port: session 1 gives in-call-capture-source-1. With no session,
      // or one above 2, the candidate keeps its device.
      if (session >= 0 && session <= 2) {
        const std::string source = "in-call-capture-source-" + std::to_string(session);
        if (auto id = port_id(source)) {
          candidate.device_config_id = *id;
          LOG(INFO) << kFunction << ": WA5 - replace telephony-rx with " << source
                    << " for in-call-capture use case";
        }
      }
    } else if (name == "ultrasound-capture") {
      if (auto id = port_id("ultrasound-microphones")) {
        candidate.device_config_id = *id;
        LOG(INFO) << kFunction << ": WA3 - replace microphones with ultrasound microphones";
      }
    } else if (name == "sound-trigger-capture" || name == "sound-trigger-tap-capture" ||
               name == "hotword-lookback-capture") {
      // The three use cases share this one port and therefore one device interface, where
      // Complete() lets a single edge decide the configuration.
      if (auto id = port_id("sound-trigger-microphones")) {
        candidate.device_config_id = *id;
        LOG(INFO) << kFunction
                  << ": WA4 - replace with sound-trigger microphones for sound-trigger use cases";
      }
    }
  }
}

void RoutingGraphBuilder::BuildEdge(const std::vector<AudioPortConfig>& configs,
                                    const Candidate& candidate, RoutingGraph& graph) const {
  static constexpr const char* kFunction = "BuildEdge";
  // The workarounds may have replaced the device id with a port id, so it is looked up afresh. If
  // `configs` has no entry for it, the candidate is dropped below.
  const AudioPortConfig* use_case_config = FindConfig(configs, candidate.use_case_config_id);
  const AudioPortConfig* device_config = FindConfig(configs, candidate.device_config_id);
  UseCase* use_case =
      use_case_config ? use_case_manager_.GetUseCase(use_case_config->portId) : nullptr;
  device::DeviceInterface* interface =
      device_config ? device_manager_.GetDeviceInterface(device_config->portId) : nullptr;
  // Passing this test also proves both configurations non-null, which the code below relies on.
  if (use_case == nullptr || interface == nullptr) {
    LOG(ERROR) << kFunction << ": use_case = " << static_cast<const void*>(use_case)
               << ", device_interface = " << static_cast<const void*>(interface);
    return;
  }
  // Effects, active tracks and the edge id all belong to the session, so a configuration that
  // holds none cannot become an edge.
  const int session = use_case->GetAcquiredSession(candidate.use_case_config_id);
  if (session < 0) {
    LOG(ERROR) << kFunction << ": session on " << use_case->name() << " not found for config "
               << candidate.use_case_config_id;
    return;
  }
  auto device_port = device_manager_.GetPortDescriptor(device_config->portId);
  if (!device_port.has_value()) {
    LOG(ERROR) << kFunction << ": device port not found";
    return;
  }

  Edge edge;
  edge.direction = candidate.direction;
  edge.use_case = std::string(use_case->name());
  edge.id = session;
  edge.use_case_extras.aec_attached = use_case->IsEffectAttached(session, kAecEffectType);
  edge.use_case_extras.ns_attached = use_case->IsEffectAttached(session, kNsEffectType);
  edge.use_case_attributes.active_track = use_case->AnyOfTracksActive(session);
  // Each stream value is taken on its own if present, unlike the device values further down, which
  // are taken as a set.
  if (use_case_config->sampleRate.has_value()) {
    edge.use_case_attributes.sample_rate = use_case_config->sampleRate->value;
  }
  if (use_case_config->channelMask.has_value()) {
    edge.use_case_attributes.channel_layout = *use_case_config->channelMask;
  }
  if (use_case_config->format.has_value()) {
    edge.use_case_attributes.format = *use_case_config->format;
  }
  edge.device_interface = interface;
  edge.device_interface_name = device_port->name;
  edge.use_case_config_id = candidate.use_case_config_id;
  edge.device_config_id = candidate.device_config_id;

  if (use_case_config->ext.getTag() == AudioPortExt::Tag::mix) {
    const AudioPortMixExtUseCase& mix_use_case =
        use_case_config->ext.get<AudioPortExt::Tag::mix>().usecase;
    if (mix_use_case.getTag() == AudioPortMixExtUseCase::Tag::source) {
      const AudioSource source = mix_use_case.get<AudioPortMixExtUseCase::Tag::source>();
      // Voice recognition with the AEC effect attached sets this flag instead of the source, so
      // device_extras.source keeps its default. In all other cases the source is passed on as it
      // is.
      if (source == AudioSource::VOICE_RECOGNITION && edge.use_case_extras.aec_attached) {
        edge.device_extras.sound_trigger_aec = true;
      } else {
        edge.device_extras.source = source;
      }
    }
  }

  const AudioDeviceDescription* device = DeviceOf(device_config);
  const AudioMode mode = audio_mode();
  const bool in_call = mode == AudioMode::IN_CALL || mode == AudioMode::IN_COMMUNICATION;
  // Two ways lead to this mark: one of the listed outputs while a call mode is set, whatever the
  // use case, or a voice use case on any device in any mode. Media on the speaker during
  // IN_COMMUNICATION is therefore marked, while media on a USB headset is not.
  edge.device_extras.voice_call =
      (in_call && IsDevice(device, "",
                           {AudioDeviceType::OUT_SPEAKER, AudioDeviceType::OUT_SPEAKER_EARPIECE,
                            AudioDeviceType::OUT_SPEAKER_SAFE})) ||
      IsVoiceUseCase(edge.use_case);
  // HAC needs the flag, a voice use case and the earpiece together. The device type is read from
  // the port descriptor here, not from the port configuration.
  edge.device_extras.hac = hac_enabled_ && IsVoiceUseCase(edge.use_case) &&
                           device_port->ext.getTag() == AudioPortExt::Tag::device &&
                           IsDevice(&device_port->ext.get<AudioPortExt::Tag::device>().device.type,
                                    "", {AudioDeviceType::OUT_SPEAKER_EARPIECE});

  // All three or none: a partly filled configuration leaves the device format of the edge at its
  // defaults instead of mixing the two. The edge is added all the same.
  if (device_config->sampleRate.has_value() && device_config->channelMask.has_value() &&
      device_config->format.has_value()) {
    edge.device_extras.sample_rate = device_config->sampleRate->value;
    edge.device_extras.channel_layout = *device_config->channelMask;
    edge.device_extras.format = *device_config->format;
  } else {
    LOG(WARNING) << kFunction << ": device port config lakes SR/CM/F";
  }
  graph.AddEdge(edge);
}

void RoutingGraphBuilder::ApplyEdgesWorkaround(const std::vector<AudioPortConfig>& configs,
                                               RoutingGraph& graph) const {
  static constexpr const char* kFunction = "ApplyEdgesWorkaround";
  // Determined over the whole graph first, because a call on one edge changes the capture source
  // of another.
  const bool voice_call_active =
      std::any_of(graph.edges.begin(), graph.edges.end(),
                  [](const Edge& edge) { return edge.device_extras.voice_call; });
  // 0 stands for no HiFi stream; with several, the last edge counts.
  int32_t hifi_playback_id = 0;
  int32_t hifi_capture_id = 0;
  for (const Edge& edge : graph.edges) {
    if (edge.use_case == "hifi-playback") hifi_playback_id = edge.use_case_config_id;
    if (edge.use_case == "hifi-capture") hifi_capture_id = edge.use_case_config_id;
  }
  const std::string& usb = AudioDeviceDescription::CONNECTION_USB;
  auto take_format = [&configs](Edge& edge, int32_t hifi_id) {
    // The id is recorded even if its configuration is not found. Present fields replace the edge's
    // values one by one: a HiFi configuration with only a sample rate of 96000 turns a 48000
    // stereo edge into 96000 and leaves it stereo.
    edge.device_extras.hifi_config_id = hifi_id;
    const AudioPortConfig* hifi = FindConfig(configs, hifi_id);
    if (hifi == nullptr) return;
    if (hifi->sampleRate.has_value()) edge.device_extras.sample_rate = hifi->sampleRate->value;
    if (hifi->channelMask.has_value()) edge.device_extras.channel_layout = *hifi->channelMask;
    if (hifi->format.has_value()) edge.device_extras.format = *hifi->format;
  };
  for (Edge& edge : graph.edges) {
    // Relies on the mark set by BuildEdge(), so a speaker stream in a call mode is enough, even
    // without a voice use case.
    if (voice_call_active && audio_mode() != AudioMode::CALL_SCREEN &&
        edge.device_extras.source == AudioSource::CAMCORDER) {
      edge.device_extras.source = AudioSource::UNPROCESSED;
      LOG(INFO) << kFunction << ": WA1 - replace CAMCORDER with UNPROCESSED due to voice call";
    }
    const AudioDeviceDescription* device = DeviceOf(FindConfig(configs, edge.device_config_id));
    // Every USB headset or device output takes the HiFi settings, not just the HiFi stream's own
    // edge, so they hold whichever edge Complete() selects for the interface. Capture below works
    // the same way.
    if (hifi_playback_id != 0 &&
        IsDevice(device, usb, {AudioDeviceType::OUT_HEADSET, AudioDeviceType::OUT_DEVICE})) {
      take_format(edge, hifi_playback_id);
      LOG(INFO) << kFunction << ": WA2 - set HiFi playback config ID " << hifi_playback_id
                << " and replace the SR/CM/F for " << edge.use_case;
    }
    if (hifi_capture_id != 0 &&
        IsDevice(device, usb, {AudioDeviceType::IN_HEADSET, AudioDeviceType::IN_DEVICE})) {
      take_format(edge, hifi_capture_id);
      LOG(INFO) << kFunction << ": WA2 - set HiFi capture config ID " << hifi_capture_id
                << "  and replace the SR/CM/F for " << edge.use_case;
    }
  }
}

RoutingGraph RoutingGraphBuilder::BuildGraph(const std::vector<int32_t>& activated_config_ids,
                                             const std::vector<AudioPortConfig>& configs,
                                             const std::vector<AudioPatch>& patches) {
  std::vector<Candidate> candidates;
  for (int32_t id : activated_config_ids) {
    for (const AudioPatch& patch : patches) {
      // The side of the patch the stream is on gives the direction. With sources {10} and sinks
      // {20, 21}, active id 10 yields output candidates 10-20 and 10-21; with source 30 and sink
      // 11, active id 11 yields input candidate 11-30. The stream's id comes first in both.
      if (Contains(patch.sourcePortConfigIds, id)) {
        for (int32_t sink : patch.sinkPortConfigIds) {
          candidates.push_back({Edge::Direction::kOutput, id, sink});
        }
      } else if (Contains(patch.sinkPortConfigIds, id)) {
        for (int32_t source : patch.sourcePortConfigIds) {
          candidates.push_back({Edge::Direction::kInput, id, source});
        }
      }
    }
  }
  // Two patches that both lead from 10 to 20 give two equal candidates in a row. One is kept, as
  // the second would become another edge for the same stream and device.
  if (std::adjacent_find(candidates.begin(), candidates.end()) != candidates.end()) {
    LOG(WARNING) << __func__ << ": there are some duplicate edges, removing";
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  }

  // The filter has to come first: a call candidate it drops can then no longer lend its device to
  // VoIP streams in the workaround.
  ApplyBluetoothFilter(configs, candidates);
  ApplyDeviceRoutingWorkaround(configs, candidates);

  RoutingGraph graph;
  // Numbers start at 1, which tells a built graph from a default-constructed one with id 0.
  graph.id = next_graph_number_++;
  graph.creation_time = std::chrono::system_clock::now();
  for (const Candidate& candidate : candidates) BuildEdge(configs, candidate, graph);
  // Has to precede Complete(), which copies the winning edges and spreads their device settings; a
  // later change to an edge would miss both.
  ApplyEdgesWorkaround(configs, graph);
  graph.Complete();

  // One stream on two device interfaces: the edges name each other.
  for (size_t i = 0; i < graph.edges.size(); ++i) {
    for (size_t j = 0; j < graph.edges.size(); ++j) {
      if (i == j || graph.edges[i].use_case_config_id != graph.edges[j].use_case_config_id) {
        continue;
      }
      // The winners are copies, so the name is written there too. They are found by the edge's
      // value from before the change, taken anew for each `j` because the entry changes along with
      // the edge.
      const Edge before = graph.edges[i];
      // For a stream on speaker and USB, the speaker edge gets the USB name and the USB edge the
      // speaker name. With three interfaces, the name from the last other edge remains.
      graph.edges[i].sibling_device = graph.edges[j].device_interface_name;
      for (Edge& highest : graph.highest_priority_edges) {
        if (highest == before) highest.sibling_device = graph.edges[i].sibling_device;
      }
    }
  }
  return graph;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
