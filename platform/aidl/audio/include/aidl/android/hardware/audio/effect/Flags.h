/*
 * Groups four small enums and seven booleans that describe an effect into one comparable value,
 * and turns that value into text. Each enum has its own free toString overload. Flags::toString
 * joins all the fields into one line through the shared ToString helper, and the stream operator
 * prints that same line. A default-made Flags is an INSERT at position ANY with every other mode
 * NONE and every boolean false.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>

namespace aidl::android::hardware::audio::effect {

// Where an effect sits in the chain and what it handles itself.
struct Flags {
  enum class Type : int8_t { INSERT = 0, AUXILIARY = 1, REPLACE = 2, PRE_PROC = 3, POST_PROC = 4 };
  enum class Insert : int8_t { ANY = 0, FIRST = 1, LAST = 2, EXCLUSIVE = 3 };
  enum class Volume : int8_t { NONE = 0, CTRL = 1, IND = 2, MONITOR = 3 };
  enum class HardwareAccelerator : int8_t { NONE = 0, SIMPLE = 1, TUNNEL = 2 };

  Type type = Type::INSERT;
  Insert insert = Insert::ANY;
  Volume volume = Volume::NONE;
  HardwareAccelerator hwAcceleratorMode = HardwareAccelerator::NONE;
  bool offloadIndication = false;
  bool deviceIndication = false;
  bool audioModeIndication = false;
  bool audioSourceIndication = false;
  bool bypass = false;
  bool sinkMetadataIndication = false;
  bool sourceMetadataIndication = false;

  bool operator==(const Flags&) const = default;
  // Compares field by field in declaration order, so type decides first and
  // sourceMetadataIndication last. Moving a field changes how Flags values sort.
  auto operator<=>(const Flags&) const = default;
  std::string toString() const;
};

inline std::string toString(Flags::Type v) {
  static constexpr const char* kNames[] = {"INSERT", "AUXILIARY", "REPLACE", "PRE_PROC",
                                           "POST_PROC"};
  // A negative value sign-extends to a huge size_t, so the single upper-bound test also rejects
  // it: -1 prints as "-1" and 5 as "5", while 1 prints as "AUXILIARY".
  auto i = static_cast<size_t>(v);
  return i < 5 ? kNames[i] : std::to_string(static_cast<int>(v));
}
inline std::string toString(Flags::Insert v) {
  static constexpr const char* kNames[] = {"ANY", "FIRST", "LAST", "EXCLUSIVE"};
  auto i = static_cast<size_t>(v);
  return i < 4 ? kNames[i] : std::to_string(static_cast<int>(v));
}
inline std::string toString(Flags::Volume v) {
  static constexpr const char* kNames[] = {"NONE", "CTRL", "IND", "MONITOR"};
  auto i = static_cast<size_t>(v);
  return i < 4 ? kNames[i] : std::to_string(static_cast<int>(v));
}
inline std::string toString(Flags::HardwareAccelerator v) {
  // The names are indexed by enum value and the bound below is written by hand, so a new
  // enumerator needs both a name here and a larger bound.
  static constexpr const char* kNames[] = {"NONE", "SIMPLE", "TUNNEL"};
  auto i = static_cast<size_t>(v);
  return i < 3 ? kNames[i] : std::to_string(static_cast<int>(v));
}

// Inside this member the name toString hides the free overloads, so the fields go through ToString
// instead.
inline std::string Flags::toString() const {
  using ::aidl::audio_internal::ToString;
  return std::string("Flags{") + "type: " + ToString(type) + ", insert: " + ToString(insert) +
         ", volume: " + ToString(volume) + ", hwAcceleratorMode: " + ToString(hwAcceleratorMode) +
         ", offloadIndication: " + ToString(offloadIndication) +
         ", deviceIndication: " + ToString(deviceIndication) +
         ", audioModeIndication: " + ToString(audioModeIndication) +
         ", audioSourceIndication: " + ToString(audioSourceIndication) +
         ", bypass: " + ToString(bypass) +
         ", sinkMetadataIndication: " + ToString(sinkMetadataIndication) +
         ", sourceMetadataIndication: " + ToString(sourceMetadataIndication) + "}";
}

inline std::ostream& operator<<(std::ostream& os, const Flags& value) {
  return os << value.toString();
}

}  // namespace aidl::android::hardware::audio::effect
