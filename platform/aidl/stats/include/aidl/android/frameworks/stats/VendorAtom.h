/*
 * Groups the values of one atom with its id and domain name, and gives it equality and a text
 * form.
 */
#pragma once

#include <aidl/android/frameworks/stats/VendorAtomValue.h>
#include <aidl/audio_internal/to_string.h>

#include <cstdint>
#include <string>
#include <vector>

namespace aidl::android::frameworks::stats {

// A vendor-defined statsd atom: its id and its values in field order.
struct VendorAtom {
  static inline const char* descriptor = "android.frameworks.stats.VendorAtom";
  std::string reverseDomainName;
  int32_t atomId = 0;
  std::vector<VendorAtomValue> values;

  // Compares the values element by element, so the same values in another order are unequal.
  bool operator==(const VendorAtom&) const = default;

  std::string toString() const {
    // The explicit std::string is needed because two string literals cannot be joined with +.
    return std::string("VendorAtom{") + "reverseDomainName: " + reverseDomainName +
           ", atomId: " + ::aidl::audio_internal::ToString(atomId) +
           ", values: " + ::aidl::audio_internal::ToString(values) + "}";
  }
};

}  // namespace aidl::android::frameworks::stats
