// Turns configuration text into integers and moves integers between callers and a list of mixer
// controls. Reading stops at the first control that answers, while writing goes through the whole
// list unless a write fails. VolumeConfig() builds on ParseConfigInteger() and maps its outcomes
// to plain ints.
#define LOG_TAG "AHal::BatteryMitigation::AmplifierThrottle"

#include "audio/hal/aidl/audio/adaptedfeatures/amplifier_throttle.h"

#include <android-base/logging.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

std::optional<int32_t> ParseConfigInteger(const std::string& text) {
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  const char* begin = text.c_str() + start;
  const bool negative = *begin == '-';
  const char* digits = begin + ((negative || *begin == '+') ? 1 : 0);
  // Base 10 unless "0x" follows the sign, so leading zeros don't mean octal: "010" is 10 and
  // "-0x10" is -16.
  int base = 10;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) base = 16;
  if (*digits == '\0' || std::isspace(static_cast<unsigned char>(*digits))) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  // strtoll stops at the first character it can't use, so "12ms", "12 " and a bare "0x" leave end
  // short of the terminator and are refused.
  const long long value = std::strtoll(begin, &end, base);
  if (errno != 0 || end == begin || *end != '\0' ||
      value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

int MixerAmplifierThrottle::ReadFirstInteger(std::initializer_list<const char*> controls,
                                             int fallback, const char* operation) {
  if (mixer_ == nullptr) {
    LOG(ERROR) << operation << ": invalid mixer";
    return fallback;
  }
  for (const char* control : controls) {
    if (auto value = mixer_->GetIntegerValue(control)) return *value;
  }
  return fallback;
}

bool MixerAmplifierThrottle::WriteIntegers(std::initializer_list<const char*> controls, int value,
                                           const char* operation) {
  if (mixer_ == nullptr) {
    LOG(ERROR) << operation << ": invalid mixer";
    return false;
  }
  for (const char* control : controls) {
    // Controls written before the failing one keep the new value; nothing is rolled back.
    if (!mixer_->SetIntegerValue(control, value)) {
      LOG(DEBUG) << operation << ": failed to set " << control << " to " << value;
      return false;
    }
  }
  return true;
}

int MixerAmplifierThrottle::VolumeConfig(const std::string& text, int fallback) {
  const auto value = ParseConfigInteger(text);
  if (!value.has_value()) return -1;
  return *value < 0 ? fallback : *value;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
