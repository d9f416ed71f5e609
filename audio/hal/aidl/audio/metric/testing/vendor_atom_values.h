/*
 * Turns vendor atoms into short strings, so that a test can compare a whole atom, value types
 * included, with one literal. AtomTexts calls AtomText for each atom, which joins the ValueText of
 * each value in order.
 */
#pragma once

#include <string>
#include <vector>

#include "audio/hal/aidl/audio/metric/atom/vendor_atom.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric::testing {

// Compact text of a vendor atom's values for table tests: ints as "5",
// bools as "b1", floats as "f1.5", lists as "[..]". Example:
// "105019: 2 0 1 0".
inline std::string ValueText(const VendorAtomValue& value) {
  auto floats = [](float f) {
    std::string s = std::to_string(f);
    // std::to_string prints six decimals: "0.500000" becomes "0.5", and "100.000000" becomes
    // "100." and then "100". The point stops the trimming, so zeros of the whole part stay.
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  };
  switch (value.getTag()) {
    case VendorAtomValue::intValue:
      return std::to_string(value.get<VendorAtomValue::intValue>());
    case VendorAtomValue::boolValue:
      return value.get<VendorAtomValue::boolValue>() ? "b1" : "b0";
    case VendorAtomValue::floatValue:
      return "f" + floats(value.get<VendorAtomValue::floatValue>());
    case VendorAtomValue::repeatedIntValue: {
      std::string s = "[";
      for (int32_t v : value.get<VendorAtomValue::repeatedIntValue>()) {
        // A size above 1 means that an element already follows the bracket, so a space is due.
        s += (s.size() > 1 ? " " : "") + std::to_string(v);
      }
      return s + "]";
    }
    case VendorAtomValue::repeatedFloatValue: {
      std::string s = "[";
      for (float v : value.get<VendorAtomValue::repeatedFloatValue>()) {
        s += (s.size() > 1 ? " f" : "f") + floats(v);
      }
      return s + "]";
    }
    default:
      // Other value kinds give "?" and so fail a comparison instead of passing unnoticed.
      return "?";
  }
}

inline std::string AtomText(const VendorAtom& atom) {
  std::string s = std::to_string(atom.atomId) + ":";
  for (const auto& value : atom.values) s += " " + ValueText(value);
  return s;
}

inline std::vector<std::string> AtomTexts(const std::vector<VendorAtom>& atoms) {
  std::vector<std::string> texts;
  for (const auto& atom : atoms) texts.push_back(AtomText(atom));
  return texts;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric::testing
