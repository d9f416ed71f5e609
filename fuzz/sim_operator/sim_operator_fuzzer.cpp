// The SIM operator property's text, as the vendor extension turns it into
// a carrier group. Checked against a model: text (up to a NUL byte, as a
// property value ends there) that strtoll reads whole as a number in the
// 32-bit range (hexadecimal after a leading "0x", else decimal) names that
// code, anything else code 0.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/hal/aidl/services/extension/carrier_group.h"

namespace {

using vendor::zorbel::quenlith::audio::hal::services::extension::CarrierGroup;
using vendor::zorbel::quenlith::audio::hal::services::extension::CarrierGroupOfOperatorText;

int32_t ModelCode(const std::string& text) {
  const char* start = text.c_str();
  errno = 0;
  char* end = nullptr;
  const int base = start[0] == '0' && (start[1] == 'x' || start[1] == 'X') ? 16 : 10;
  const long long value = std::strtoll(start, &end, base);
  if (errno != 0 || end == start || *end != '\0') return 0;
  if (value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int32_t group = CarrierGroupOfOperatorText(text);
  if (group < 0 || group > 3) std::abort();
  if (group != CarrierGroup(ModelCode(text))) std::abort();
  return 0;
}
