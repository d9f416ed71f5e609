#pragma once

#include <aidl/android/media/audio/common/AudioPlaybackRate.h>

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Gapless metadata and playback rate of a compressed-offload driver.
class CompressOffloadInterface {
 public:
  virtual ~CompressOffloadInterface() = default;
  virtual bool SetPlaybackMetadata(int delay_frames, int padding_frames) = 0;
  virtual bool IsSettingPlaybackRateSupported() = 0;
  virtual bool SetPlaybackRate(
      const ::aidl::android::media::audio::common::AudioPlaybackRate& rate) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
