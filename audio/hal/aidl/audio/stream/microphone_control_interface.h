#pragma once

#include <aidl/android/hardware/audio/core/IStreamIn.h>
#include <aidl/android/media/audio/common/MicrophoneDynamicInfo.h>

#include <optional>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Microphone selection of a capture stream: active microphones, direction
// and zoom. SetZoom accepts -1.0 to 1.0 only.
class MicrophoneControlInterface {
 public:
  using MicrophoneDirection = ::aidl::android::hardware::audio::core::IStreamIn::MicrophoneDirection;

  virtual ~MicrophoneControlInterface() = default;
  virtual std::vector<::aidl::android::media::audio::common::MicrophoneDynamicInfo>
  GetActiveMicrophones() = 0;
  virtual std::optional<MicrophoneDirection> GetDirection() = 0;
  virtual void SetDirection(MicrophoneDirection direction) = 0;
  virtual std::optional<float> GetZoom() = 0;
  virtual bool SetZoom(float zoom) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
