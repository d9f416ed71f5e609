/*
 * Defines the tagged union that carries a single atom field: an integer, float, string, bool, a
 * repeated form of some of these, or bytes. The tag enum, the type list given to Union and the
 * name table run in the same order, and a change to one has to be made in the others.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <aidl/audio_internal/union.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace aidl::android::frameworks::stats {

// Values run from 0 to 9 without gaps, in step with the types passed to Union: stringValue = 3
// lines up with std::string, the fourth type.
enum class VendorAtomValueTag : int32_t {
  intValue = 0,
  longValue = 1,
  floatValue = 2,
  stringValue = 3,
  boolValue = 4,
  repeatedIntValue = 5,
  repeatedLongValue = 6,
  repeatedFloatValue = 7,
  repeatedStringValue = 8,
  byteArrayValue = 9,
};

// One value of a vendor atom.
class VendorAtomValue
    : public ::aidl::audio_internal::Union<VendorAtomValue, VendorAtomValueTag, int32_t, int64_t,
                                           float, std::string, bool, std::vector<int32_t>,
                                           std::vector<int64_t>, std::vector<float>,
                                           std::vector<std::string>, std::vector<uint8_t>> {
 public:
  static inline const char* descriptor = "android.frameworks.stats.VendorAtomValue";
  // These aliases let callers write VendorAtomValue::intValue instead of naming the separate tag
  // enum.
  static constexpr VendorAtomValueTag intValue = VendorAtomValueTag::intValue;
  static constexpr VendorAtomValueTag longValue = VendorAtomValueTag::longValue;
  static constexpr VendorAtomValueTag floatValue = VendorAtomValueTag::floatValue;
  static constexpr VendorAtomValueTag stringValue = VendorAtomValueTag::stringValue;
  static constexpr VendorAtomValueTag boolValue = VendorAtomValueTag::boolValue;
  static constexpr VendorAtomValueTag repeatedIntValue = VendorAtomValueTag::repeatedIntValue;
  static constexpr VendorAtomValueTag repeatedLongValue = VendorAtomValueTag::repeatedLongValue;
  static constexpr VendorAtomValueTag repeatedFloatValue = VendorAtomValueTag::repeatedFloatValue;
  static constexpr VendorAtomValueTag repeatedStringValue =
      VendorAtomValueTag::repeatedStringValue;
  static constexpr VendorAtomValueTag byteArrayValue = VendorAtomValueTag::byteArrayValue;

  static constexpr const char* kUnionName = "VendorAtomValue";
  // Ordered by tag value, so entry 5 is "repeatedIntValue". The size of 10 must grow with the
  // enum; a missing name would leave a null pointer at the end.
  static constexpr std::array<const char*, 10> kTagNames = {
      "intValue",           "longValue",         "floatValue",         "stringValue",
      "boolValue",          "repeatedIntValue",  "repeatedLongValue",  "repeatedFloatValue",
      "repeatedStringValue", "byteArrayValue"};
};

}  // namespace aidl::android::frameworks::stats
