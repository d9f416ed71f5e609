/*
 * Describes an effect to its clients: who it is, how it behaves and which parameter limits it has.
 * A Descriptor joins a Common block, which nests the Identity and the Flags, with a Capability
 * that wraps a Range. The well-known effect type UUIDs sit here as shared constants, ready to be
 * compared with Identity::type. Comparison and text output both walk the nested structs from the
 * outside in, so a field added to one of them needs its own entry in that struct's toString.
 */
#pragma once

#include <aidl/android/hardware/audio/effect/Flags.h>
#include <aidl/android/hardware/audio/effect/Range.h>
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

// What an effect instance is: its identity, its flags and the limits of its
// type-specific parameters.
struct Descriptor {
  static inline const char* descriptor = "android.hardware.audio.effect.Descriptor";

  using AudioUuid = ::aidl::android::media::audio::common::AudioUuid;
  // Effect type identifiers (the framework's effect-type UUIDs).
  static inline const AudioUuid EFFECT_TYPE_UUID_AEC{
      0x7b491460, 0x8d4d, 0x11e0, 0xbd61, {0x00, 0x02, 0xa5, 0xd5, 0xc5, 0x1b}};
  static inline const AudioUuid EFFECT_TYPE_UUID_BASS_BOOST{
      0x0634f220, 0xddd4, 0x11db, 0xa0fc, {0x00, 0x02, 0xa5, 0xd5, 0xc5, 0x1b}};
  static inline const AudioUuid EFFECT_TYPE_UUID_DYNAMICS_PROCESSING{
      0x7261676f, 0x6d75, 0x7369, 0x6364, {0x28, 0xe2, 0x41, 0x2d, 0x3a, 0x8f}};
  static inline const AudioUuid EFFECT_TYPE_UUID_EQUALIZER{
      0x0bed4300, 0xddd6, 0x11db, 0x8f34, {0x00, 0x02, 0xa5, 0xd5, 0xc5, 0x1b}};
  static inline const AudioUuid EFFECT_TYPE_UUID_NS{
      0x58b4b260, 0x8e06, 0x11e0, 0xaa8e, {0x00, 0x02, 0xa5, 0xd5, 0xc5, 0x1b}};
  // 0xccd4cf09 is above the int32_t maximum, and brace initialisation rejects such a narrowing
  // constant. The cast keeps the same 32 bits, which read as -858468599.
  static inline const AudioUuid EFFECT_TYPE_UUID_SPATIALIZER{
      static_cast<int32_t>(0xccd4cf09), static_cast<int32_t>(0xa79d), 0x46c2,
      static_cast<int32_t>(0x9aae), {0x06, 0xa1, 0x69, 0x8d, 0x6c, 0x8f}};
  static inline const AudioUuid EFFECT_TYPE_UUID_VIRTUALIZER{
      0x37cc2c00, 0xdddd, 0x11db, 0x8577, {0x00, 0x02, 0xa5, 0xd5, 0xc5, 0x1b}};
  // The first field needs the cast for the same reason as in the spatializer's UUID; 0xe46b26a0 is
  // stored as -462739808.
  static inline const AudioUuid EFFECT_TYPE_UUID_VISUALIZER{
      static_cast<int32_t>(0xe46b26a0), 0xdddd, 0x11db, 0x8afd,
      {0x00, 0x02, 0xa5, 0xd5, 0xc5, 0x1b}};

  // The effect type, the implementation and, for an offloadable effect, the
  // proxy that stands in for it.
  struct Identity {
    static inline const char* descriptor = "android.hardware.audio.effect.Descriptor.Identity";
    ::aidl::android::media::audio::common::AudioUuid type;
    ::aidl::android::media::audio::common::AudioUuid uuid;
    // Empty when the effect has no proxy. An empty optional sorts before a filled one, so of two
    // identities with equal type and uuid the one without a proxy comes first.
    std::optional<::aidl::android::media::audio::common::AudioUuid> proxy;

    bool operator==(const Identity&) const = default;
    // Compares type, then uuid, then proxy, which places implementations of the same effect type
    // next to each other in a sorted container.
    auto operator<=>(const Identity&) const = default;

    std::string toString() const {
      return std::string("Identity{") + "type: " + ::aidl::audio_internal::ToString(type) +
             ", uuid: " + ::aidl::audio_internal::ToString(uuid) +
             ", proxy: " + ::aidl::audio_internal::ToString(proxy) + "}";
    }
  };

  // The part of the description that has the same shape for all effect types; limits that depend
  // on the type are kept in Capability.
  struct Common {
    static inline const char* descriptor = "android.hardware.audio.effect.Descriptor.Common";
    Identity id;
    Flags flags;
    int32_t cpuLoad = 0;
    int32_t memoryUsage = 0;
    std::string name;
    std::string implementor;

    bool operator==(const Common&) const = default;
    // id leads the comparison, so the flags, the load figures and the names matter just between
    // entries with equal identities.
    auto operator<=>(const Common&) const = default;

    std::string toString() const {
      return std::string("Common{") + "id: " + ::aidl::audio_internal::ToString(id) +
             ", flags: " + flags.toString() + ", cpuLoad: " + ::aidl::audio_internal::ToString(cpuLoad) +
             ", memoryUsage: " + ::aidl::audio_internal::ToString(memoryUsage) +
             ", name: " + ::aidl::audio_internal::ToString(name) +
             ", implementor: " + ::aidl::audio_internal::ToString(implementor) + "}";
    }
  };

  struct Capability {
    // Carries the limits for type-specific parameters. For dynamics processing, a list of
    // Range::DynamicsProcessingRange is what DynamicsProcessingRanges::isParamInRange checks a
    // parameter against.
    Range range;
    bool operator==(const Capability&) const = default;
    auto operator<=>(const Capability&) const = default;
    std::string toString() const { return "Capability{range: " + range.toString() + "}"; }
  };

  Common common;
  Capability capability;

  bool operator==(const Descriptor&) const = default;
  auto operator<=>(const Descriptor&) const = default;

  // capability is printed by calling its own toString, since Capability has no stream operator
  // here, unlike Identity, Common and Descriptor.
  std::string toString() const {
    return std::string("Descriptor{") + "common: " + ::aidl::audio_internal::ToString(common) +
           ", capability: " + capability.toString() + "}";
  }
};

// Defined at namespace scope rather than inside Descriptor, where argument-dependent lookup still
// finds it, because a nested class is associated with the namespace around its outer class.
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
