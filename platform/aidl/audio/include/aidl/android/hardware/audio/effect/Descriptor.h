#pragma once

#include <aidl/android/media/audio/common/AudioUuid.h>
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

namespace aidl::android::hardware::audio::effect {

// What an effect instance is: its identity and the facts common to every
// effect type. The type-specific capability is not modelled.
struct Descriptor {
  static inline const char* descriptor = "android.hardware.audio.effect.Descriptor";

  // The effect type, the implementation and, for an offloadable effect, the
  // proxy that stands in for it.
  struct Identity {
    static inline const char* descriptor = "android.hardware.audio.effect.Descriptor.Identity";
    ::aidl::android::media::audio::common::AudioUuid type;
    ::aidl::android::media::audio::common::AudioUuid uuid;
    std::optional<::aidl::android::media::audio::common::AudioUuid> proxy;

    bool operator==(const Identity&) const = default;
    auto operator<=>(const Identity&) const = default;

    std::string toString() const {
      return std::string("Identity{") + "type: " + ::aidl::audio_internal::ToString(type) +
             ", uuid: " + ::aidl::audio_internal::ToString(uuid) +
             ", proxy: " + ::aidl::audio_internal::ToString(proxy) + "}";
    }
  };

  struct Common {
    static inline const char* descriptor = "android.hardware.audio.effect.Descriptor.Common";
    Identity id;
    int32_t cpuLoad = 0;
    int32_t memoryUsage = 0;
    std::string name;
    std::string implementor;

    bool operator==(const Common&) const = default;
    auto operator<=>(const Common&) const = default;

    std::string toString() const {
      return std::string("Common{") + "id: " + ::aidl::audio_internal::ToString(id) +
             ", cpuLoad: " + ::aidl::audio_internal::ToString(cpuLoad) +
             ", memoryUsage: " + ::aidl::audio_internal::ToString(memoryUsage) +
             ", name: " + ::aidl::audio_internal::ToString(name) +
             ", implementor: " + ::aidl::audio_internal::ToString(implementor) + "}";
    }
  };

  Common common;

  bool operator==(const Descriptor&) const = default;
  auto operator<=>(const Descriptor&) const = default;

  std::string toString() const {
    return std::string("Descriptor{") + "common: " + ::aidl::audio_internal::ToString(common) +
           "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const Descriptor::Identity& value) {
  return os << value.toString();
}
inline std::ostream& operator<<(std::ostream& os, const Descriptor::Common& value) {
  return os << value.toString();
}
inline std::ostream& operator<<(std::ostream& os, const Descriptor& value) {
  return os << value.toString();
}

}  // namespace aidl::android::hardware::audio::effect
