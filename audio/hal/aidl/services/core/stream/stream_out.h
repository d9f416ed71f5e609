#pragma once

#include <aidl/android/hardware/audio/core/BnStreamOut.h>
#include <aidl/android/media/audio/common/AudioPlaybackRate.h>

#include <memory>
#include <vector>

#include "audio/hal/aidl/services/core/stream/stream_common_impl.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// The IStreamOut binder object of one playback stream: track and offload
// metadata, hardware volume, latency modes and playback rate over the
// stream's common part.
//
// Binder threads call every operation; each takes the stream mutex around
// the state it reads or writes. Arguments are checked before anything
// changes (a NaN volume, speed or pitch is out of range); a closed stream
// answers illegal state. Latency modes are those of the stream's periodic
// worker; offload metadata and playback rate need the stream's compressed
// offload interface.
class StreamOut : public ::aidl::android::hardware::audio::core::BnStreamOut,
                  public StreamCommonImpl {
 public:
  using SourceMetadata = ::aidl::android::hardware::audio::common::SourceMetadata;
  using AudioOffloadMetadata = ::aidl::android::hardware::audio::common::AudioOffloadMetadata;
  using AudioPlaybackRate = ::aidl::android::media::audio::common::AudioPlaybackRate;
  using AudioLatencyMode = ::aidl::android::media::audio::common::AudioLatencyMode;
  using AudioDualMonoMode = ::aidl::android::media::audio::common::AudioDualMonoMode;

  StreamOut(std::unique_ptr<Workers> workers, std::unique_ptr<audio::Stream> stream,
            std::unique_ptr<audio::UseCase::SessionHolder> session_holder,
            StreamManagerInterface& stream_manager, RoutingInvalidation& routing,
            size_t channel_count);

  ndk::ScopedAStatus getStreamCommon(
      std::shared_ptr<::aidl::android::hardware::audio::core::IStreamCommon>* _aidl_return)
      override;
  ndk::ScopedAStatus updateMetadata(const SourceMetadata& in_sourceMetadata) override;
  ndk::ScopedAStatus updateOffloadMetadata(
      const AudioOffloadMetadata& in_offloadMetadata) override;
  ndk::ScopedAStatus getHwVolume(std::vector<float>* _aidl_return) override;
  ndk::ScopedAStatus setHwVolume(const std::vector<float>& in_channelVolumes) override;
  ndk::ScopedAStatus getAudioDescriptionMixLevel(float* _aidl_return) override;
  ndk::ScopedAStatus setAudioDescriptionMixLevel(float in_leveldB) override;
  ndk::ScopedAStatus getDualMonoMode(AudioDualMonoMode* _aidl_return) override;
  ndk::ScopedAStatus setDualMonoMode(AudioDualMonoMode in_mode) override;
  ndk::ScopedAStatus getRecommendedLatencyModes(
      std::vector<AudioLatencyMode>* _aidl_return) override;
  ndk::ScopedAStatus setLatencyMode(AudioLatencyMode in_mode) override;
  ndk::ScopedAStatus getPlaybackRateParameters(AudioPlaybackRate* _aidl_return) override;
  ndk::ScopedAStatus setPlaybackRateParameters(const AudioPlaybackRate& in_playbackRate) override;
  ndk::ScopedAStatus selectPresentation(int32_t in_presentationId, int32_t in_programId) override;
  binder_status_t dump(int fd, const char** args, uint32_t num_args) override;

  // The common dump with the playback rate in the YAML mapping.
  void Dump(const utils::dumpsys::DumpsysInfo& info) override;
  ndk::SpAIBinder GetBinder() override;
  void SetMicMute(bool) override {}
  utils::YamlMapping ToYamlMapping(bool full) override;

 private:
  ndk::ScopedAStatus UpdateMetadataInternal(const SourceMetadata& metadata);
  ndk::ScopedAStatus UpdateOffloadMetadataInternal(const AudioOffloadMetadata& metadata);
  ndk::ScopedAStatus SetHwVolumeInternal(const std::vector<float>& volumes);
  ndk::ScopedAStatus SetPlaybackRateParametersInternal(const AudioPlaybackRate& rate);
  std::vector<AudioLatencyMode> SupportedLatencyModes();
  bool IsPlaybackRateSupported() REQUIRES(mutex_);

  AudioPlaybackRate playback_rate_ GUARDED_BY(mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
