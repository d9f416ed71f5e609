#pragma once

#include <aidl/android/media/audio/common/AudioPortConfig.h>

#include <optional>
#include <string_view>

#include "audio/hal/aidl/audio/stream/alsa_pcm_device_config.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::output {

// Output stream types by use-case name.
enum class OutputStreamType : int32_t {
  kUnknown = -1,
  kPrimary = 0,
  kHifi = 1,
  kSpatializer = 2,
  kInCall = 3,
  kHaptic = 4,
  kCompressOffload = 5,
  kVoip = 6,
  kDeepBuffer = 7,
  kMmap = 8,
  kRaw = 9,
  kUltrasound = 10,
  kSpatializerOffload = 11,
  kMmapPcmOffload = 12,
};

// Builds output streams by use case. For now only its stateless parts: the
// stream-type lookup, the PCM device table and the minimum buffer size and
// latency of a use case (used when a patch is set up).
class OutputStreamBuilder {
 public:
  static OutputStreamType GetStreamType(std::string_view name);
  // The table record of a PCM use case; none for the others.
  static std::optional<AlsaPcmDeviceConfig> GetDeviceConfig(OutputStreamType type);
  // The two PCM devices of "haptic-playback": audio first, then haptics.
  static const AlsaPcmDeviceConfig& GetHapticDeviceConfig(int index);

  // False (logged) for an unknown name or a use case without a size.
  static bool GetMinimumBufferSizeAndLatency(
      std::string_view name, const ::aidl::android::media::audio::common::AudioPortConfig& config,
      int& min_frames, int& latency_ms);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::output
