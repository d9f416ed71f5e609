/*
 * Describes unicast LE audio: a tagged union with the parameters of one codec, and a session
 * configuration that combines it with a list of streams. The union is also used by the broadcast
 * configuration, so a change to its alternatives reaches both.
 */
#pragma once

#include <aidl/android/hardware/bluetooth/audio/CodecType.h>
#include <aidl/android/hardware/bluetooth/audio/Lc3Configuration.h>
#include <aidl/android/hardware/bluetooth/audio/OpusConfiguration.h>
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

// Codec parameters of an LE-audio stream.
enum class LeAudioCodecConfigurationTag : int32_t {
  // The numbering is separate from the A2DP union's: LC3 is 0 here and 2 there, Opus 2 here and 3
  // there.
  lc3Config = 0,
  vendorConfig = 1,
  opusConfig = 2,
};
// The vendor alternative is a raw byte vector, which this type does not interpret. Opus is held
// directly, not as an optional as in the A2DP union.
class LeAudioCodecConfiguration
    : public ::aidl::audio_internal::Union<LeAudioCodecConfiguration, LeAudioCodecConfigurationTag,
                                           Lc3Configuration, std::vector<uint8_t>,
                                           OpusConfiguration> {
 public:
  static inline constexpr Tag lc3Config = Tag::lc3Config;
  static inline constexpr Tag vendorConfig = Tag::vendorConfig;
  static inline constexpr Tag opusConfig = Tag::opusConfig;
  static constexpr const char* kUnionName = "LeAudioCodecConfiguration";
  static constexpr std::array<const char*, 3> kTagNames = {"lc3Config", "vendorConfig",
                                                           "opusConfig"};
};

// Unicast LE-audio configuration of a session: one entry per CIS.
struct LeAudioConfiguration {
  struct StreamMap {
    // A 16-bit unsigned number in a character type; convert it to an integer before printing.
    char16_t streamHandle = 0;
    int32_t audioChannelAllocation = 0;
    bool isStreamActive = false;
    bool operator==(const StreamMap&) const = default;
  };

  CodecType codecType = CodecType::UNKNOWN;
  std::vector<StreamMap> streamMap;
  int32_t peerDelayUs = 0;
  // One set of parameters applies to every entry in streamMap.
  LeAudioCodecConfiguration leAudioCodecConfig;

  bool operator==(const LeAudioConfiguration&) const = default;
};

}  // namespace aidl::android::hardware::bluetooth::audio
