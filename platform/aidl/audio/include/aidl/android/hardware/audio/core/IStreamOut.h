/*
 * Declares the abstract binder interface of a playback stream: metadata, volume, mix level, dual
 * mono, latency, playback rate and presentation selection. A client obtains it with fromBinder and
 * goes through getStreamCommon for the operations shared with capture streams. The stream
 * operations are pure virtual, return a ScopedAStatus and deliver values through _aidl_return, so
 * the status has to be checked before a result is used.
 */
#pragma once

#include <aidl/android/hardware/audio/common/AudioOffloadMetadata.h>
#include <aidl/android/hardware/audio/common/SourceMetadata.h>
#include <aidl/android/hardware/audio/core/IStreamCommon.h>
#include <aidl/android/media/audio/common/AudioDualMonoMode.h>
#include <aidl/android/media/audio/common/AudioLatencyMode.h>
#include <aidl/android/media/audio/common/AudioPlaybackRate.h>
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

// An output (playback) stream.
class IStreamOut : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.audio.core.IStreamOut";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";

  // Limits for volume values, from 0 to 1. The setter accepts a vector of plain floats, so neither
  // the range nor the number of channels is enforced by this declaration.
  static constexpr float HW_VOLUME_MIN = 0.0f;
  static constexpr float HW_VOLUME_MAX = 1.0f;
  // An upper limit without a matching minimum constant. The setter's parameter name gives the unit
  // as dB, so this is not on the 0 to 1 scale of the volumes above.
  static constexpr float AUDIO_DESCRIPTION_MIX_LEVEL_MAX = 48.0f;

  ~IStreamOut() override = default;

  // The interface behind a binder; null when it serves another interface.
  static std::shared_ptr<IStreamOut> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IStreamOut>(binder);
  }

  // IStreamOut is not an IStreamCommon, so a cast between them will not work; the shared
  // operations are reached through the object returned here.
  virtual ::ndk::ScopedAStatus getStreamCommon(std::shared_ptr<::aidl::android::hardware::audio::core::IStreamCommon>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus updateMetadata(const ::aidl::android::hardware::audio::common::SourceMetadata& in_sourceMetadata) = 0;
  virtual ::ndk::ScopedAStatus updateOffloadMetadata(const ::aidl::android::hardware::audio::common::AudioOffloadMetadata& in_offloadMetadata) = 0;
  virtual ::ndk::ScopedAStatus getHwVolume(std::vector<float>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setHwVolume(const std::vector<float>& in_channelVolumes) = 0;
  virtual ::ndk::ScopedAStatus getAudioDescriptionMixLevel(float* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setAudioDescriptionMixLevel(float in_leveldB) = 0;
  virtual ::ndk::ScopedAStatus getDualMonoMode(::aidl::android::media::audio::common::AudioDualMonoMode* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setDualMonoMode(::aidl::android::media::audio::common::AudioDualMonoMode in_mode) = 0;
  virtual ::ndk::ScopedAStatus getRecommendedLatencyModes(std::vector<::aidl::android::media::audio::common::AudioLatencyMode>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setLatencyMode(::aidl::android::media::audio::common::AudioLatencyMode in_mode) = 0;
  virtual ::ndk::ScopedAStatus getPlaybackRateParameters(::aidl::android::media::audio::common::AudioPlaybackRate* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setPlaybackRateParameters(const ::aidl::android::media::audio::common::AudioPlaybackRate& in_playbackRate) = 0;
  // Both arguments are int32_t, so swapping them compiles without complaint: the presentation
  // comes first, then the program.
  virtual ::ndk::ScopedAStatus selectPresentation(int32_t in_presentationId, int32_t in_programId) = 0;

  // Gives the version constant of this header unless a subclass overrides it. The out pointer is
  // dereferenced unchecked and must not be null.
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

}  // namespace aidl::android::hardware::audio::core
