/*
 * Gives a session's configuration a single type that holds one of five alternatives, told apart by
 * a tag. The class itself adds names and tag aliases, while storage and access come from the Union
 * template, which receives the class, the tag enum and the alternative types. Tag values, type
 * list and kTagNames run in the same order, so a new alternative must take the same position in
 * all three.
 */
#pragma once

#include <aidl/android/hardware/bluetooth/audio/CodecConfiguration.h>
#include <aidl/android/hardware/bluetooth/audio/HfpConfiguration.h>
#include <aidl/android/hardware/bluetooth/audio/LeAudioBroadcastConfiguration.h>
#include <aidl/android/hardware/bluetooth/audio/LeAudioConfiguration.h>
#include <aidl/android/hardware/bluetooth/audio/PcmConfiguration.h>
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

// What a session carries: PCM, A2DP, LE-audio unicast, broadcast or HFP.
enum class AudioConfigurationTag : int32_t {
  pcmConfig = 0,
  a2dpConfig = 1,
  leAudioConfig = 2,
  leAudioBroadcastConfig = 3,
  hfpConfig = 4,
};
class AudioConfiguration
    : public ::aidl::audio_internal::Union<AudioConfiguration, AudioConfigurationTag,
                                           PcmConfiguration, CodecConfiguration,
                                           LeAudioConfiguration, LeAudioBroadcastConfiguration,
                                           HfpConfiguration> {
 public:
  // Repeats the enumerator at class scope, so that code can write AudioConfiguration::pcmConfig
  // without naming the tag enum.
  static inline constexpr Tag pcmConfig = Tag::pcmConfig;
  static inline constexpr Tag a2dpConfig = Tag::a2dpConfig;
  static inline constexpr Tag leAudioConfig = Tag::leAudioConfig;
  static inline constexpr Tag leAudioBroadcastConfig = Tag::leAudioBroadcastConfig;
  static inline constexpr Tag hfpConfig = Tag::hfpConfig;
  static constexpr const char* kUnionName = "AudioConfiguration";
  // Entry n names the tag whose value is n: leAudioConfig is 2 and stands third here.
  static constexpr std::array<const char*, 5> kTagNames = {
      "pcmConfig", "a2dpConfig", "leAudioConfig", "leAudioBroadcastConfig", "hfpConfig"};
};

}  // namespace aidl::android::hardware::bluetooth::audio
