#pragma once

#include <aidl/android/media/audio/common/AudioPortConfig.h>

#include <optional>
#include <string_view>

#include "audio/hal/aidl/audio/stream/alsa_pcm_device_config.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::input {

// Input stream types by use-case name.
enum class InputStreamType : int32_t {
  kUnknown = -1,
  kPrimary = 0,
  kFast = 1,
  kHifi = 2,
  kVoip = 3,
  kVoipGsenet = 4,
  kUltrasound = 5,
  kSoundTrigger = 6,
  kMmap = 7,
  kInCall = 8,
  kEchoReference = 9,
  kSoundTriggerTap = 10,
  kHotwordLookback = 11,
};

// Builds input streams by use case. For now only its stateless parts: the
// stream-type lookup, the PCM device table (base devices: a stream on session
// n opens base + n) and the minimum buffer size and latency of a use case.
class InputStreamBuilder {
 public:
  static InputStreamType GetStreamType(std::string_view name);
  static std::optional<AlsaPcmDeviceConfig> GetDeviceConfig(InputStreamType type);

  // False (logged) for an unknown name or a use case without a size.
  static bool GetMinimumBufferSizeAndLatency(
      std::string_view name, const ::aidl::android::media::audio::common::AudioPortConfig& config,
      int& min_frames, int& latency_ms);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::input
