// Turns the text description of a USB sound card into a DeviceCapability, one line at a time. Two
// pieces of state steer the loop: whether the wanted playback or capture section is open, and the
// last entry of the list, which takes the values of the lines below its interface heading. Numbers
// go through ParseNumber, which leaves its output alone on failure, so a malformed number does not
// overwrite the field it was meant for. The card, device and bus numbers come from the caller and
// are copied into the result as given.
#define LOG_TAG "AHal::Usb::ConfigurationParser"

#include "audio/hal/aidl/audio/device/usb/configuration_parser.h"

#include <android-base/logging.h>
#include <android-base/strings.h>

#include <algorithm>
#include <array>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb {
namespace {

bool IsSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// The result points into the caller's text and must not outlive it.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Splits at any of `separators`, dropping empty parts.
std::vector<std::string_view> SplitDropEmpty(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Runs one step past the end so that the last part is stored too. Splitting "44100, 48000" at
  // commas and spaces, the comma at 5 stores "44100", the space at 6 finds an empty part and
  // stores nothing, and the end at 12 stores "48000".
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      if (i > start) parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kAccessories = {{
    {"18d1:9480", "accessory-sandrel"},
    {"18d1:5033", "accessory-merrit"},
    {"18d1:5034", "accessory-merrit-sprint"},
    {"18d1:5035", "accessory-merrit-sprint-2"},
    {"18d1:5038", "accessory-vintoq"},
}};
constexpr std::string_view kVintoqSecondId = "18d1:5039";

}  // namespace

// Writes `value` only on success. White space after the digits makes the text invalid, so callers
// trim or split first.
bool ConfigurationParser::ParseNumber(std::string_view text, int32_t& value) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The sign comes before the prefix, so "-0x10" is -16. A bare "0x" is too short for this branch
  // and then fails on the x, which is no decimal digit.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  int64_t result = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    result = result * base + digit;
    // Lets the magnitude reach 2147483648, one past the maximum, since -2147483648 is valid; the
    // range check after the loop turns down the positive one. Testing after each digit also keeps
    // the 64-bit result from overflowing on a long run of digits.
    if (result > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
  }
  if (negative) result = -result;
  if (result > std::numeric_limits<int32_t>::max() ||
      result < std::numeric_limits<int32_t>::min()) {
    return false;
  }
  value = static_cast<int32_t>(result);
  return true;
}

// The comparison is on exact text, so the hexadecimal letters must be lower case.
std::optional<std::string> ConfigurationParser::AccessoryName(std::string_view usb_id) {
  if (usb_id == kVintoqSecondId) return "accessory-vintoq";
  for (const auto& [id, name] : kAccessories) {
    if (id == usb_id) return std::string(name);
  }
  return std::nullopt;
}

bool ConfigurationParser::ParseBusIdDeviceId(std::string_view text, int& bus_id, int& device_id) {
  const std::vector<std::string_view> parts = SplitDropEmpty(text, "/");
  int32_t bus = 0, device = 0;
  // Leading zeros do not mean octal: "001/012" gives bus 1 and device 12.
  if (parts.size() < 2 || !ParseNumber(Trim(parts[0]), bus) ||
      !ParseNumber(Trim(parts[1]), device)) {
    LOG(WARNING) << "ParseBusIdDeviceId: bus id and device id is in the wrong format: " << text;
    return false;
  }
  // Assigned only after both numbers parsed, so a failure leaves the caller's pair untouched.
  bus_id = bus;
  device_id = device;
  return true;
}

std::optional<DeviceCapability> ConfigurationParser::ParseCapability(
    std::string_view text, bool playback, int card, int device, const std::string& usb_id,
    int bus_id, int device_id) {
  LOG(INFO) << "ParseCapabilityString: " << (playback ? "for playback" : "for capture");
  std::vector<PcmCapability> caps;
  bool parsing = false;
  for (std::string_view raw : android::base::Split(std::string(text), "\n")) {
    const std::string_view line = Trim(raw);
    auto value_after = [&line](std::string_view prefix) -> std::optional<std::string_view> {
      // A line shorter than the prefix just compares unequal. A match may return an empty view,
      // which still counts as found; that is how a bare "Playback:" is recognized.
      if (line.substr(0, prefix.size()) != prefix) return std::nullopt;
      return Trim(line.substr(prefix.size()));
    };
    // Headings are tested before the `parsing` check, so the wanted section can open after the
    // other one, and closes again when the other follows.
    if (value_after("Playback:") || value_after("Capture:")) {
      const bool is_playback = value_after("Playback:").has_value();
      parsing = is_playback == playback;
      if (parsing) {
        LOG(INFO) << "ParseCapabilityString: start parsing for "
                  << (playback ? "playback" : "capture");
      }
      continue;
    }
    if (!parsing) continue;
    if (auto value = value_after("Interface ")) {
      // Added before the number is parsed, so that even after a bad number the lines below go to a
      // new entry and do not overwrite the previous interface.
      caps.emplace_back();
      int32_t n = 0;
      if (!ParseNumber(*value, n)) {
        LOG(WARNING) << "ParseInterface: cannot parse interface: " << *value;
      } else {
        caps.back().interface = n;
        LOG(INFO) << "ParseInterface: interface " << n;
      }
      continue;
    }
    // Lines before the section's first interface have nothing to update.
    if (caps.empty()) continue;
    PcmCapability& cap = caps.back();
    if (auto value = value_after("Altset ")) {
      int32_t n = 0;
      if (!ParseNumber(*value, n)) {
        LOG(WARNING) << "ParseAltset: cannot parse altset: " << *value;
      } else {
        cap.altset = n;
        LOG(INFO) << "ParseAltset: altset: " << n;
      }
    } else if (auto value = value_after("Format: ")) {
      const std::string_view format = *value;
      const bool big_endian = format.size() >= 3 && format.substr(format.size() - 3) == "_BE";
      std::optional<Format> parsed;
      // The type comes from the start of the name alone: "S24_LE" and "S24_3LE" both give
      // INT_24_BIT.
      if (format.starts_with("FLOAT")) {
        parsed = Format{PcmType::FLOAT_32_BIT, big_endian, false};
      } else if (format.starts_with("S32")) {
        parsed = Format{PcmType::INT_32_BIT, big_endian, false};
      } else if (format.starts_with("S24")) {
        parsed = Format{PcmType::INT_24_BIT, big_endian, false};
      } else if (format.starts_with("S16")) {
        parsed = Format{PcmType::INT_16_BIT, big_endian, false};
      } else if (format == "SPECIAL DSD_U32_BE") {
        parsed = Format{PcmType::DEFAULT, big_endian, true};
      }
      if (!parsed) {
        LOG(WARNING) << "ParseFormat: cannot recognize format: " << format;
      } else {
        cap.format = *parsed;
      }
      LOG(INFO) << "ParseFormat: Format: " << cap.format.ToString();
    } else if (auto value = value_after("Channels: ")) {
      int32_t n = 0;
      if (!ParseNumber(*value, n)) {
        LOG(WARNING) << "ParseChannel: cannot parse channel: " << *value;
      } else {
        cap.channel_count = n;
        LOG(INFO) << "ParseChannel: Channel: " << n;
      }
    } else if (auto value = value_after("Rates: ")) {
      for (std::string_view part : SplitDropEmpty(*value, ", \t")) {
        int32_t rate = 0;
        if (!ParseNumber(part, rate)) {
          LOG(WARNING) << "ParseSampleRates: cannot parse sample rate: " << part;
          continue;
        }
        cap.sample_rates.push_back(rate);
      }
      // Keeps the rates ascending. A second line of rates for the same interface adds to the
      // first, and repeated rates stay.
      std::sort(cap.sample_rates.begin(), cap.sample_rates.end());
      std::ostringstream rates;
      for (int32_t rate : cap.sample_rates) rates << rate << " ";
      LOG(INFO) << "ParseSampleRates: Sample Rate: " << rates.str();
    } else if (auto value = value_after("Data packet interval: ")) {
      const std::vector<std::string_view> parts = SplitDropEmpty(*value, " \t");
      int32_t n = 0;
      if (parts.size() != 2) {
        LOG(WARNING) << "ParseInterval: interval is in the wrong format: " << *value;
      } else if (!ParseNumber(parts[0], n)) {
        LOG(WARNING) << "ParseInterval: cannot parse interval: " << parts[0];
      } else {
        cap.interval = n;
        LOG(INFO) << "ParseInterval: Interval: " << n;
      }
    } else if (auto value = value_after("Endpoint:")) {
      const std::vector<std::string_view> parts = SplitDropEmpty(*value, " \t");
      int32_t n = 0;
      if (parts.size() < 2) {
        LOG(WARNING) << "ParseEndpoint: endpoint is in the wrong format: " << *value;
      } else if (!ParseNumber(parts[0], n)) {
        LOG(WARNING) << "ParseEndpoint: cannot parse end point: " << parts[0];
      } else {
        // The hexadecimal form carries the direction bit; keep the number.
        if (parts[0].find('x') != std::string_view::npos) n &= 0xf;
        // For example, "0x81" is stored as 1, while a decimal "3" is stored unchanged.
        cap.endpoint = n;
        // The mode is the last word, however many stand before it: in "0x01 (1 OUT) (ASYNC)" it is
        // the fourth part.
        const std::string_view mode = parts.back();
        cap.mode = mode == "(SYNC)"       ? Mode::kSync
                   : mode == "(ASYNC)"    ? Mode::kAsync
                   : mode == "(ADAPTIVE)" ? Mode::kAdaptive
                                          : Mode::kUnknown;
        LOG(INFO) << "ParseEndpoint: endpoint: " << n;
      }
    }
  }
  // An entry counts even if some of its lines failed to parse, so the result can hold interfaces
  // with fields that were not set from the text.
  if (caps.empty()) {
    LOG(WARNING) << "ParseCapabilityString: no valid pcm capabilities: ";
    return std::nullopt;
  }
  DeviceCapability capability;
  capability.card = card;
  capability.pcm_device = device;
  capability.is_playback = playback;
  capability.usb_id = usb_id;
  capability.accessory_name = AccessoryName(usb_id);
  capability.bus_id = bus_id;
  capability.device_id = device_id;
  capability.pcm_capabilities = std::move(caps);
  LOG(INFO) << "ParseCapabilityString: parsed capability: " << capability.ToString();
  return capability;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb
