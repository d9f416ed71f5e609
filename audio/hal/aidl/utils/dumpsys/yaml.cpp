#include "audio/hal/aidl/utils/dumpsys/yaml.h"

#include <android-base/strings.h>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::dumpsys {
namespace internal {

std::string ToValueString(const std::string& value) { return value; }
std::string ToValueString(std::string_view value) { return std::string(value); }
std::string ToValueString(const char* value) { return value != nullptr ? value : ""; }
std::string ToValueString(int value) { return std::to_string(value); }
std::string ToValueString(long value) { return std::to_string(value); }
std::string ToValueString(long long value) { return std::to_string(value); }
std::string ToValueString(unsigned int value) { return std::to_string(value); }
std::string ToValueString(unsigned long value) { return std::to_string(value); }
std::string ToValueString(unsigned long long value) { return std::to_string(value); }
std::string ToValueString(bool value) { return value ? "true" : "false"; }
std::string ToValueString(float value) { return std::to_string(value); }
std::string ToValueString(double value) { return std::to_string(value); }
std::string ToValueString(const Yaml& value) { return value.text; }
std::string ToValueString(const YamlMapping& value) { return value.ToString(); }
std::string ToValueString(const YamlSequence& value) { return value.ToString(); }

std::string TrimOneNewline(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace internal

namespace {

bool MultiLine(const std::string& text) { return text.find('\n') != std::string::npos; }

// Each line of `text` after the first, indented by `indent`.
std::string IndentLines(const std::string& text, std::string_view indent) {
  std::string out;
  for (const auto& line : android::base::Split(text, "\n")) {
    out += indent;
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace

std::string YamlMapping::ToString(bool flow) const {
  if (entries_.empty()) return "{}\n";
  std::string out;
  if (flow) {
    out = "{";
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (i != 0) out += ", ";
      out += entries_[i].first + ": " + entries_[i].second;
    }
    return out + "}\n";
  }
  for (const auto& [key, value] : entries_) {
    if (MultiLine(value)) {
      out += key + ":\n" + IndentLines(value, "  ");
    } else {
      out += key + ": " + value + "\n";
    }
  }
  return out;
}

std::string YamlSequence::ToString(bool flow) const {
  if (entries_.empty()) return "[]\n";
  std::string out;
  if (flow) {
    out = "[";
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (i != 0) out += ", ";
      out += entries_[i];
    }
    return out + "]\n";
  }
  for (const auto& value : entries_) {
    if (MultiLine(value)) {
      size_t newline = value.find('\n');
      out += "- " + value.substr(0, newline) + "\n" + IndentLines(value.substr(newline + 1), "  ");
    } else {
      out += "- " + value + "\n";
    }
  }
  return out;
}

void YamlScope::Dump(const DumpsysInfo& info, const std::string& name, const Yaml& text) {
  Dumpsys(info, nullptr) << "=== YAML START (" << name << ") ===";
  std::string body = internal::TrimOneNewline(text.text);
  if (!body.empty()) {
    for (const auto& line : android::base::Split(body, "\n")) Dumpsys(info, nullptr) << line;
  }
  Dumpsys(info, nullptr) << "=== YAML END (" << name << ") ===";
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::dumpsys
