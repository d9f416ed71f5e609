/*
 * Declares the binder interface through which SCO and hands-free settings are sent to the module,
 * along with the two setting structs it exchanges. A caller fills in only the fields it wants to
 * change, passes the struct to the matching setter and gets a struct of the same type back through
 * the return pointer. The status object reports whether the call worked, separately from that
 * result. After the class come the text form of the SCO mode and the table of its values, both of
 * which have to follow the enum.
 */
#pragma once

#include <aidl/android/media/audio/common/Boolean.h>
#include <aidl/android/media/audio/common/Float.h>
#include <aidl/android/media/audio/common/Int.h>
#include <aidl/audio_internal/to_string.h>
#include <android/binder_auto_utils.h>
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

// SCO and hands-free configuration of the module.
class IBluetooth : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.audio.core.IBluetooth";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";

  // SCO link settings; fields left out are not changed.
  struct ScoConfig {
    static inline const char* descriptor = "android.hardware.audio.core.IBluetooth.ScoConfig";

    // Bandwidth of the SCO link.
    enum class Mode : int32_t {
      UNSPECIFIED = 0,
      SCO = 1,
      SCO_WB = 2,
      SCO_SWB = 3,
    };

    // Three states are possible: empty leaves the setting alone, while a filled value asks for
    // true or false. Testing only whether the optional is filled does not tell on from off.
    std::optional<::aidl::android::media::audio::common::Boolean> isEnabled;
    std::optional<::aidl::android::media::audio::common::Boolean> isNrecEnabled;
    // Unlike its neighbours this field cannot be empty, so UNSPECIFIED is what a caller sends when
    // it has not picked a mode.
    Mode mode = Mode::UNSPECIFIED;
    std::optional<std::string> debugName;

    bool operator==(const ScoConfig&) const = default;
    auto operator<=>(const ScoConfig&) const = default;

    std::string toString() const {
      return std::string("ScoConfig{") + "isEnabled: " + ::aidl::audio_internal::ToString(isEnabled) +
             ", isNrecEnabled: " + ::aidl::audio_internal::ToString(isNrecEnabled) +
             ", mode: " + ::aidl::audio_internal::ToString(mode) +
             ", debugName: " + ::aidl::audio_internal::ToString(debugName) + "}";
    }
  };

  // Hands-free profile settings; fields left out are not changed.
  struct HfpConfig {
    static inline const char* descriptor = "android.hardware.audio.core.IBluetooth.HfpConfig";

    // Ends of the range for volume. The struct itself stores whatever it is given and does not
    // clamp to them.
    static constexpr float VOLUME_MIN = 0.0f;
    static constexpr float VOLUME_MAX = 1.0f;

    std::optional<::aidl::android::media::audio::common::Boolean> isEnabled;
    std::optional<::aidl::android::media::audio::common::Int> sampleRate;
    std::optional<::aidl::android::media::audio::common::Float> volume;

    bool operator==(const HfpConfig&) const = default;
    auto operator<=>(const HfpConfig&) const = default;

    std::string toString() const {
      return std::string("HfpConfig{") + "isEnabled: " + ::aidl::audio_internal::ToString(isEnabled) +
             ", sampleRate: " + ::aidl::audio_internal::ToString(sampleRate) +
             ", volume: " + ::aidl::audio_internal::ToString(volume) + "}";
    }
  };

  ~IBluetooth() override = default;

  // The interface behind a binder; null when it serves another interface.
  static std::shared_ptr<IBluetooth> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IBluetooth>(binder);
  }

  virtual ::ndk::ScopedAStatus setScoConfig(const ScoConfig& in_config, ScoConfig* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setHfpConfig(const HfpConfig& in_config, HfpConfig* _aidl_return) = 0;

  // Not pure, unlike the setters: a service derived from BnBluetooth inherits this answer, taken
  // from the constant above. The pointer must refer to valid storage, since it is written
  // unconditionally.
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

// Lives in the namespace that encloses IBluetooth, so an unqualified toString(mode) is found
// through its argument.
[[nodiscard]] inline std::string toString(IBluetooth::ScoConfig::Mode val) {
  switch (val) {
    case IBluetooth::ScoConfig::Mode::UNSPECIFIED:
      return "UNSPECIFIED";
    case IBluetooth::ScoConfig::Mode::SCO:
      return "SCO";
    case IBluetooth::ScoConfig::Mode::SCO_WB:
      return "SCO_WB";
    case IBluetooth::ScoConfig::Mode::SCO_SWB:
      return "SCO_SWB";
    // The enum has a fixed int32_t base, so it can hold numbers without a name, for example one
    // sent by a peer with more modes. Such a value is printed as its number: 7 gives "7", while 2
    // gives "SCO_WB".
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, IBluetooth::ScoConfig::Mode val) { return os << toString(val); }

}  // namespace aidl::android::hardware::audio::core

namespace ndk::internal {

// A specialization has to sit in the namespace of its primary template, hence the reopened
// ndk::internal. When a mode is added, raise the 4 and extend the list together: a size that is
// too large compiles and pads the table with zeros, which read as extra UNSPECIFIED entries.
template <>
constexpr inline std::array<::aidl::android::hardware::audio::core::IBluetooth::ScoConfig::Mode, 4> enum_values<::aidl::android::hardware::audio::core::IBluetooth::ScoConfig::Mode> = {
    ::aidl::android::hardware::audio::core::IBluetooth::ScoConfig::Mode::UNSPECIFIED,
    ::aidl::android::hardware::audio::core::IBluetooth::ScoConfig::Mode::SCO,
    ::aidl::android::hardware::audio::core::IBluetooth::ScoConfig::Mode::SCO_WB,
    ::aidl::android::hardware::audio::core::IBluetooth::ScoConfig::Mode::SCO_SWB,
};

}  // namespace ndk::internal
