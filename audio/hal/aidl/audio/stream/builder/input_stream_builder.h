#pragma once

#include <aidl/android/media/audio/common/AudioPortConfig.h>

#include <memory>
#include <optional>
#include <string_view>

#include "audio/hal/aidl/audio/stream/alsa_pcm_device_config.h"
#include "audio/hal/aidl/audio/stream/microphone_control_interface.h"
#include "audio/hal/aidl/audio/stream/stream.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {
class SoundTriggerHal;
}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::gsenet {
class GuidedSpeechEnhancementNetwork;
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::gsenet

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

// Builds input streams by use case: picks the driver (PCM, MMAP or the
// sound-trigger capture driver), fills the PCM device configuration from the
// table (base devices: a stream on session n opens base + n), attaches the
// gain and speech-enhancer processors and wires the optional interfaces.
// Holds no state of its own; every pointer is non-owning and outlives the
// streams built (each may be null: the streams that need it then fail, or
// go without speech enhancement and microphone control).
class InputStreamBuilder {
 public:
  InputStreamBuilder(int card, utils::mixer::Mixer* mixer,
                     hal::soundtrigger::SoundTriggerHal* sound_trigger_hal,
                     MicrophoneControlInterface* default_microphone_control,
                     tuner::gsenet::GuidedSpeechEnhancementNetwork* speech_enhancement_network)
      : card_(card),
        mixer_(mixer),
        sound_trigger_hal_(sound_trigger_hal),
        default_microphone_control_(default_microphone_control),
        speech_enhancement_network_(speech_enhancement_network) {}

  // A new stream named `name` (the use-case table's text, which must outlive
  // it) on the session slot `session_index`, or null (logged). The
  // configuration must carry a channel mask.
  std::unique_ptr<Stream> Build(
      int session_index, std::string_view name,
      const ::aidl::android::media::audio::common::AudioPortConfig& config) const;

  static InputStreamType GetStreamType(std::string_view name);
  static std::optional<AlsaPcmDeviceConfig> GetDeviceConfig(InputStreamType type);

  // False (logged) for an unknown name or a use case without a size.
  static bool GetMinimumBufferSizeAndLatency(
      std::string_view name, const ::aidl::android::media::audio::common::AudioPortConfig& config,
      int& min_frames, int& latency_ms);

 private:
  const int card_;
  utils::mixer::Mixer* const mixer_;
  hal::soundtrigger::SoundTriggerHal* const sound_trigger_hal_;
  MicrophoneControlInterface* const default_microphone_control_;
  tuner::gsenet::GuidedSpeechEnhancementNetwork* const speech_enhancement_network_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::input
