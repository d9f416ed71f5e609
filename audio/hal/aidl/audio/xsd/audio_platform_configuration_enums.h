/*
 * Declares the enumerations used by the configuration classes and their conversions to and from
 * text. UNKNOWN is fixed at -1, so the first listed enumerator is 0 and the rest count up. The
 * literal arrays in the source file rely on this numbering, so an enumerator inserted or moved
 * here needs the same change there.
 */
#pragma once

#include <array>
#include <string>
#include <string_view>

// Enumerations of the audio platform configuration file. Each literal maps to
// its position in the table; any other text reads as UNKNOWN (-1).
namespace vendor::zorbel::quenlith::audio::hal::audio::xsd {

// The XML literals of this type carry the type name as a prefix, as in "VoipDevice::kUsb"; a bare
// "kUsb" reads as UNKNOWN.
enum class VoipDevice : int {
  UNKNOWN = -1,
  kHandset,
  kSpeaker,
  kUsb,
  kBluetooth,
  kBluetoothHearingAid,
  kDigitalDock,
};

enum class TunerType : int { UNKNOWN = -1, playback, capture, telephony, compensation };

// Values are list positions, not Android's own audio source constants: ECHO_REFERENCE is 11 here
// and 1997 there. Convert by name, never by cast.
enum class AudioSource : int {
  UNKNOWN = -1,
  DEFAULT,
  MIC,
  VOICE_UPLINK,
  VOICE_DOWNLINK,
  VOICE_CALL,
  CAMCORDER,
  VOICE_RECOGNITION,
  VOICE_COMMUNICATION,
  REMOTE_SUBMIX,
  UNPROCESSED,
  VOICE_PERFORMANCE,
  ECHO_REFERENCE,
  FM_TUNER,
  HOTWORD,
  ULTRASOUND,
};

// The names are also the full literals, prefix included. Twelve of them precede
// AUDIO_STREAM_REROUTING, which makes it 12.
enum class AudioStreamType : int {
  UNKNOWN = -1,
  AUDIO_STREAM_VOICE_CALL,
  AUDIO_STREAM_SYSTEM,
  AUDIO_STREAM_RING,
  AUDIO_STREAM_MUSIC,
  AUDIO_STREAM_ALARM,
  AUDIO_STREAM_NOTIFICATION,
  AUDIO_STREAM_BLUETOOTH_SCO,
  AUDIO_STREAM_ENFORCED_AUDIBLE,
  AUDIO_STREAM_DTMF,
  AUDIO_STREAM_TTS,
  AUDIO_STREAM_ACCESSIBILITY,
  AUDIO_STREAM_ASSISTANT,
  AUDIO_STREAM_REROUTING,
  AUDIO_STREAM_PATCH,
  AUDIO_STREAM_CALL_ASSISTANT,
};

enum class DeviceCategory : int {
  UNKNOWN = -1,
  DEVICE_CATEGORY_HEADSET,
  DEVICE_CATEGORY_SPEAKER,
  DEVICE_CATEGORY_EARPIECE,
  DEVICE_CATEGORY_EXT_MEDIA,
  DEVICE_CATEGORY_HEARING_AID,
};

// These are positions as well, not device bit masks: IN_MICROPHONE is 8.
enum class AudioDeviceTypeIn : int {
  UNKNOWN = -1,
  IN_DEFAULT,
  IN_ACCESSORY,
  IN_AFE_PROXY,
  IN_DEVICE,
  IN_ECHO_REFERENCE,
  IN_FM_TUNER,
  IN_HEADSET,
  IN_LOOPBACK,
  IN_MICROPHONE,
  IN_MICROPHONE_BACK,
  IN_SUBMIX,
  IN_TELEPHONY_RX,
  IN_TV_TUNER,
  IN_DOCK,
};

enum class AudioDeviceAddress : int { UNKNOWN = -1, bottom, back, top };

enum class MicrophoneLocation : int { UNKNOWN = -1, MAINBODY, MAINBODY_MOVABLE, PERIPHERAL };

enum class Directionality : int {
  UNKNOWN = -1,
  OMNI,
  BI_DIRECTIONAL,
  CARDIOID,
  HYPER_CARDIOID,
  SUPER_CARDIOID,
};

// These functions do not report failure other than through UNKNOWN, so a caller that must reject
// bad text has to compare with it.
VoipDevice stringToVoipDevice(std::string_view text);
TunerType stringToTunerType(std::string_view text);
AudioSource stringToAudioSource(std::string_view text);
AudioStreamType stringToAudioStreamType(std::string_view text);
DeviceCategory stringToDeviceCategory(std::string_view text);
AudioDeviceTypeIn stringToAudioDeviceTypeIn(std::string_view text);
AudioDeviceAddress stringToAudioDeviceAddress(std::string_view text);
MicrophoneLocation stringToMicrophoneLocation(std::string_view text);
Directionality stringToDirectionality(std::string_view text);

// The literal of a listed value, the decimal number of any other.
std::string toString(VoipDevice value);
std::string toString(TunerType value);
std::string toString(AudioSource value);
std::string toString(AudioStreamType value);
std::string toString(DeviceCategory value);
std::string toString(AudioDeviceTypeIn value);
std::string toString(AudioDeviceAddress value);
std::string toString(MicrophoneLocation value);
std::string toString(Directionality value);

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::xsd
