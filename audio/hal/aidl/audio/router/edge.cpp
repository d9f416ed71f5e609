/*
 * Compares, ranks and prints edges, and works out what changes between two lists of them. Two
 * kinds of likeness matter: EqualsWithoutExtras identifies a connection whatever its effects and
 * formats are, and CompareEdges builds on it, while HasSameDeviceSide ignores the use case and
 * lets TransferringEdges see a device pass from one use case to another. GetPriority gives the
 * number by which edges can be ranked. The functions keep no state between calls, and results
 * given as pointers refer to elements of the caller's lists.
 */
#include "audio/hal/aidl/audio/router/edge.h"

#include <aidl/audio_internal/to_string.h>

#include <algorithm>
#include <sstream>

namespace vendor::zorbel::quenlith::audio::hal::audio {

using ::aidl::android::media::audio::common::AudioSource;

// Tests the same four conditions that ToPathString turns into tokens, so it is true exactly when
// that string is not empty; change both together. Sample rate, layout, format and hifi id do not
// count.
bool DeviceExtras::HasPathExtras() const {
  return source != AudioSource::SYS_RESERVED_INVALID || voice_call || sound_trigger_aec || hac;
}

// The token order is fixed, so equal extras give equal text: source MIC with hac set gives
// "(MIC,HAC)".
std::string DeviceExtras::ToPathString() const {
  std::vector<std::string> tokens;
  if (source != AudioSource::SYS_RESERVED_INVALID) tokens.push_back(toString(source));
  if (voice_call) tokens.push_back("VOICE");
  if (sound_trigger_aec) tokens.push_back("SOUND_TRIGGER_AEC");
  if (hac) tokens.push_back("HAC");
  if (tokens.empty()) return "";
  std::string text = "(";
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i != 0) text += ",";
    text += tokens[i];
  }
  return text + ")";
}

// Both config ids take part, so a changed port configuration makes a different edge, while a
// change of effects or sample rate alone does not.
bool Edge::EqualsWithoutExtras(const Edge& other) const {
  return direction == other.direction && use_case == other.use_case && id == other.id &&
         use_case_config_id == other.use_case_config_id &&
         device_interface == other.device_interface &&
         device_interface_name == other.device_interface_name &&
         sibling_device == other.sibling_device && device_config_id == other.device_config_id;
}

// The result points into `edges` and dangles once that vector is changed or destroyed.
const Edge* Edge::FindEdgeWithoutExtras(const std::vector<Edge>& edges, const Edge& edge) {
  for (const Edge& candidate : edges) {
    if (candidate.EqualsWithoutExtras(edge)) return &candidate;
  }
  return nullptr;
}

// Use case "voip-playback" with id 0 on "speaker" gives "voip-playback-0 -> speaker"; for input
// the two sides swap.
std::string Edge::ToPath() const {
  switch (direction) {
    case Direction::kOutput:
      return use_case + "-" + std::to_string(id) + " -> " + device_interface_name;
    case Direction::kInput:
      return device_interface_name + " -> " + use_case + "-" + std::to_string(id);
  }
  return "unknown path";
}

std::string Edge::GetDeviceInterfaceNameWithExtras() const {
  return device_interface_name + " " + device_extras.ToPathString();
}

// Voice calls rank above VoIP with an active track, and that above everything else. VoIP without
// an active track ranks like an ordinary use case.
int32_t Edge::GetMajorPriority() const {
  if (use_case == "voice-call-uplink" || use_case == "voice-call-downlink") return 2;
  if (use_case == "voip-capture" || use_case == "voip-playback" ||
      use_case == "voip-gsenet-capture") {
    return use_case_attributes.active_track ? 1 : 0;
  }
  return 0;
}

int32_t Edge::GetPriority() const {
  int32_t minor = 0;
  switch (device_extras.source) {
    case AudioSource::MIC: minor = 6; break;
    case AudioSource::CAMCORDER: minor = 9; break;
    case AudioSource::VOICE_RECOGNITION: minor = 3; break;
    case AudioSource::VOICE_COMMUNICATION: minor = 10; break;
    case AudioSource::UNPROCESSED: minor = 7; break;
    case AudioSource::VOICE_PERFORMANCE: minor = 8; break;
    case AudioSource::ECHO_REFERENCE: minor = 5; break;
    case AudioSource::FM_TUNER: minor = 4; break;
    case AudioSource::HOTWORD: minor = 2; break;
    case AudioSource::ULTRASOUND: minor = 1; break;
    default: minor = 0; break;
  }
  // The shift makes the major part decide first, as the minor part is at most 10 and stays below
  // 256. An active "voip-capture" with VOICE_COMMUNICATION gives 256 + 10 = 266, and a voice call
  // with no source gives 512.
  return (GetMajorPriority() << 8) | minor;
}

std::string Edge::ToString() const {
  using ::aidl::audio_internal::ToString;
  std::ostringstream out;
  out << "[direction: " << (direction == Direction::kOutput ? "output" : "input")
      << ", use case: " << use_case << ", id: " << id << ", aec: " << use_case_extras.aec_attached
      << ", ns: " << use_case_extras.ns_attached
      << ", active track: " << use_case_attributes.active_track << ", "
      << use_case_attributes.sample_rate
      << ", channel layout: " << use_case_attributes.channel_layout.toString()
      << ", format: " << use_case_attributes.format.toString()
      << ", device: " << device_interface_name << ", sibling device: " << sibling_device
      << ", handle: " << static_cast<const void*>(device_interface)
      << ", device extras: [source: " << toString(device_extras.source)
      << ", voice call: " << device_extras.voice_call
      << ", st aec: " << device_extras.sound_trigger_aec << ", hac: " << device_extras.hac
      << ", sr: " << device_extras.sample_rate
      << ", ch: " << device_extras.channel_layout.toString()
      << ", f: " << device_extras.format.toString() << ", hifi: " << device_extras.hifi_config_id
      << "], config id: [u: " << use_case_config_id << ", d:" << device_config_id
      << "], priority: " << GetPriority() << "]";
  return out.str();
}

bool Edge::IsSpeakerFamily() const {
  return device_interface_name == "speaker" || device_interface_name == "speaker-earpiece" ||
         device_interface_name == "speaker-safe";
}

void Edge::SortEdges(SortStrategy strategy, std::vector<Edge>& edges) {
  const bool speaker_first = strategy == SortStrategy::kSpeakerFirst;
  std::stable_partition(edges.begin(), edges.end(), [speaker_first](const Edge& edge) {
    // One predicate serves both strategies: for kSpeakerFirst it picks the speaker family, for
    // kSpeakerLast the others, and the picked edges move to the front.
    return edge.IsSpeakerFamily() == speaker_first;
  });
}

// Appends to the three result lists without clearing them, so pass empty ones that are distinct
// from the inputs. Old {A, B} against new {B, C} gives removed A, kept B and added C. The kept
// edge is the old copy, with its old extras.
bool Edge::CompareEdges(const std::vector<Edge>& old_edges, const std::vector<Edge>& new_edges,
                        std::vector<Edge>& removed, std::vector<Edge>& added,
                        std::vector<Edge>& kept) {
  for (const Edge& edge : old_edges) {
    if (FindEdgeWithoutExtras(new_edges, edge) != nullptr) {
      kept.push_back(edge);
    } else {
      removed.push_back(edge);
    }
  }
  for (const Edge& edge : new_edges) {
    if (FindEdgeWithoutExtras(old_edges, edge) == nullptr) added.push_back(edge);
  }
  return true;
}

bool Edge::HasSameDeviceSide(const Edge& other) const {
  return device_interface == other.device_interface &&
         device_interface_name == other.device_interface_name &&
         sibling_device == other.sibling_device && device_extras == other.device_extras &&
         device_config_id == other.device_config_id;
}

// The sibling device is left as it is, so HasSameDeviceSide can still be false after the copy.
void Edge::CopyDeviceInfo(const Edge& other) {
  device_interface = other.device_interface;
  device_interface_name = other.device_interface_name;
  device_extras = other.device_extras;
  device_config_id = other.device_config_id;
}

std::vector<Transfer> Transfer::TransferringEdges(const std::vector<Edge>& from_edges,
                                                  const std::vector<Edge>& to_edges) {
  std::vector<Transfer> transfers;
  // With no target edges each old edge is simply gone; the loops below would give the same result.
  if (to_edges.empty()) {
    for (const Edge& edge : from_edges) transfers.push_back({&edge, nullptr});
    return transfers;
  }
  std::vector<bool> matched(to_edges.size(), false);
  for (const Edge& from : from_edges) {
    bool found = false;
    for (size_t i = 0; i < to_edges.size(); ++i) {
      const Edge& to = to_edges[i];
      // Equality must be tested first: an equal edge also has the same device side and would
      // otherwise be reported as a change. It counts as matched but yields no transfer.
      if (to == from) {
        matched[i] = true;
        found = true;
      } else if (to.HasSameDeviceSide(from)) {
        // The device stays set up alike but its use case side differs. The scan goes on after a
        // match, so a pair is unique only if each list holds one edge per device.
        transfers.push_back({&from, &to});
        matched[i] = true;
        found = true;
      }
    }
    // Also taken when the same device is set up differently: other device extras give one {from,
    // null} and later one {null, to} instead of a pair.
    if (!found) transfers.push_back({&from, nullptr});
  }
  // New edges come last, in the order of `to_edges`, after everything derived from the old list.
  for (size_t i = 0; i < to_edges.size(); ++i) {
    if (!matched[i]) transfers.push_back({nullptr, &to_edges[i]});
  }
  return transfers;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
