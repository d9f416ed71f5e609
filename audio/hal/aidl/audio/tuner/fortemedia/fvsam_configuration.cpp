// Turns device names, call type and call state into the five-field mode configuration that selects
// a tuning, and picks an MCPS figure for it. The constructor fills the options from a "tag=value"
// string and a system property. Create() then maps the device name to a numeric id, and the other
// fields follow from that id, the call type and members such as tty_mode and cellular_info.
// GetMcps() expects a configuration that Create() produced. Nothing here locks, so callers must
// serialise access, as the tuner does with its mutex.
#define LOG_TAG "AHal::ForteMediaFvsamConfig"

#include "audio/hal/aidl/audio/tuner/fortemedia/fvsam_configuration.h"

#include <android-base/logging.h>
#include <android-base/properties.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>
#include <vector>

#include "audio/hal/aidl/audio/tuner/tutils/route_config.h"
#include "audio/hal/aidl/audio/tuner/tutils/text.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia {

namespace {

constexpr char kVornletProperty[] = "persist.vendor.audio.oxq.enabled";
// These markers lie outside the values Create() assigns (rates up to 48000, conditions up to 8,
// directions 2 and 3), so a field still holding one was never decided.
constexpr int32_t kInvalidRate = 48001;
constexpr uint8_t kInvalidCondition = 9;
constexpr uint8_t kInvalidDirection = 4;

std::string Hex(int value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

}  // namespace

// Splits on spaces, then on "=": "RTN_SUP=y VoIP_Rate=16000" gives two pairs. A token without
// exactly two parts is logged and dropped while the rest are kept, so a value can contain neither
// a space nor "=".
std::vector<std::pair<std::string, std::string>> SplitArguments(const std::string& arguments,
                                                                const char* operation) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& token : tutils::SplitNonEmpty(arguments, " ")) {
    std::vector<std::string> pair = tutils::SplitNonEmpty(token, "=");
    if (pair.size() != 2) {
      LOG(ERROR) << operation << ": invalid type and value : " << token;
      continue;
    }
    pairs.emplace_back(std::move(pair[0]), std::move(pair[1]));
  }
  return pairs;
}

// Accepts decimal or 0x-prefixed hex after leading whitespace, and the whole remainder must be
// consumed: "0x10" gives 16, while "16k", an empty string and a value beyond int32_t give nullopt.
std::optional<int32_t> ParseNumber(const std::string& text) {
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  int base = 10;
  // Needs at least one character after the prefix. A bare "0x" is therefore read as decimal, stops
  // at the "x" and is rejected below.
  if (text.size() - start > 2 && text[start] == '0' && (text[start + 1] == 'x' || text[start + 1] == 'X')) {
    base = 16;
    start += 2;
  }
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  if (first == last || *first == '+') return std::nullopt;
  int32_t value = 0;
  auto [end, error] = std::from_chars(first, last, value, base);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

std::string ToString(const fvsam_param_mode_cfg_t& cfg) {
  std::ostringstream out;
  // The int{} conversions matter for byte-sized fields, which a stream would otherwise print as
  // characters.
  out << "custom id:" << int{cfg.custom_id} << ", device id: 0x" << std::hex << int{cfg.device_id}
      << std::dec << ", condition:" << int{cfg.condition} << ", direction:" << int{cfg.direction}
      << ", sampling rate:" << cfg.sampling_rate;
  return out.str();
}

// Compares field by field, so padding bytes in the struct can't make equal configurations differ.
bool operator==(const fvsam_param_mode_cfg_t& a, const fvsam_param_mode_cfg_t& b) {
  return a.custom_id == b.custom_id && a.device_id == b.device_id && a.condition == b.condition &&
         a.direction == b.direction && a.sampling_rate == b.sampling_rate;
}

FvsamConfiguration::FvsamConfiguration(const std::string& arguments) {
  for (const auto& [tag, value] : SplitArguments(arguments, "FvsamConfiguration")) {
    ParsingTagAndValue(tag, value);
  }
  // The property is read only here; later changes reach this object through
  // SetAudioVornletEnabled().
  vornlet_enabled_ = android::base::GetBoolProperty(kVornletProperty, false);
}

// A switch is turned on by exactly "y" and off by any other value, and a repeated tag overrides
// the earlier one. Unknown tags are ignored without a log.
void FvsamConfiguration::ParsingTagAndValue(const std::string& tag, const std::string& value) {
  if (tag == "RTN_SUP") {
    speaker_rotation_supported_ = value == "y";
  } else if (tag == "BOOST_USB_SWB_CLK") {
    boost_usb_swb_clock_ = value == "y";
  } else if (tag == "BOOST_HANDSET_SWB_CLK") {
    boost_handset_swb_clock_ = value == "y";
  } else if (tag == "APPLY_WB_TUNING_FOR_NB_VOICE") {
    apply_wb_tuning_for_nb_voice_ = value == "y";
  } else if (tag == "VoIP_Rate") {
    if (auto rate = ParseNumber(value)) {
      // Any parsable number is stored; whether the rate is usable is decided in Create().
      voip_processed_rate_ = *rate;
    } else {
      LOG(ERROR) << __func__ << ": invalid sample rate " << value;
    }
  } else if (tag == "VoIP_DLChs") {
    UpdateDeviceDownlinkCount(value);
  }
}

// Takes a list such as "HANDSET:1,SPK:2". Devices not listed keep their previous count.
void FvsamConfiguration::UpdateDeviceDownlinkCount(const std::string& list) {
  static const std::pair<const char*, DeviceType> kNames[] = {
      {"DEFAULT", kDefault}, {"HANDSET", kHandset}, {"SPK", kSpeaker}, {"BT", kBluetooth},
      {"USB", kUsb}};
  for (const std::string& item : tutils::SplitNonEmpty(list, ",")) {
    const std::vector<std::string> pair = tutils::SplitNonEmpty(item, ":");
    if (pair.size() != 2) {
      LOG(WARNING) << __func__ << ": invalid device " << item;
      continue;
    }
    // An unparsable count is stored as 0, which makes Create() refuse VoIP configurations for that
    // device type.
    int32_t count = 0;
    if (auto parsed = ParseNumber(pair[1])) {
      count = *parsed;
    } else {
      LOG(WARNING) << __func__ << ": invalid downlink  " << pair[1];
    }
    bool known = false;
    for (const auto& [name, type] : kNames) {
      if (pair[0] == name) {
        downlink_channels_[type] = count;
        known = true;
      }
    }
    if (!known) LOG(WARNING) << __func__ << ": invalid device " << pair[0];
  }
}

void FvsamConfiguration::SetAudioVornletEnabled(bool enabled) {
  // The member changes first and keeps the new value even if the property can't be written, so the
  // setting then lasts only as long as this object.
  vornlet_enabled_ = enabled;
  const char* value = enabled ? "true" : "false";
  if (!android::base::SetProperty(kVornletProperty, value)) {
    LOG(WARNING) << __func__ << ": failed to set property " << kVornletProperty << ":" << value;
  }
}

// Classifies by the microphone side, so results differ from GetDownlinkDeviceType() for some ids.
// For example, 0x62, chosen for USB output without a USB microphone, counts as speaker here and as
// USB there.
FvsamConfiguration::DeviceType FvsamConfiguration::GetUplinkDeviceType(uint8_t id) {
  if (id <= 3) return kHandset;
  if ((id >= 0x20 && id <= 0x24) || id == 0x40 || id == 0x46 || id == 0x62 || id == 0x66 ||
      id == 0x68 || id == 0x6b) {
    return kSpeaker;
  }
  if (id >= 0x41 && id <= 0x45) return kBluetooth;
  if (id == 0x60 || id == 0x61 || id == 0x63 || id == 0x65 || id == 0x69 || id == 0x6a) return kUsb;
  return kDefault;
}

FvsamConfiguration::DeviceType FvsamConfiguration::GetDownlinkDeviceType(uint8_t id) {
  if (id >= 0x41 && id <= 0x45) return kBluetooth;
  if ((id >= 0x60 && id <= 0x63) || id == 0x65 || id == 0x66 || (id >= 0x68 && id <= 0x6a)) {
    return kUsb;
  }
  if (id == 0x67 || (id >= 0x20 && id <= 0x24)) return kSpeaker;
  if (id <= 3) return kHandset;
  return kDefault;
}

int32_t FvsamConfiguration::GetMicrophoneCount(const fvsam_param_mode_cfg_t& cfg) const {
  return microphones_[GetUplinkDeviceType(cfg.device_id)];
}

int32_t FvsamConfiguration::GetDownlinkChannelCount(const fvsam_param_mode_cfg_t& cfg) const {
  return downlink_channels_[GetDownlinkDeviceType(cfg.device_id)];
}

uint8_t FvsamConfiguration::GetFmDevice(const std::string& device,
                                        const std::string& uplink_device) const {
  // TTY takes precedence over the normal mapping, but only for these three outputs: with tty_mode
  // 2 both "speaker" and "usb-headset" give 0x67. An unknown mode falls through to the normal
  // mapping.
  if (tty_mode != 0 && (device == "speaker" || device == "usb-headset" || device == "usb-device")) {
    switch (tty_mode) {
      case 1:
        return 0x69;
      case 2:
        return 0x67;
      case 3:
        return 0x68;
      default:
        LOG(WARNING) << __func__ << ": Unknown tty mode ";
    }
  }
  if (device == "bluetooth-sco-default" || device == "bluetooth-sco-headset" ||
      device == "bluetooth-sco-car-kit") {
    return sco_nrec ? 0x44 : 0x43;
  }
  if (device == "bluetooth-a2dp-device" || device == "bluetooth-a2dp-speaker" ||
      device == "bluetooth-a2dp-headphone") {
    return 0x6a;
  }
  if (device == "bluetooth-low-energy-speaker" || device == "bluetooth-low-energy-headset") {
    return 0x43;
  }
  if (device == "speaker") {
    if (!speaker_rotation_supported_) return 0x20;
    // Each rotation has its own id, for example 2 gives 0x22. A rotation outside 0 to 3 falls to
    // the end and yields kInvalidDevice.
    if (screen_rotation >= 0 && screen_rotation <= 3) return 0x20 + screen_rotation;
  } else if (device == "telephony-tx") {
    return kInvalidDevice;
  } else if (device == "speaker-earpiece") {
    return handset_device_id;
  } else if (device == "usb-dock" || device == "usb-device" || device == "usb-headset") {
    // The uplink decides first: without a USB microphone the id is 0x62 whatever the accessory is.
    // With one, the accessory name picks the id, and unlisted names share 0x6a with A2DP.
    if (uplink_device == "usb-dock-microphones" || uplink_device == "usb-headset-microphones" ||
        uplink_device == "usb-device-microphones") {
      if (accessory_name == "accessory-merrit") return 0x61;
      if (accessory_name == "accessory-sandrel") return 0x60;
      if (accessory_name == "accessory-merrit-sprint" ||
          accessory_name == "accessory-merrit-sprint-2") {
        return 0x63;
      }
      return 0x6a;
    }
    return 0x62;
  } else if (device == "null-sink" && bt_hearing_aid_active) {
    return 0x40;
  }
  LOG(INFO) << __func__ << ": invalid device " << device;
  return kInvalidDevice;
}

namespace {

// Each replacement keeps the uplink and downlink device type of the original id, so microphone and
// channel counts stay the same. Results map to themselves, so applying this twice is harmless.
uint8_t VornletDevice(uint8_t id) {
  switch (id) {
    case 0:
      return 2;
    case 1:
      return 3;
    case 0x20:
      return 0x21;
    case 0x43:
    case 0x44:
      return 0x45;
    case 0x60:
    case 0x61:
    case 0x6a:
      return 0x65;
    case 0x62:
      return 0x66;
    case 0x40:
      return 0x46;
    default:
      return id;
  }
}

}  // namespace

// Returns nullopt when the device has no id or any field stays undecided, which includes call
// types other than VoIP and voice.
std::optional<fvsam_param_mode_cfg_t> FvsamConfiguration::Create(const std::string& downlink_device,
                                                                 const std::string& uplink_device,
                                                                 TuningType type) {
  const std::string device = downlink_device.empty()
                                 ? tutils::GetDownlinkDeviceFromUplinkDevice(uplink_device)
                                 : downlink_device;
  fvsam_param_mode_cfg_t cfg{0, GetFmDevice(device, uplink_device), kInvalidCondition,
                             kInvalidDirection, kInvalidRate};
  if (cfg.device_id == kInvalidDevice) return std::nullopt;
  if (type == TuningType::kVoip) {
    // Only ids 0 and 0x20 to 0x23 let the echo and noise flags choose the condition; for instance,
    // AEC on with NS off gives 6. Other devices always get 8.
    const bool speaker_or_handset =
        (cfg.device_id >= 0x20 && cfg.device_id <= 0x23) || cfg.device_id == 0;
    if (!speaker_or_handset) {
      cfg.condition = 8;
    } else if (voip_aec_enabled) {
      cfg.condition = voip_ns_enabled ? 8 : 6;
    } else {
      cfg.condition = voip_ns_enabled ? 5 : 7;
    }
    const int32_t channels = GetDownlinkChannelCount(cfg);
    if (channels == 1) {
      cfg.direction = 2;
    } else if (channels == 2) {
      cfg.direction = 3;
    } else {
      // Direction keeps its marker here, so the final check rejects the configuration.
      LOG(WARNING) << "GetFmDirection: unsupported channel count:" << channels;
    }
    const int32_t rate = voip_processed_rate_;
    if (rate == 8000 || rate == 16000 || rate == 32000) {
      cfg.sampling_rate = rate;
    } else if (rate == 48000) {
      LOG(WARNING) << "GetFmSamplingRateFromDownlinkSampleRate: unsupported rate" << rate;
      // Despite the warning, 48000 is accepted; only the branch below leaves the rate undecided.
      cfg.sampling_rate = rate;
    } else {
      LOG(WARNING) << "GetFmSamplingRateFromDownlinkSampleRate: Invalid rate:" << rate;
    }
  } else if (type == TuningType::kVoice) {
    // Tested against the id before the replacement further down, so condition 1 needs id 0 or 1
    // and the vornlet setting off.
    cfg.condition =
        cellular_info.carrier == 1 && cfg.device_id <= 1 && !vornlet_enabled_ ? 1 : 0;
    cfg.direction = 2;
    switch (cellular_info.network_band) {
      case 1:
        cfg.sampling_rate = apply_wb_tuning_for_nb_voice_ ? 16000 : 8000;
        break;
      case 2:
        cfg.sampling_rate = 16000;
        break;
      case 3:
        cfg.sampling_rate = 32000;
        break;
      case 4:
        cfg.sampling_rate = 48000;
        break;
      default:
        LOG(WARNING) << "GetFmSamplingRateFromNetworkBand: Invalid band:"
                     << cellular_info.network_band;
    }
    // Runs after the band switch because it overrides its result. Voice then uses 32000 even for
    // an unknown band, which would otherwise make Create() return nullopt. VoIP isn't affected.
    if (vornlet_enabled_) {
      LOG(INFO) << "GetFmSamplingRateWithFeatureOverride: Fm sampling rate ovrride from "
                << cfg.sampling_rate << " to " << 32000 << " for OXQ";
      cfg.sampling_rate = 32000;
      const uint8_t id = VornletDevice(cfg.device_id);
      LOG(INFO) << "GetFmDeviceWithFeatureOverride: Fm device id ovrride from 0x"
                << Hex(cfg.device_id) << " to 0x" << Hex(id) << " for OXQ";
      cfg.device_id = id;
    }
  } else {
    LOG(WARNING) << "GetFmDirection: invalid call type";
    LOG(WARNING) << "GetFmSamplingRate: invalid call type";
  }
  if (cfg.condition == kInvalidCondition || cfg.direction == kInvalidDirection ||
      cfg.sampling_rate == kInvalidRate) {
    return std::nullopt;
  }
  return cfg;
}

// Yields 450 if any rule below matches, else 300. At 8000 no rule matches, so the result is 300.
// The device name is compared as passed, so an empty one matches neither boost, even where
// Create() derived a device from the uplink.
int32_t FvsamConfiguration::GetMcps(const fvsam_param_mode_cfg_t& cfg,
                                    const std::string& downlink_device, TuningType type) const {
  const int32_t rate = cfg.sampling_rate;
  if (type == TuningType::kVoice && boost_usb_swb_clock_ && rate == 32000 &&
      (downlink_device == "usb-headset" || downlink_device == "usb-device")) {
    return 450;
  }
  // The count follows the uplink type of the id: for 0x62 at 16000 the speaker's microphones
  // decide, and three of them give 450. At 48000 the count is irrelevant.
  if (((rate == 32000 || rate == 16000) && GetMicrophoneCount(cfg) > 2) || rate == 48000) {
    return 450;
  }
  if (boost_handset_swb_clock_ && downlink_device == "speaker-earpiece" && rate == 32000) {
    return 450;
  }
  return 300;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia
