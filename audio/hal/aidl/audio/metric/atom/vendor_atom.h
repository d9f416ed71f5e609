#pragma once

#include <aidl/android/frameworks/stats/VendorAtom.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::audio::metric {

using ::aidl::android::frameworks::stats::VendorAtom;
using ::aidl::android::frameworks::stats::VendorAtomValue;

namespace internal {

inline VendorAtomValue ToVendorAtomValue(int32_t value) {
  return VendorAtomValue::make<VendorAtomValue::intValue>(value);
}
inline VendorAtomValue ToVendorAtomValue(bool value) {
  return VendorAtomValue::make<VendorAtomValue::boolValue>(value);
}
inline VendorAtomValue ToVendorAtomValue(float value) {
  return VendorAtomValue::make<VendorAtomValue::floatValue>(value);
}
inline VendorAtomValue ToVendorAtomValue(const std::vector<int32_t>& values) {
  return VendorAtomValue::make<VendorAtomValue::repeatedIntValue>(values);
}
inline VendorAtomValue ToVendorAtomValue(const std::vector<float>& values) {
  return VendorAtomValue::make<VendorAtomValue::repeatedFloatValue>(values);
}

}  // namespace internal

// A vendor atom with the given id and domain and one value per further
// argument, in argument order: int, bool, float, vector of int and vector
// of float become the value of that kind. No annotations.
template <typename... Values>
VendorAtom createVendorAtom(int atom_id, const char* reverse_domain, const Values&... values) {
  static_assert(((std::is_same_v<Values, int32_t> || std::is_same_v<Values, bool> ||
                  std::is_same_v<Values, float> || std::is_same_v<Values, std::vector<int32_t>> ||
                  std::is_same_v<Values, std::vector<float>>) && ...),
                "vendor atom values are int, bool, float or vectors of int or float");
  VendorAtom atom;
  atom.reverseDomainName = reverse_domain != nullptr ? reverse_domain : "";
  atom.atomId = atom_id;
  atom.values.reserve(sizeof...(Values));
  (atom.values.push_back(internal::ToVendorAtomValue(values)), ...);
  return atom;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric
