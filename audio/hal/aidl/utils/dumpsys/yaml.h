#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::dumpsys {

// A YAML text value, inserted as is.
struct Yaml {
  std::string text;
};

class YamlMapping;
class YamlSequence;

namespace internal {

// Value texts: numbers in decimal (floating point with six decimals), bool as
// "true"/"false", text unchanged, nested mappings and sequences rendered.
std::string ToValueString(const std::string& value);
std::string ToValueString(std::string_view value);
std::string ToValueString(const char* value);
template <size_t N>
std::string ToValueString(const char (&value)[N]) {
  return ToValueString(std::string_view(value));
}
std::string ToValueString(int value);
std::string ToValueString(long value);
std::string ToValueString(long long value);
std::string ToValueString(unsigned int value);
std::string ToValueString(unsigned long value);
std::string ToValueString(unsigned long long value);
std::string ToValueString(bool value);
std::string ToValueString(float value);
std::string ToValueString(double value);
std::string ToValueString(const Yaml& value);
std::string ToValueString(const YamlMapping& value);
std::string ToValueString(const YamlSequence& value);

// Drops one trailing newline.
std::string TrimOneNewline(std::string text);

// Texts of strings are scalars, which the renderers quote where YAML needs
// it; numbers and bools are plain scalars; Yaml, mappings and sequences are
// YAML nodes, inserted as they stand.
template <typename T>
constexpr bool IsNode(const T&) {
  return false;
}
constexpr bool IsNode(const Yaml&) { return true; }
constexpr bool IsNode(const YamlMapping&) { return true; }
constexpr bool IsNode(const YamlSequence&) { return true; }

// One value as the renderers keep it.
struct Value {
  std::string text;
  bool node = false;
};

}  // namespace internal

// A text kept as YAML's literal block ("|"), line breaks and all.
Yaml LiteralBlock(std::string_view text);

// Ordered key/value entries; insertion order is output order.
class YamlMapping {
 public:
  // False (nothing added) when the value's text is empty.
  template <typename T>
  bool Put(const std::string& key, const T& value) {
    std::string text = internal::TrimOneNewline(internal::ToValueString(value));
    if (text.empty()) return false;
    entries_.emplace_back(key, internal::Value{std::move(text), internal::IsNode(value)});
    return true;
  }
  // Block style (one entry per line, nested values indented by two) or,
  // with `flow`, "{key: value, ...}" on one line. Always valid YAML as long
  // as the Yaml values put in are.
  std::string ToString(bool flow = false) const;
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<std::pair<std::string, internal::Value>> entries_;
};

// Ordered values.
class YamlSequence {
 public:
  template <typename T>
  bool Put(const T& value) {
    std::string text = internal::TrimOneNewline(internal::ToValueString(value));
    if (text.empty()) return false;
    entries_.push_back(internal::Value{std::move(text), internal::IsNode(value)});
    return true;
  }
  // Block style ("- value" per line) or, with `flow`, "[a, b]".
  std::string ToString(bool flow = false) const;
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<internal::Value> entries_;
};

// Writes a YAML text as a block of dump lines between START and END markers.
class YamlScope {
 public:
  static void Dump(const DumpsysInfo& info, const std::string& name, const Yaml& text);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::dumpsys

namespace vendor::zorbel::quenlith::audio::hal::utils {
using dumpsys::LiteralBlock;
using dumpsys::Yaml;
using dumpsys::YamlMapping;
using dumpsys::YamlScope;
using dumpsys::YamlSequence;
}  // namespace vendor::zorbel::quenlith::audio::hal::utils
