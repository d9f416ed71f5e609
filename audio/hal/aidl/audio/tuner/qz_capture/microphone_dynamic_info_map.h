#pragma once

#include <aidl/android/media/audio/common/MicrophoneDynamicInfo.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::qz_capture {

// The built-in microphones and their channel mapping for each kind of
// capture. Immutable after construction.
class MicrophoneDynamicInfoMap {
 public:
  using MicrophoneDynamicInfo = ::aidl::android::media::audio::common::MicrophoneDynamicInfo;
  enum class Type : int32_t {
    kCamcorder = 0,
    kVoiceRecognition = 1,
    kUnprocessed = 2,
    kUnprocessedDual = 3,
    kUnprocessedTriple = 4,
    kMediaHandset = 5,
    kMediaSpeaker = 6,
    kVoiceHandset = 7,
    kVoiceSpeaker = 8,
  };

  MicrophoneDynamicInfoMap();
  // The type's list; empty (with a warning) for a type without one.
  std::vector<MicrophoneDynamicInfo> Get(Type type) const;
  // "Camcorder", ...; the decimal number for any other value.
  static std::string TypeToString(Type type);

 private:
  std::map<Type, std::vector<MicrophoneDynamicInfo>> map_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::qz_capture
