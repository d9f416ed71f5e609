#define LOG_TAG "ASvc::StreamOut"

#include "audio/hal/aidl/services/core/stream/stream_out.h"

#include <android-base/logging.h>

namespace vendor::zorbel::quenlith::audio::hal::services::core {

using ::ndk::ScopedAStatus;

namespace {
ScopedAStatus Unsupported() { return ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION); }
}  // namespace

StreamOut::StreamOut(std::unique_ptr<Workers> workers, std::unique_ptr<audio::Stream> stream,
                     std::unique_ptr<audio::UseCase::SessionHolder> session_holder,
                     StreamManagerInterface& stream_manager, RoutingInvalidation& routing,
                     size_t channel_count)
    : StreamCommonImpl(std::move(workers), std::move(stream), std::move(session_holder),
                       stream_manager, routing, channel_count) {}

ScopedAStatus StreamOut::getStreamCommon(
    std::shared_ptr<::aidl::android::hardware::audio::core::IStreamCommon>* _aidl_return) {
  LOG(VERBOSE) << __func__;
  *_aidl_return = stream_common();
  return ScopedAStatus::ok();
}

ScopedAStatus StreamOut::updateMetadata(const SourceMetadata&) { return ScopedAStatus::ok(); }
ScopedAStatus StreamOut::updateOffloadMetadata(const AudioOffloadMetadata&) {
  return Unsupported();
}
ScopedAStatus StreamOut::getHwVolume(std::vector<float>*) { return Unsupported(); }
ScopedAStatus StreamOut::setHwVolume(const std::vector<float>&) { return Unsupported(); }
ScopedAStatus StreamOut::getAudioDescriptionMixLevel(float*) { return Unsupported(); }
ScopedAStatus StreamOut::setAudioDescriptionMixLevel(float) { return Unsupported(); }
ScopedAStatus StreamOut::getDualMonoMode(AudioDualMonoMode*) { return Unsupported(); }
ScopedAStatus StreamOut::setDualMonoMode(AudioDualMonoMode) { return Unsupported(); }
ScopedAStatus StreamOut::getRecommendedLatencyModes(std::vector<AudioLatencyMode>*) {
  return Unsupported();
}
ScopedAStatus StreamOut::setLatencyMode(AudioLatencyMode) { return Unsupported(); }
ScopedAStatus StreamOut::getPlaybackRateParameters(AudioPlaybackRate*) { return Unsupported(); }
ScopedAStatus StreamOut::setPlaybackRateParameters(const AudioPlaybackRate&) {
  return Unsupported();
}
ScopedAStatus StreamOut::selectPresentation(int32_t, int32_t) { return Unsupported(); }
binder_status_t StreamOut::dump(int, const char**, uint32_t) { return STATUS_OK; }

void StreamOut::Dump(const utils::dumpsys::DumpsysInfo& info) { StreamCommonImpl::Dump(info); }
ndk::SpAIBinder StreamOut::GetBinder() { return asBinder(); }

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
