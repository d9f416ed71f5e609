/*
 * Declares the abstract binder interface for audio mode switching and call settings, together with
 * the TelecomConfig value it exchanges. A client can ask for the supported modes before switching
 * to one of them. Call settings go in as a partial TelecomConfig, and setTelecomConfig hands back
 * another TelecomConfig through its out pointer. Text and iteration support for TtyMode follows
 * the class and has to be updated along with the enumerators.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioMode.h>
#include <aidl/android/media/audio/common/Boolean.h>
#include <aidl/android/media/audio/common/Float.h>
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

// Telephony control of the module.
class ITelephony : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.audio.core.ITelephony";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";

  // Call settings; fields left out (or UNSPECIFIED) are not changed.
  struct TelecomConfig {
    static inline const char* descriptor = "android.hardware.audio.core.ITelephony.TelecomConfig";

    // TTY (text telephone) mode.
    enum class TtyMode : int32_t {
      // The "no value" marker is -1 because 0 is taken by OFF, which is a real setting. Code must
      // therefore not treat zero as unset.
      UNSPECIFIED = -1,
      OFF = 0,
      FULL = 1,
      HCO = 2,
      VCO = 3,
    };

    // Limits for the number carried in voiceVolume; the field's type does not enforce them.
    static constexpr float VOICE_VOLUME_MIN = 0.0f;
    static constexpr float VOICE_VOLUME_MAX = 1.0f;

    // The optional separates "leave the volume alone" from a volume of 0.0, which is a valid
    // request for the minimum. Test for a value before reading it.
    std::optional<::aidl::android::media::audio::common::Float> voiceVolume;
    // The initializer matters: a zero value would be OFF, so a default-constructed config would
    // ask for TTY to be turned off.
    TtyMode ttyMode = TtyMode::UNSPECIFIED;
    // The optional gives three cases: empty, set to false and set to true. A present value that
    // holds false is still a request, so testing the optional alone does not tell whether HAC is
    // on.
    std::optional<::aidl::android::media::audio::common::Boolean> isHacEnabled;

    bool operator==(const TelecomConfig&) const = default;
    // Fields are compared in declaration order, so voiceVolume decides first. An empty optional
    // orders before one with a value, and reordering the fields would change how configs sort.
    auto operator<=>(const TelecomConfig&) const = default;

    std::string toString() const {
      // The first literal is wrapped in std::string because two string literals cannot be joined
      // with +; from there each + appends to a string.
      return std::string("TelecomConfig{") + "voiceVolume: " + ::aidl::audio_internal::ToString(voiceVolume) +
             ", ttyMode: " + ::aidl::audio_internal::ToString(ttyMode) +
             ", isHacEnabled: " + ::aidl::audio_internal::ToString(isHacEnabled) + "}";
    }
  };

  ~ITelephony() override = default;

  // The interface behind a binder; null when it serves another interface.
  static std::shared_ptr<ITelephony> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<ITelephony>(binder);
  }

  virtual ::ndk::ScopedAStatus getSupportedAudioModes(std::vector<::aidl::android::media::audio::common::AudioMode>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus switchAudioMode(::aidl::android::media::audio::common::AudioMode in_mode) = 0;
  // The input is const and the result goes to a separate object, so the caller's partial config
  // stays as it was and can be compared with what comes back.
  virtual ::ndk::ScopedAStatus setTelecomConfig(const TelecomConfig& in_config, TelecomConfig* _aidl_return) = 0;

  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

// Maps an enumerator to its name, so HCO gives "HCO". A value outside the list, such as 9, falls
// to the default case and gives "9" rather than an error.
[[nodiscard]] inline std::string toString(ITelephony::TelecomConfig::TtyMode val) {
  switch (val) {
    case ITelephony::TelecomConfig::TtyMode::UNSPECIFIED:
      return "UNSPECIFIED";
    case ITelephony::TelecomConfig::TtyMode::OFF:
      return "OFF";
    case ITelephony::TelecomConfig::TtyMode::FULL:
      return "FULL";
    case ITelephony::TelecomConfig::TtyMode::HCO:
      return "HCO";
    case ITelephony::TelecomConfig::TtyMode::VCO:
      return "VCO";
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, ITelephony::TelecomConfig::TtyMode val) { return os << toString(val); }

}  // namespace aidl::android::hardware::audio::core

namespace ndk::internal {

// Lists the modes in declaration order, starting with the negative marker, so a loop over
// ndk::enum_range also visits UNSPECIFIED and may have to skip it. If the count were raised
// without a new entry, the extra slot would be zero and repeat OFF.
template <>
constexpr inline std::array<::aidl::android::hardware::audio::core::ITelephony::TelecomConfig::TtyMode, 5> enum_values<::aidl::android::hardware::audio::core::ITelephony::TelecomConfig::TtyMode> = {
    ::aidl::android::hardware::audio::core::ITelephony::TelecomConfig::TtyMode::UNSPECIFIED,
    ::aidl::android::hardware::audio::core::ITelephony::TelecomConfig::TtyMode::OFF,
    ::aidl::android::hardware::audio::core::ITelephony::TelecomConfig::TtyMode::FULL,
    ::aidl::android::hardware::audio::core::ITelephony::TelecomConfig::TtyMode::HCO,
    ::aidl::android::hardware::audio::core::ITelephony::TelecomConfig::TtyMode::VCO,
};

}  // namespace ndk::internal
