#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// Text form of AIDL values, as the types' toString() print their fields:
// numbers in decimal, flags as true/false, texts as they are, lists as
// "[a, b]", absent optionals and null interfaces as "nullptr", enums by name.
namespace aidl::audio_internal {

template <typename T>
std::string ToString(const T& value);

template <typename T>
std::string ToString(const std::vector<T>& values) {
  std::string s = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) s += ", ";
    s += ToString(values[i]);
  }
  return s + "]";
}

template <typename T>
std::string ToString(const std::optional<T>& value) {
  return value.has_value() ? ToString(*value) : "nullptr";
}

template <typename T>
std::string ToString(const std::shared_ptr<T>& value) {
  if (value == nullptr) return "nullptr";
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%p", static_cast<const void*>(value.get()));
  return buf;
}

template <typename T>
std::string ToString(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (std::is_enum_v<T>) {
    return toString(value);  // found by argument-dependent lookup
  } else if constexpr (std::is_arithmetic_v<T>) {
    if constexpr (sizeof(T) == 1) {
      return std::to_string(static_cast<int>(value));
    } else {
      return std::to_string(value);
    }
  } else {
    return value.toString();
  }
}

}  // namespace aidl::audio_internal
