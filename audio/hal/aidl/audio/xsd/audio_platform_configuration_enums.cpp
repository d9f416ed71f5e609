/*
 * Converts the configuration's enumerations to and from their XML literals. One array of literals
 * per enumeration is the single source for both directions: the index of a literal is the
 * enumerator's number. A macro generates the public function pair for a type, and both functions
 * go through Table(), which builds that type's lookup on first use and then shares it.
 */
#include "audio/hal/aidl/audio/xsd/audio_platform_configuration_enums.h"

#include <map>

namespace vendor::zorbel::quenlith::audio::hal::audio::xsd {
namespace {

// Two-way table for one enumeration. E must have an UNKNOWN enumerator and number its other values
// from 0 without gaps.
template <typename E, size_t N>
class EnumTable {
 public:
  explicit EnumTable(const std::array<const char*, N>& literals) : literals_(literals) {
    // The keys are views, not copies. They stay valid because the literals have static storage. If
    // a literal occurred twice, emplace would keep the first index.
    for (size_t i = 0; i < N; ++i) lookup_.emplace(literals_[i], static_cast<E>(i));
  }
  // Exact, case-sensitive match: "OMNI" is found, while "omni" gives UNKNOWN.
  E FromString(std::string_view text) const {
    auto it = lookup_.find(text);
    return it != lookup_.end() ? it->second : E::UNKNOWN;
  }
  std::string ToString(E value) const {
    int n = static_cast<int>(value);
    // The sign is tested before the cast to size_t, since -1 would turn into a huge number.
    // UNKNOWN therefore prints as "-1", and 42 in a table of 15 prints as "42".
    if (n >= 0 && static_cast<size_t>(n) < N) return literals_[n];
    return std::to_string(n);
  }

 private:
  std::array<const char*, N> literals_;
  std::map<std::string_view, E> lookup_;
};

template <typename E, size_t N>
const EnumTable<E, N>& Table(const std::array<const char*, N>& literals) {
  // One static exists per pair of E and N, initialized once even with concurrent first calls.
  // Later calls ignore their argument, so an enumeration must always be passed the same array.
  static const EnumTable<E, N> table(literals);
  return table;
}

// Entries must follow the order of the enumerators in the header. Adding one means changing the
// header, the list and the size together: with too few literals the rest would be null pointers,
// which cannot become string_view keys.
constexpr std::array<const char*, 6> kVoipDevice = {
    "VoipDevice::kHandset",   "VoipDevice::kSpeaker",
    "VoipDevice::kUsb",       "VoipDevice::kBluetooth",
    "VoipDevice::kBluetoothHearingAid", "VoipDevice::kDigitalDock"};
constexpr std::array<const char*, 4> kTunerType = {"playback", "capture", "telephony",
                                                   "compensation"};
constexpr std::array<const char*, 15> kAudioSource = {
    "DEFAULT",           "MIC",           "VOICE_UPLINK",    "VOICE_DOWNLINK",
    "VOICE_CALL",        "CAMCORDER",     "VOICE_RECOGNITION", "VOICE_COMMUNICATION",
    "REMOTE_SUBMIX",     "UNPROCESSED",   "VOICE_PERFORMANCE", "ECHO_REFERENCE",
    "FM_TUNER",          "HOTWORD",       "ULTRASOUND"};
constexpr std::array<const char*, 15> kAudioStreamType = {
    "AUDIO_STREAM_VOICE_CALL",   "AUDIO_STREAM_SYSTEM",        "AUDIO_STREAM_RING",
    "AUDIO_STREAM_MUSIC",        "AUDIO_STREAM_ALARM",         "AUDIO_STREAM_NOTIFICATION",
    "AUDIO_STREAM_BLUETOOTH_SCO", "AUDIO_STREAM_ENFORCED_AUDIBLE", "AUDIO_STREAM_DTMF",
    "AUDIO_STREAM_TTS",          "AUDIO_STREAM_ACCESSIBILITY", "AUDIO_STREAM_ASSISTANT",
    "AUDIO_STREAM_REROUTING",    "AUDIO_STREAM_PATCH",         "AUDIO_STREAM_CALL_ASSISTANT"};
constexpr std::array<const char*, 5> kDeviceCategory = {
    "DEVICE_CATEGORY_HEADSET", "DEVICE_CATEGORY_SPEAKER", "DEVICE_CATEGORY_EARPIECE",
    "DEVICE_CATEGORY_EXT_MEDIA", "DEVICE_CATEGORY_HEARING_AID"};
constexpr std::array<const char*, 14> kAudioDeviceTypeIn = {
    "IN_DEFAULT",   "IN_ACCESSORY", "IN_AFE_PROXY",     "IN_DEVICE",     "IN_ECHO_REFERENCE",
    "IN_FM_TUNER",  "IN_HEADSET",   "IN_LOOPBACK",      "IN_MICROPHONE", "IN_MICROPHONE_BACK",
    "IN_SUBMIX",    "IN_TELEPHONY_RX", "IN_TV_TUNER",   "IN_DOCK"};
constexpr std::array<const char*, 3> kAudioDeviceAddress = {"bottom", "back", "top"};
constexpr std::array<const char*, 3> kMicrophoneLocation = {"MAINBODY", "MAINBODY_MOVABLE",
                                                            "PERIPHERAL"};
constexpr std::array<const char*, 5> kDirectionality = {"OMNI", "BI_DIRECTIONAL", "CARDIOID",
                                                        "HYPER_CARDIOID", "SUPER_CARDIOID"};

}  // namespace

// The function name is pasted from the type, so VoipDevice yields stringToVoipDevice, while
// toString is overloaded on the argument type.
#define XSD_ENUM(Type, literals)                                                         \
  Type stringTo##Type(std::string_view text) { return Table<Type>(literals).FromString(text); } \
  std::string toString(Type value) { return Table<Type>(literals).ToString(value); }

XSD_ENUM(VoipDevice, kVoipDevice)
XSD_ENUM(TunerType, kTunerType)
XSD_ENUM(AudioSource, kAudioSource)
XSD_ENUM(AudioStreamType, kAudioStreamType)
XSD_ENUM(DeviceCategory, kDeviceCategory)
XSD_ENUM(AudioDeviceTypeIn, kAudioDeviceTypeIn)
XSD_ENUM(AudioDeviceAddress, kAudioDeviceAddress)
XSD_ENUM(MicrophoneLocation, kMicrophoneLocation)
XSD_ENUM(Directionality, kDirectionality)

#undef XSD_ENUM

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::xsd
