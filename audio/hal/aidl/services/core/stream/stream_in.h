#pragma once

#include <aidl/android/hardware/audio/core/BnStreamIn.h>

#include <memory>
#include <vector>

#include "audio/hal/aidl/services/core/stream/stream_common_impl.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// The IStreamIn binder object of one capture stream: microphone control,
// hardware gain and track metadata over the stream's common part.
//
// Binder threads call every operation; each takes the stream mutex around
// the state it reads or writes. Arguments are checked before anything
// changes (empty gains even before the closed check); a closed stream
// answers illegal state. The stored gains are what getHwGain answers; the
// driver gets zeros instead while the microphone is muted.
class StreamIn : public ::aidl::android::hardware::audio::core::BnStreamIn,
                 public StreamCommonImpl {
 public:
  using SinkMetadata = ::aidl::android::hardware::audio::common::SinkMetadata;
  using MicrophoneDynamicInfo = ::aidl::android::media::audio::common::MicrophoneDynamicInfo;

  StreamIn(std::unique_ptr<Workers> workers, std::unique_ptr<audio::Stream> stream,
           std::unique_ptr<audio::UseCase::SessionHolder> session_holder,
           StreamManagerInterface& stream_manager, RoutingInvalidation& routing,
           size_t channel_count);

  ndk::ScopedAStatus getStreamCommon(
      std::shared_ptr<::aidl::android::hardware::audio::core::IStreamCommon>* _aidl_return)
      override;
  ndk::ScopedAStatus getActiveMicrophones(
      std::vector<MicrophoneDynamicInfo>* _aidl_return) override;
  ndk::ScopedAStatus getMicrophoneDirection(MicrophoneDirection* _aidl_return) override;
  ndk::ScopedAStatus setMicrophoneDirection(MicrophoneDirection in_direction) override;
  ndk::ScopedAStatus getMicrophoneFieldDimension(float* _aidl_return) override;
  ndk::ScopedAStatus setMicrophoneFieldDimension(float in_zoom) override;
  ndk::ScopedAStatus updateMetadata(const SinkMetadata& in_sinkMetadata) override;
  ndk::ScopedAStatus getHwGain(std::vector<float>* _aidl_return) override;
  ndk::ScopedAStatus setHwGain(const std::vector<float>& in_channelGains) override;
  binder_status_t dump(int fd, const char** args, uint32_t num_args) override;

  ndk::SpAIBinder GetBinder() override;
  void SetMicMute(bool mute) override;

 private:
  // Runs `fn` on the stream's microphone control under the stream mutex;
  // illegal state once closed, unsupported without a microphone control.
  template <typename Fn>
  ndk::ScopedAStatus WithMicrophoneControl(const char* operation, Fn&& fn);
  ndk::ScopedAStatus SetMicrophoneDirectionInternal(MicrophoneDirection direction);
  ndk::ScopedAStatus SetMicrophoneFieldDimensionInternal(float zoom);
  ndk::ScopedAStatus UpdateMetadataInternal(const SinkMetadata& metadata);
  ndk::ScopedAStatus SetHwGainInternal(const std::vector<float>& gains);
  // The stored gains, all 0.0 while muted, to the stream's volume control.
  bool UpdateVolume() REQUIRES(mutex_);

  bool mic_mute_ GUARDED_BY(mutex_) = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
