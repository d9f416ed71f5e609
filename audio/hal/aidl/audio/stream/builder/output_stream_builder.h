#pragma once

#include <aidl/android/media/audio/common/AudioOffloadInfo.h>
#include <aidl/android/media/audio/common/AudioPortConfig.h>

#include <memory>
#include <optional>
#include <string_view>

#include "audio/hal/aidl/audio/stream/alsa_pcm_device_config.h"
#include "audio/hal/aidl/audio/stream/stream.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {
class TelephonyTuner;
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner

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

// Builds output streams by use case: picks the driver, fills the PCM device
// configuration from the table, attaches the processors and wires the
// stream's optional interfaces. Holds no state of its own; the mixer and the
// telephony tuner are not owned and outlive every stream built. The statics
// serve the port route manager when it sets up a patch.
class OutputStreamBuilder {
 public:
  // `mixer` is the card's (needed by the offload use cases);
  // `telephony_tuner` may be null (VoIP playback then has no volume control).
  OutputStreamBuilder(int card, utils::mixer::Mixer* mixer, tuner::TelephonyTuner* telephony_tuner)
      : card_(card), mixer_(mixer), telephony_tuner_(telephony_tuner) {}

  // A new stream named `name` (the use-case table's text, which must outlive
  // it), or null (logged). The configuration must carry a channel mask.
  std::unique_ptr<Stream> Build(
      std::string_view name, const ::aidl::android::media::audio::common::AudioPortConfig& config,
      const std::optional<::aidl::android::media::audio::common::AudioOffloadInfo>& offload_info)
      const;

  static OutputStreamType GetStreamType(std::string_view name);
  // The table record of a PCM use case; none for the others.
  static std::optional<AlsaPcmDeviceConfig> GetDeviceConfig(OutputStreamType type);
  // The two PCM devices of "haptic-playback": audio first, then haptics.
  static const AlsaPcmDeviceConfig& GetHapticDeviceConfig(int index);

  // False (logged) for an unknown name or a use case without a size.
  static bool GetMinimumBufferSizeAndLatency(
      std::string_view name, const ::aidl::android::media::audio::common::AudioPortConfig& config,
      int& min_frames, int& latency_ms);

 private:
  const int card_;
  utils::mixer::Mixer* const mixer_;
  tuner::TelephonyTuner* const telephony_tuner_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::output
