/*
 * Value type that carries the parameters of an offload stream: the base configuration, bit rate,
 * duration, usage and related ids. It has no behaviour beyond comparison and printing. The enum
 * fields start as INVALID, so a default-built object is a blank to be filled in and not a usable
 * description.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioConfigBase.h>
#include <aidl/android/media/audio/common/AudioEncapsulationMode.h>
#include <aidl/android/media/audio/common/AudioStreamType.h>
#include <aidl/android/media/audio/common/AudioUsage.h>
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

// What the framework tells about a compressed offload stream it opens.
struct AudioOffloadInfo {
  static inline const char* descriptor = "android.media.audio.common.AudioOffloadInfo";
  ::aidl::android::media::audio::common::AudioConfigBase base;
  ::aidl::android::media::audio::common::AudioStreamType streamType = ::aidl::android::media::audio::common::AudioStreamType::INVALID;
  int32_t bitRatePerSecond = 0;
  // Microseconds in 64 bits: an int32_t would overflow after 2147 seconds, about 36 minutes, which
  // long tracks exceed.
  int64_t durationUs = 0;
  bool hasVideo = false;
  bool isStreaming = false;
  // The one numeric field that does not start at 0, so a caller who leaves it alone describes 16
  // bits.
  int32_t bitWidth = 16;
  int32_t offloadBufferSize = 0;
  ::aidl::android::media::audio::common::AudioUsage usage = ::aidl::android::media::audio::common::AudioUsage::INVALID;
  ::aidl::android::media::audio::common::AudioEncapsulationMode encapsulationMode = ::aidl::android::media::audio::common::AudioEncapsulationMode::INVALID;
  int32_t contentId = 0;
  int32_t syncId = 0;

  bool operator==(const AudioOffloadInfo&) const = default;
  // Needs every member type to be ordered, including AudioConfigBase; if one is not, the operator
  // is deleted and only its use fails to compile.
  auto operator<=>(const AudioOffloadInfo&) const = default;

  // The fields are listed by hand. A field added to the struct joins the defaulted comparisons by
  // itself but appears in the text only once it is added here.
  std::string toString() const {
    return std::string("AudioOffloadInfo{") + "base: " + ::aidl::audio_internal::ToString(base) +
           ", streamType: " + ::aidl::audio_internal::ToString(streamType) +
           ", bitRatePerSecond: " + ::aidl::audio_internal::ToString(bitRatePerSecond) +
           ", durationUs: " + ::aidl::audio_internal::ToString(durationUs) +
           ", hasVideo: " + ::aidl::audio_internal::ToString(hasVideo) +
           ", isStreaming: " + ::aidl::audio_internal::ToString(isStreaming) +
           ", bitWidth: " + ::aidl::audio_internal::ToString(bitWidth) +
           ", offloadBufferSize: " + ::aidl::audio_internal::ToString(offloadBufferSize) +
           ", usage: " + ::aidl::audio_internal::ToString(usage) +
           ", encapsulationMode: " + ::aidl::audio_internal::ToString(encapsulationMode) +
           ", contentId: " + ::aidl::audio_internal::ToString(contentId) +
           ", syncId: " + ::aidl::audio_internal::ToString(syncId) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioOffloadInfo& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
