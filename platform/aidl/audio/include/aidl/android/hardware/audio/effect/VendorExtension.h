/*
 * Wraps raw bytes in a type of their own, which the effect unions list as their first alternative,
 * under tag 0.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace aidl::android::hardware::audio::effect {

// An opaque vendor payload.
struct VendorExtension {
  std::vector<uint8_t> extension;
  bool operator==(const VendorExtension&) const = default;
  // Compares byte by byte as unsigned values, and a prefix sorts first: {1} before {1, 0} before
  // {2}.
  auto operator<=>(const VendorExtension&) const = default;
  std::string toString() const {
    return "VendorExtension{extension: " + ::aidl::audio_internal::ToString(extension) + "}";
  }
};

}  // namespace aidl::android::hardware::audio::effect
