/*
 * Declares the abstract binder interface of a capture stream, with its microphone direction enum
 * and the text and iteration support for that enum. A client turns a binder into the interface
 * with fromBinder, then uses getStreamCommon to reach the operations shared with playback streams,
 * closing among them. Settings come as getter and setter pairs, where the getter fills an out
 * pointer and both return a ScopedAStatus. The enum helpers stand outside the class and must be
 * kept in step with the enumerators.
 */
#pragma once

#include <aidl/android/hardware/audio/common/SinkMetadata.h>
#include <aidl/android/hardware/audio/core/IStreamCommon.h>
#include <aidl/android/media/audio/common/MicrophoneDynamicInfo.h>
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

// An input (capture) stream.
class IStreamIn : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.audio.core.IStreamIn";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";

  // Direction the capture should favour.
  enum class MicrophoneDirection : int32_t {
    UNSPECIFIED = 0,
    FRONT = 1,
    BACK = 2,
    EXTERNAL = 3,
  };

  // The zoom scale runs from -1 through 0 to 1, so a negative value is legal here. The setter
  // takes a plain float and nothing in this interface enforces the limits; range checks fall to
  // the implementation.
  static constexpr float MIC_FIELD_DIMENSION_WIDE_ANGLE = -1.0f;
  static constexpr float MIC_FIELD_DIMENSION_NO_ZOOM = 0.0f;
  static constexpr float MIC_FIELD_DIMENSION_MAX_ZOOM = 1.0f;
  // Named limits for gain values. Gains travel as a vector, so one call can carry several
  // channels, and its length is not constrained by the signature.
  static constexpr float HW_GAIN_MIN = 0.0f;
  static constexpr float HW_GAIN_MAX = 1.0f;

  ~IStreamIn() override = default;

  // The interface behind a binder; null when it serves another interface.
  static std::shared_ptr<IStreamIn> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IStreamIn>(binder);
  }

  virtual ::ndk::ScopedAStatus getStreamCommon(std::shared_ptr<::aidl::android::hardware::audio::core::IStreamCommon>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getActiveMicrophones(std::vector<::aidl::android::media::audio::common::MicrophoneDynamicInfo>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getMicrophoneDirection(MicrophoneDirection* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setMicrophoneDirection(MicrophoneDirection in_direction) = 0;
  virtual ::ndk::ScopedAStatus getMicrophoneFieldDimension(float* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setMicrophoneFieldDimension(float in_zoom) = 0;
  virtual ::ndk::ScopedAStatus updateMetadata(const ::aidl::android::hardware::audio::common::SinkMetadata& in_sinkMetadata) = 0;
  virtual ::ndk::ScopedAStatus getHwGain(std::vector<float>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setHwGain(const std::vector<float>& in_channelGains) = 0;

  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

// Being in the namespace that encloses IStreamIn, this overload is found by argument-dependent
// lookup. A new enumerator needs a case here, or it is printed as a number.
[[nodiscard]] inline std::string toString(IStreamIn::MicrophoneDirection val) {
  switch (val) {
    case IStreamIn::MicrophoneDirection::UNSPECIFIED:
      return "UNSPECIFIED";
    case IStreamIn::MicrophoneDirection::FRONT:
      return "FRONT";
    case IStreamIn::MicrophoneDirection::BACK:
      return "BACK";
    case IStreamIn::MicrophoneDirection::EXTERNAL:
      return "EXTERNAL";
    default:
      // An enum with a fixed underlying type can hold values that have no enumerator, for example
      // after a cast from an integer. Such a value prints as its decimal number, so 7 gives "7".
      return std::to_string(static_cast<int32_t>(val));
  }
}
// A scoped enum does not convert to int implicitly, so streaming one needs this overload.
inline std::ostream& operator<<(std::ostream& os, IStreamIn::MicrophoneDirection val) { return os << toString(val); }

}  // namespace aidl::android::hardware::audio::core

namespace ndk::internal {

// The specialization has to live in ndk::internal, beside the primary template that
// ndk::enum_range reads. The count must match the list: too small does not compile, while too
// large fills the tail with zero, which would repeat UNSPECIFIED.
template <>
constexpr inline std::array<::aidl::android::hardware::audio::core::IStreamIn::MicrophoneDirection, 4> enum_values<::aidl::android::hardware::audio::core::IStreamIn::MicrophoneDirection> = {
    ::aidl::android::hardware::audio::core::IStreamIn::MicrophoneDirection::UNSPECIFIED,
    ::aidl::android::hardware::audio::core::IStreamIn::MicrophoneDirection::FRONT,
    ::aidl::android::hardware::audio::core::IStreamIn::MicrophoneDirection::BACK,
    ::aidl::android::hardware::audio::core::IStreamIn::MicrophoneDirection::EXTERNAL,
};

}  // namespace ndk::internal
