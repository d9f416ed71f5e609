/*
 * Pairs a microphone id with a list saying how each channel is used, and turns both the list's
 * enum and the whole struct into text. The struct prints through its member toString(), the enum
 * through a free function of the same name, and the stream operators forward to these. A table at
 * the end lists the enumerators for the NDK's enum iteration.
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

namespace aidl::android::media::audio::common {

// How an active microphone feeds the channels of a capture stream.
struct MicrophoneDynamicInfo {
  static inline const char* descriptor = "android.media.audio.common.MicrophoneDynamicInfo";

  // Use of one channel.
  enum class ChannelMapping : int32_t {
  UNUSED = 0,
  DIRECT = 1,
  PROCESSED = 2,
  };

  std::string id;
  // Position matters in comparisons: {DIRECT, UNUSED} and {UNUSED, DIRECT} are different values.
  std::vector<ChannelMapping> channelMapping;

  bool operator==(const MicrophoneDynamicInfo&) const = default;
  // Orders by id first, then by the mapping, entry by entry on the enum's numbers, so UNUSED sorts
  // before DIRECT.
  auto operator<=>(const MicrophoneDynamicInfo&) const = default;

  std::string toString() const {
    return std::string("MicrophoneDynamicInfo{") + "id: " + ::aidl::audio_internal::ToString(id) +
           ", channelMapping: " + ::aidl::audio_internal::ToString(channelMapping) + "}";
  }
};

[[nodiscard]] inline std::string toString(MicrophoneDynamicInfo::ChannelMapping val) {
  switch (val) {
    case MicrophoneDynamicInfo::ChannelMapping::UNUSED:
      return "UNUSED";
    case MicrophoneDynamicInfo::ChannelMapping::DIRECT:
      return "DIRECT";
    case MicrophoneDynamicInfo::ChannelMapping::PROCESSED:
      return "PROCESSED";
    default:
      // The enum can hold any int32_t, so an unlisted value prints as its number: 7 gives "7".
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, MicrophoneDynamicInfo::ChannelMapping val) { return os << toString(val); }

inline std::ostream& operator<<(std::ostream& os, const MicrophoneDynamicInfo& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// Read by ndk::enum_range. A new enumerator needs an entry here and a larger size; a size raised
// without an entry leaves a zero slot, which repeats UNUSED.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::MicrophoneDynamicInfo::ChannelMapping, 3> enum_values<::aidl::android::media::audio::common::MicrophoneDynamicInfo::ChannelMapping> = {
    ::aidl::android::media::audio::common::MicrophoneDynamicInfo::ChannelMapping::UNUSED,
    ::aidl::android::media::audio::common::MicrophoneDynamicInfo::ChannelMapping::DIRECT,
    ::aidl::android::media::audio::common::MicrophoneDynamicInfo::ChannelMapping::PROCESSED,
};

}  // namespace ndk::internal
