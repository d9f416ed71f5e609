/*
 * Holds two debug settings as a plain value with defaults, comparison and text output; a
 * default-constructed one has simulation off and a delay of zero.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace aidl::android::hardware::audio::core {

// Debug settings of a module.
struct ModuleDebug {
  static inline const char* descriptor = "android.hardware.audio.core.ModuleDebug";
  bool simulateDeviceConnections = false;
  int32_t streamTransientStateDelayMs = 0;

  bool operator==(const ModuleDebug&) const = default;
  // Compares simulateDeviceConnections first, and false orders before true. So {false, 100} sorts
  // before {true, 0}, although its delay is larger.
  auto operator<=>(const ModuleDebug&) const = default;

  std::string toString() const {
    return std::string("ModuleDebug{") + "simulateDeviceConnections: " + ::aidl::audio_internal::ToString(simulateDeviceConnections) +
           ", streamTransientStateDelayMs: " + ::aidl::audio_internal::ToString(streamTransientStateDelayMs) + "}";
  }
};

// Streams the same text as toString, so a field added there shows up here as well.
inline std::ostream& operator<<(std::ostream& os, const ModuleDebug& value) {
  return os << value.toString();
}

}  // namespace aidl::android::hardware::audio::core
