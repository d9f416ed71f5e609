/*
 * Describes an A2DP codec in two layers: general link settings in the outer struct, and a tagged
 * union with the parameters of one particular codec. The union's tag and codecType are separate
 * values that nothing here keeps in step, so whoever fills the struct must set both to match.
 */
#pragma once

#include <aidl/android/hardware/bluetooth/audio/AacConfiguration.h>
#include <aidl/android/hardware/bluetooth/audio/CodecType.h>
#include <aidl/android/hardware/bluetooth/audio/Lc3Configuration.h>
#include <aidl/android/hardware/bluetooth/audio/OpusConfiguration.h>
#include <aidl/android/hardware/bluetooth/audio/SbcConfiguration.h>
#include <aidl/audio_internal/to_string.h>
#include <aidl/audio_internal/union.h>

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::android::hardware::bluetooth::audio {

// A2DP codec configuration of a session.
struct CodecConfiguration {
  // These numbers are not CodecType values: Opus is 3 here but 9 in CodecType, so convert by name
  // and never by cast.
  enum class CodecSpecificTag : int32_t {
    sbcConfig = 0,
    aacConfig = 1,
    lc3Config = 2,
    opusConfig = 3,
  };
  // The codec-specific parameters; an Opus session may leave its part empty.
  class CodecSpecific
      : public ::aidl::audio_internal::Union<CodecSpecific, CodecSpecificTag, SbcConfiguration,
                                             AacConfiguration, Lc3Configuration,
                                             std::optional<OpusConfiguration>> {
   public:
    static inline constexpr Tag sbcConfig = Tag::sbcConfig;
    static inline constexpr Tag aacConfig = Tag::aacConfig;
    static inline constexpr Tag lc3Config = Tag::lc3Config;
    static inline constexpr Tag opusConfig = Tag::opusConfig;
    static constexpr const char* kUnionName = "CodecSpecific";
    static constexpr std::array<const char*, 4> kTagNames = {"sbcConfig", "aacConfig",
                                                             "lc3Config", "opusConfig"};
  };

  CodecType codecType = CodecType::UNKNOWN;
  int32_t encodedAudioBitrate = 0;
  int32_t peerMtu = 0;
  bool isScmstEnabled = false;
  CodecSpecific config;

  bool operator==(const CodecConfiguration&) const = default;
};

}  // namespace aidl::android::hardware::bluetooth::audio
