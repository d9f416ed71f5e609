#define LOG_TAG "ASvc::StreamIn"

#include "audio/hal/aidl/services/core/stream/stream_in.h"

#include <android-base/logging.h>

namespace vendor::zorbel::quenlith::audio::hal::services::core {

using ::ndk::ScopedAStatus;

StreamIn::StreamIn(std::unique_ptr<Workers> workers, std::unique_ptr<audio::Stream> stream,
                   std::unique_ptr<audio::UseCase::SessionHolder> session_holder,
                   StreamManagerInterface& stream_manager, RoutingInvalidation& routing,
                   size_t channel_count)
    : StreamCommonImpl(std::move(workers), std::move(stream), std::move(session_holder),
                       stream_manager, routing, channel_count) {}

ScopedAStatus StreamIn::getStreamCommon(
    std::shared_ptr<::aidl::android::hardware::audio::core::IStreamCommon>* _aidl_return) {
  LOG(VERBOSE) << __func__;
  *_aidl_return = stream_common();
  return ScopedAStatus::ok();
}

ScopedAStatus StreamIn::getActiveMicrophones(std::vector<MicrophoneDynamicInfo>*) {
  return ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
}
ScopedAStatus StreamIn::getMicrophoneDirection(MicrophoneDirection*) {
  return ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
}
ScopedAStatus StreamIn::setMicrophoneDirection(MicrophoneDirection) {
  return ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
}
ScopedAStatus StreamIn::getMicrophoneFieldDimension(float*) {
  return ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
}
ScopedAStatus StreamIn::setMicrophoneFieldDimension(float) {
  return ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
}
ScopedAStatus StreamIn::updateMetadata(const SinkMetadata&) { return ScopedAStatus::ok(); }
ScopedAStatus StreamIn::getHwGain(std::vector<float>*) {
  return ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
}
ScopedAStatus StreamIn::setHwGain(const std::vector<float>&) {
  return ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
}
binder_status_t StreamIn::dump(int, const char**, uint32_t) { return STATUS_OK; }

ndk::SpAIBinder StreamIn::GetBinder() { return asBinder(); }

void StreamIn::SetMicMute(bool mute) {
  std::lock_guard lock(mutex_);
  mic_mute_ = mute;
  UpdateVolume();
}

bool StreamIn::UpdateVolume() { return false; }

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
