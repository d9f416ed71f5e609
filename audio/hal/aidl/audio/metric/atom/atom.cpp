/*
 * Turns audio usage records into readable text and into the vendor atoms sent to statsd. Names and
 * enum values first pass through the GetStatsd...Value functions, which give fixed report codes
 * and a fallback for unknown input. The usage atoms hold routes plus a device state, and the
 * playback and DSP record atoms yield one vendor atom per route, while a call yields one for its
 * uplink and downlink pair. Their Reset methods clear the record for the next session but keep
 * some state on purpose, such as the speaker powers.
 */
#include "audio/hal/aidl/audio/metric/atom/atom.h"

#include <aidl/android/media/audio/common/AudioFormatType.h>
#include <aidl/android/media/audio/common/PcmType.h>

#include <sstream>
#include <unordered_map>

#include "audio/hal/aidl/utils/channels/channel_count.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric::atom {

namespace {

using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::PcmType;

using NameTable = std::unordered_map<std::string_view, int32_t>;

// Returns 0 for a name the table lacks, so 0 must stay free as the unknown code in each table. The
// keys are views, which is fine here because they point at string literals that live as long as
// the program.
int32_t Lookup(const NameTable& table, std::string_view name) {
  auto it = table.find(name);
  return it == table.end() ? 0 : it->second;
}

const char* Bit(bool value) { return value ? "1" : "0"; }

const char* CameraName(int32_t type) {
  switch (type) {
    case 0: return "Front";
    case 1: return "Back";
    default: return "Unknown";
  }
}

const char* FoldedName(int32_t type) {
  switch (type) {
    case DeviceStateInfo::kClose: return "kClose";
    case DeviceStateInfo::kClamshell: return "kClamshell";
    case DeviceStateInfo::kOpen: return "kOpen";
    default: return "kUnknown";
  }
}

}  // namespace

// The table is built on the first call and never freed, so it stays usable while other statics are
// destroyed at exit. The numbers are what gets reported: add new names with new numbers, since
// renumbering would change the meaning of data already collected.
int32_t GetStatsdAudioDeviceInterfaceValue(std::string_view name) {
  static const NameTable* const kTable = new NameTable{
      {"speaker", 1},
      {"speaker-earpiece", 2},
      {"speaker-safe", 3},
      {"microphones", 4},
      {"back-microphones", 5},
      {"ultrasound-microphones", 6},
      {"sound-trigger-microphones", 7},
      {"bluetooth-sco-default", 8},
      {"bluetooth-sco-headset", 9},
      {"bluetooth-sco-car-kit", 10},
      {"bluetooth-sco-headset-microphones", 11},
      {"bluetooth-a2dp-device", 12},
      {"bluetooth-a2dp-speaker", 13},
      {"bluetooth-a2dp-headphone", 14},
      {"bluetooth-low-energy-speaker", 15},
      {"bluetooth-low-energy-headset", 16},
      {"bluetooth-low-energy-broadcast", 17},
      {"bluetooth-low-energy-headset-microphones", 18},
      {"usb-device", 19},
      {"usb-headset", 20},
      {"usb-dock", 21},
      {"usb-device-microphones", 22},
      {"usb-headset-microphones", 23},
      {"usb-dock-microphones", 24},
      {"hdmi-device", 25},
      {"telephony-tx", 26},
      {"telephony-rx", 27},
      {"in-call-capture-source-0", 28},
      {"in-call-capture-source-1", 29},
      {"in-call-capture-source-2", 30},
      {"null-source", 31},
      {"null-sink", 32},
      {"echo-reference", 33},
  };
  return Lookup(*kTable, name);
}

// Matching is exact: "mmap-playback" gives 5, while a name with other case or an added suffix
// gives 0.
int32_t GetStatsdUsecaseValue(std::string_view name) {
  static const NameTable* const kTable = new NameTable{
      {"primary-playback", 1},
      {"raw-playback", 2},
      {"deep-buffer-playback", 3},
      {"compress-offload-playback", 4},
      {"mmap-playback", 5},
      {"hifi-playback", 6},
      {"voip-playback", 7},
      {"telephony-playback", 8},
      {"in-call-playback", 9},
      {"spatializer-playback", 10},
      {"ultrasound-playback", 11},
      {"haptic-playback", 12},
      {"spatializer-offload-playback", 13},
      {"primary-capture", 14},
      {"fast-capture", 15},
      {"hifi-capture", 16},
      {"mmap-capture", 17},
      {"voip-capture", 18},
      {"voip-gsenet-capture", 19},
      {"ultrasound-capture", 20},
      {"telephony-capture", 21},
      {"in-call-capture", 22},
      {"sound-trigger-capture", 23},
      {"sound-trigger-tap-capture", 24},
      {"hotword-lookback-capture", 25},
      {"echo-reference-capture", 26},
      {"voice-call-downlink", 27},
      {"voice-call-uplink", 28},
      {"mmap-pcm-offload-playback", 29},
  };
  return Lookup(*kTable, name);
}

// One table serves PCM type names and MIME types alike, so "INT_16_BIT" gives 3 and "audio/opus"
// gives 13.
int32_t GetStatsdEncodingValue(std::string_view encoding) {
  static const NameTable* const kTable = new NameTable{
      {"", 1},
      {"DEFAULT", 2},
      {"INT_16_BIT", 3},
      {"INT_24_BIT", 4},
      {"FIXED_Q_8_24", 5},
      {"INT_32_BIT", 6},
      {"FLOAT_32_BIT", 7},
      {"audio/mpeg", 8},
      {"audio/mp4a-latm", 9},
      {"audio/mp4a.40.02", 10},
      {"audio/mp4a.40.05", 11},
      {"audio/mp4a.40.29", 12},
      {"audio/opus", 13},
  };
  return Lookup(*kTable, encoding);
}

// Enum values in 1 to 10 and 1997 to 2000 are reported unchanged and the rest become 0. For
// example, 1999 stays 1999 and 11 gives 0.
int32_t GetStatsdSourceValue(AudioSource source) {
  const int32_t value = static_cast<int32_t>(source);
  return (value >= 1 && value <= 10) || (value >= 1997 && value <= 2000) ? value : 0;
}

// Rotation counts quarter turns, so 3 gives 270. A missing value or one outside 0 to 3 gives -1,
// because 0 already means a real orientation.
int32_t GetStatsdOrientationValue(std::optional<int32_t> rotation) {
  return rotation.has_value() && *rotation >= 0 && *rotation < 4 ? *rotation * 90 : -1;
}

// The report codes are set case by case and do not depend on the numeric values of the
// DeviceStateInfo constants.
int32_t GetStatsdFoldedValue(int32_t folded_type) {
  switch (folded_type) {
    case DeviceStateInfo::kClose: return 2;
    case DeviceStateInfo::kClamshell: return 1;
    case DeviceStateInfo::kOpen: return 3;
    default: return 0;
  }
}

// Shifted up by one so that 0 can mean unknown: camera type 0 gives 1, type 1 gives 2, anything
// else gives 0.
int32_t GetStatsdCameraValue(int32_t camera_type) {
  switch (camera_type) {
    case 0: return 1;
    case 1: return 2;
    default: return 0;
  }
}

// Copies what the edge knows about a route. Volume and is_active are not set here and keep their
// member defaults, so the caller has to fill them in. The format enums are narrowed to int8_t;
// ToString casts them back to print their names, and the playback atom widens them to int32_t.
RoutingInfo RoutingInfo::FromEdge(const Edge& edge) {
  const auto& format = edge.use_case_attributes.format;
  return RoutingInfo{
      .source = edge.device_extras.source,
      .device = edge.device_interface_name,
      .use_case = edge.use_case,
      .sample_rate = edge.use_case_attributes.sample_rate,
      .channel_count = utils::ChannelCount(edge.use_case_attributes.channel_layout),
      .audio_format_type = static_cast<int8_t>(format.type),
      .pcm_type = static_cast<int8_t>(format.pcm),
      .encoding = format.encoding,
  };
}

std::string RoutingInfo::ToString() const {
  std::ostringstream out;
  out << "Route: {" << toString(source) << ", device: " << device << ", use_case: " << use_case
      << "}" << ", volume: " << volume << ", is_active: " << Bit(is_active)
      << ", sample_rate: " << sample_rate << ", channel_count: " << channel_count
      << ", audio_format_type: " << toString(static_cast<AudioFormatType>(audio_format_type))
      << ", pcm_type: " << toString(static_cast<PcmType>(pcm_type)) << ", encoding: " << encoding;
  return out.str();
}

// Each route is followed by a space, the last one too; no routes give an empty string.
std::string ToString(const RoutingInfos& routes) {
  std::string text;
  for (const RoutingInfo& route : routes) text += route.ToString() + " ";
  return text;
}

std::string DeviceStateInfo::ToString() const {
  static constexpr const char* kRotations[] = {"DEG_0", "DEG_90", "DEG_180", "DEG_270"};
  std::string orientation = "null";
  if (rotation.has_value()) {
    // An index outside 0 to 3 is printed as a plain number so the odd value stays visible: 1
    // prints DEG_90, 7 prints 7. The statsd value for 7 would be -1.
    orientation = *rotation >= 0 && *rotation < 4 ? kRotations[*rotation] : std::to_string(*rotation);
  }
  return std::string("{camera_type: ") + CameraName(camera_type) +
         ", screen_orientation: " + orientation + ", screen_state: " + (screen_state ? "on" : "off") +
         ", folded_type: " + FoldedName(folded_type) + "}";
}

// Covers VoIP as well as voice calls, so "voice-call-uplink" is in this set and in
// VoiceCallUseCases. std::less<> allows lookups by string_view without building a string.
const std::set<std::string, std::less<>>& CallInfo::CallRoutingInfo::UplinkUseCases() {
  static const auto* const kSet = new std::set<std::string, std::less<>>{
      "voip-capture", "voice-call-uplink", "voip-gsenet-capture"};
  return *kSet;
}

// Holds both directions of a voice call; IsCallActive uses it to tell voice calls from other pairs
// of routes.
const std::set<std::string, std::less<>>& CallInfo::VoiceCallUseCases() {
  static const auto* const kSet =
      new std::set<std::string, std::less<>>{"voice-call-downlink", "voice-call-uplink"};
  return *kSet;
}

std::string CallInfo::CallRoutingInfo::ToString() const {
  std::string text = "Uplink: ";
  text += uplink.has_value() ? uplink->ToString() + " " : "NULL, ";
  text += ", Downlink: ";
  text += downlink.has_value() ? downlink->ToString() + " " : "NULL";
  return text;
}

// A call needs both directions. Two voice-call routes count in any audio mode, and one voice-call
// route paired with another kind never does. With no voice-call route, the mode decides:
// "voip-capture" with "voip-playback" is active only in IN_COMMUNICATION.
bool CallInfo::IsCallActive() const {
  if (!routing.uplink.has_value() || !routing.downlink.has_value()) return false;
  const bool uplink_voice = VoiceCallUseCases().count(routing.uplink->use_case) != 0;
  const bool downlink_voice = VoiceCallUseCases().count(routing.downlink->use_case) != 0;
  if (uplink_voice && downlink_voice) return true;
  if (uplink_voice || downlink_voice) return false;
  return audio_mode == AudioMode::IN_COMMUNICATION;
}

std::string CallInfo::ToString() const {
  return "RoutingInfo: " + routing.ToString() + ", " + "AudioMode: " + toString(audio_mode) + ", ";
}

// device_state is not cleared, so the last known camera, rotation, screen and fold state carry
// over into the next session.
void DspRecordUsageAtom::Reset() {
  duration_second = 0;
  capture.routes.clear();
  is_ended = false;
  timer_.Reset();
}

std::string DspRecordUsageAtom::ToString() const {
  std::ostringstream out;
  out << "DspRecordUsageAtom: Capture Info: " << capture.ToString()
      << ", Device State: " << device_state.ToString() << ", duration_second: " << duration_second
      << ", is_ended: " << Bit(is_ended);
  return out.str();
}

// Gives one atom per captured route, each repeating the shared duration and device state, and none
// when there are no routes.
std::vector<VendorAtom> DspRecordUsageAtom::GetStatsdVendorAtoms() const {
  std::vector<VendorAtom> atoms;
  for (const RoutingInfo& route : capture.routes) {
    const int32_t camera = route.source == AudioSource::CAMCORDER
                               ? 0
                               : GetStatsdCameraValue(device_state.camera_type);
    // The values are positional, so their order must match the atom's definition; the name lookups
    // only turn them into codes.
    atoms.push_back(createVendorAtom(
        kDspRecordUsageAtomId, "", int32_t{0}, duration_second, GetStatsdSourceValue(route.source),
        GetStatsdAudioDeviceInterfaceValue(route.device), GetStatsdUsecaseValue(route.use_case),
        camera, GetStatsdOrientationValue(device_state.rotation), is_ended,
        GetStatsdFoldedValue(device_state.folded_type), device_state.screen_state));
  }
  return atoms;
}

void MediaPlaybackUsageAtom::Update(const std::vector<SpeakerPowerAtom::SpeakerPower>& powers) {
  // Reset only sets this flag, so the old readings are dropped here, when the first update after
  // it comes in.
  if (pending_reset) {
    speaker_powers.clear();
    pending_reset = false;
  }
  // Grows but never shrinks: a shorter list leaves the speakers beyond its end untouched.
  if (speaker_powers.size() < powers.size()) speaker_powers.resize(powers.size());
  for (size_t i = 0; i < powers.size(); ++i) {
    // A reading with no duration has no weight, so the stored average is kept.
    if (powers[i].duration == 0) continue;
    auto& stored = speaker_powers[i];
    const int32_t duration = stored.duration + powers[i].duration;
    stored.power = duration == 0 ? 0
                                 : (stored.power * stored.duration +
                                    powers[i].power * powers[i].duration) /
                                       static_cast<float>(duration);
    // Stored after the power, because the formula above still needs the old duration as its
    // weight.
    stored.duration = duration;
  }
}

// speaker_powers stay in place until the next Update, so ToString and GetStatsdVendorAtoms still
// show them after a reset. device_state is kept as well.
void MediaPlaybackUsageAtom::Reset() {
  duration_second = 0;
  playback.routes.clear();
  is_ended = false;
  pending_reset = true;
  timer_.Reset();
}

std::string MediaPlaybackUsageAtom::ToString() const {
  std::ostringstream out;
  out << "MediaPlaybackUsageAtom: Playback Info: " << playback.ToString()
      << ", Device State: " << device_state.ToString() << ", duration_second: " << duration_second
      << ", is_ended: " << Bit(is_ended);
  if (!speaker_powers.empty()) {
    out << ", speaker_power: {";
    for (const auto& power : speaker_powers) {
      out << "Average Power: " << power.power << " Duration (Second): " << power.duration << " ";
    }
    out << "}";
  }
  return out.str();
}

std::vector<VendorAtom> MediaPlaybackUsageAtom::GetStatsdVendorAtoms() const {
  // Each atom carries the highest volume among all routes, not its own: routes at 0.3 and 0.8 both
  // report 0.8.
  float max_volume = -1.0f;
  for (const RoutingInfo& route : playback.routes) max_volume = std::max(max_volume, route.volume);
  // Two parallel lists in which the same index means the same speaker; every route's atom gets the
  // full lists.
  std::vector<float> powers;
  std::vector<int32_t> durations;
  for (const auto& power : speaker_powers) {
    powers.push_back(power.power);
    durations.push_back(power.duration);
  }
  std::vector<VendorAtom> atoms;
  for (const RoutingInfo& route : playback.routes) {
    atoms.push_back(createVendorAtom(
        kMediaPlaybackUsageAtomId, "", GetStatsdAudioDeviceInterfaceValue(route.device),
        GetStatsdSourceValue(route.source), GetStatsdUsecaseValue(route.use_case),
        GetStatsdOrientationValue(device_state.rotation), is_ended, duration_second,
        GetStatsdFoldedValue(device_state.folded_type), device_state.screen_state, max_volume,
        -1.0f, route.sample_rate, route.channel_count, int32_t{route.audio_format_type},
        int32_t{route.pcm_type}, GetStatsdEncodingValue(route.encoding), powers, durations));
  }
  return atoms;
}

// With the routing emptied, IsCallActive is false and no atom is produced until both directions
// are set again. The noise level goes back to -1, the lowest level reported. rounding_unit is a
// setting and is kept.
void CallUsageAtom::Reset() {
  duration_second = 0;
  call.routing = {};
  is_ended = 0;
  call.audio_mode = AudioMode::SYS_RESERVED_INVALID;
  background_noise.clear();
  current_noise_level = -1;
  timer_.Reset();
}

std::string CallUsageAtom::ToString() const {
  std::ostringstream out;
  out << "CallUsageAtom: " << call.ToString() << ", duration_second: " << duration_second
      << "background_noise: {";
  for (const auto& [level, seconds] : background_noise) {
    out << "{level: " << level << ", duration_sec: " << seconds << "}, ";
  }
  out << "}" << ", is_ended: " << is_ended;
  return out.str();
}

std::vector<VendorAtom> CallUsageAtom::GetStatsdVendorAtoms() const {
  // This check also guarantees that both optionals hold a value, which the dereferences below rely
  // on.
  if (!call.IsCallActive()) return {};
  const RoutingInfo& uplink = *call.routing.uplink;
  const RoutingInfo& downlink = *call.routing.downlink;
  // Rounds to the nearest multiple of the unit with integer division. For a unit of 10, 44 s gives
  // 49 / 10 * 10 = 40 and 45 s gives 50. A unit of 0 would divide by zero, so it reports 0
  // instead.
  const int32_t rounded =
      rounding_unit == 0 ? 0 : (duration_second + rounding_unit / 2) / rounding_unit * rounding_unit;
  // Summed in 64 bits so that adding 32-bit durations cannot overflow. Levels outside -1 to 7 are
  // left out here and below, so the shares are relative to the reported levels only.
  int64_t total = 0;
  for (int32_t level = -1; level <= 7; ++level) {
    auto it = background_noise.find(level);
    if (it != background_noise.end()) total += it->second;
  }
  // Always nine percentages, with level -1 at index 0 and level 7 at index 8; a level never seen
  // gives 0. With 30 s at level -1 and 90 s at level 2, the total is 120, so index 0 holds 25 and
  // index 3 holds 75.
  std::vector<float> shares;
  for (int32_t level = -1; level <= 7; ++level) {
    auto it = background_noise.find(level);
    const int32_t seconds = it == background_noise.end() ? 0 : it->second;
    shares.push_back(total == 0 ? 0.0f : static_cast<float>(seconds) / total * 100.0f);
  }
  // Downlink values come before uplink ones, and the volume is the downlink's.
  return {createVendorAtom(
      kCallUsageAtomId, "", GetStatsdAudioDeviceInterfaceValue(downlink.device),
      GetStatsdSourceValue(downlink.source), GetStatsdUsecaseValue(downlink.use_case),
      GetStatsdAudioDeviceInterfaceValue(uplink.device), GetStatsdSourceValue(uplink.source),
      GetStatsdUsecaseValue(uplink.use_case), is_ended, rounded, downlink.volume, -1.0f, -1.0f,
      shares)};
}

// Only 2 and 1 have names; any other state prints as never set.
std::string SoundcardStateAtom::ToString() const {
  const char* text = state == 2 ? "online" : state == 1 ? "offline" : "unknown (never set)";
  return std::string("SoundcardStateAtom: soundcard state changed: state: ") + text;
}

// The third value is 0 only for state 2 (online); offline and never set both report 1.
std::vector<VendorAtom> SoundcardStateAtom::GetStatsdVendorAtoms() const {
  return {createVendorAtom(kSoundcardStateAtomId, "", int32_t{2}, int32_t{0},
                           int32_t{state != 2 ? 1 : 0}, int32_t{0})};
}

// Each field has one tested value: an event other than 1 prints as voip-call, and a status other
// than 1 as degrade.
std::string MicBrokenDegradeAtom::ToString() const {
  return std::string("MicBrokenDegradeAtom: event: ") + (event == 1 ? "voice-call" : "voip-call") +
         ", mic status: " + (status == 1 ? "broken" : "degrade") +
         ", mic_id: " + std::to_string(mic_id);
}

std::vector<VendorAtom> MicBrokenDegradeAtom::GetStatsdVendorAtoms() const {
  // The order is mic, status, event, the reverse of the text above.
  return {createVendorAtom(kMicBrokenDegradeAtomId, "", int32_t{1}, mic_id, status, event)};
}

std::string PvxAtom::ToString() const {
  static constexpr const char* kBands[] = {"UNKNOWN", "NB", "WB", "SWB", "FB"};
  // Bands 0 to 4 index the names, so 3 prints SWB; anything else prints as its number.
  const std::string band = status.band >= 0 && status.band < 5 ? kBands[status.band]
                                                               : std::to_string(status.band);
  std::ostringstream out;
  out << "PvxAtom: source: " << (status.source == 1 ? "VOICE" : "VOIP") << ", status: { "
      << "is_ignored: " << Bit(status.is_ignored) << ", is_active: " << Bit(status.is_active)
      << ", is_ui_on: " << Bit(status.is_ui_on) << ", band: " << band
      << ", duration_pvx_enabled_second: " << status.duration_pvx_enabled_second << " }"
      << ", call_count: " << call_count << ", version: " << 2;
  return out.str();
}

std::vector<VendorAtom> PvxAtom::GetStatsdVendorAtoms() const {
  // is_ui_on goes into the first of two values when the effect is active and into the second when
  // it is not. With the UI on, active gives 1 and 0, inactive gives 0 and 1, and an ignored status
  // gives 0 for both. Duration and band are reported either way. The constant 2 is the version
  // that ToString prints, so change both together.
  const bool counted = !status.is_ignored;
  return {createVendorAtom(
      kPvxAtomId, "", ams_count, int32_t{0}, int32_t{0}, status.source, call_count,
      int32_t{counted && status.is_active ? status.is_ui_on : false},
      int32_t{counted && !status.is_active ? status.is_ui_on : false}, int32_t{2},
      status.duration_pvx_enabled_second, status.band)};
}

std::string SpeakerPowerAtom::ToString() const {
  std::ostringstream out;
  out << "SpeakerPowerAtom: ";
  for (const auto& power : powers) {
    out << "Average Power: " << power.power << " Duration (Second): " << power.duration << " ";
  }
  return out.str();
}

// Puts all speakers into a single atom as two parallel lists, power and duration, matched by
// index. With no powers, the atom is still created with empty lists.
std::vector<VendorAtom> SpeakerPowerAtom::GetStatsdVendorAtoms() const {
  std::vector<float> values;
  std::vector<int32_t> durations;
  for (const auto& power : powers) {
    values.push_back(power.power);
    durations.push_back(power.duration);
  }
  return {createVendorAtom(kSpeakerPowerAtomId, "", values, durations)};
}

std::string BluetoothUsageAtom::ToString() const {
  return "BluetoothUsageAtom: codec: " + std::to_string(codec) +
         ", active_seconds: " + std::to_string(active_seconds);
}

// The codec is already a number, so no table lookup is needed.
std::vector<VendorAtom> BluetoothUsageAtom::GetStatsdVendorAtoms() const {
  return {createVendorAtom(kBluetoothUsageAtomId, "", codec, active_seconds)};
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric::atom

namespace vendor::zorbel::quenlith::audio::hal::audio::metric {

std::string OffloadEffectsAtom::ToString() const {
  std::ostringstream out;
  // std::hex stays set on the stream, so it covers both UUID halves, and std::dec must come back
  // before active_seconds. Leading zeros are not padded: a half of 255 prints as 0xff.
  out << "[" << "uuid_msb: 0x" << std::hex << uuid_msb << ", " << "uuid_lsb: 0x" << uuid_lsb
      << std::dec << ", " << "active_seconds: " << active_seconds << "]";
  return out.str();
}

std::string AdaptedInfoAtom::ToString() const {
  static constexpr const char* kFeatures[] = {"unknown",
                                              "battery_adapted_audio_control",
                                              "media_playback_thermal_throttle",
                                              "telephony_thermal_throttle",
                                              "acoustic_shock",
                                              "spatial_audio"};
  // Features 0 to 5 index the names, so 4 prints acoustic_shock; a value outside that range prints
  // as its number.
  const std::string name =
      feature >= 0 && feature < 6 ? kFeatures[feature] : std::to_string(feature);
  return "feature: " + name + ", active_count: " + std::to_string(active_count) +
         ", active_duration_ms: " + std::to_string(active_duration_ms);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric
