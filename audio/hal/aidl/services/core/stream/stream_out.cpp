// Serves the binder calls of one playback stream on top of the shared stream implementation.
// Setters for metadata, volume and playback rate log the request, run an internal method and log
// its status under the same entry. Operations that touch the stream test the closed flag, take the
// mutex and then test the stream pointer again, because a close can come in between. Volume and
// playback rate are answered from cached values, while latency modes come from the periodic
// worker.
#define LOG_TAG "ASvc::StreamOut"

#include "audio/hal/aidl/services/core/stream/stream_out.h"

#include <android-base/logging.h>

#include <algorithm>
#include <string>

#include "audio/hal/aidl/services/core/stream/stream_front_end_helpers.h"
#include "audio/hal/aidl/utils/interactionlogger/logger.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

using ::ndk::ScopedAStatus;
using utils::interactionlogger::ToLogText;
using Argument = utils::interactionlogger::StreamLogger::Argument;
using front_end::IndexedArguments;
using front_end::Status;

namespace {

ScopedAStatus Unsupported() { return Status(EX_UNSUPPORTED_OPERATION); }

// Neutral rate that getPlaybackRateParameters reports until a client sets another. It passes
// IsValidPlaybackRate itself, so a client can send the reported value straight back.
StreamOut::AudioPlaybackRate InitialPlaybackRate() {
  StreamOut::AudioPlaybackRate rate;
  rate.speed = 1.0f;
  rate.pitch = 1.0f;
  rate.timestretchMode = StreamOut::AudioPlaybackRate::TimestretchMode::DEFAULT;
  rate.fallbackMode = StreamOut::AudioPlaybackRate::TimestretchFallbackMode::MUTE;
  return rate;
}

// Speed may vary from 0.5 to 3.0 inclusive, but pitch must be exactly 1.0: speed 3.0 with pitch
// 1.0 passes, while speed 3.1 or pitch 1.01 fails.
bool IsValidPlaybackRate(const StreamOut::AudioPlaybackRate& rate) {
  using FallbackMode = StreamOut::AudioPlaybackRate::TimestretchFallbackMode;
  // The reserved fallback modes are refused whatever the speed and pitch are.
  if (rate.fallbackMode == FallbackMode::SYS_RESERVED_CUT_REPEAT ||
      rate.fallbackMode == FallbackMode::SYS_RESERVED_DEFAULT) {
    return false;
  }
  // Written so that a NaN speed or pitch fails as well.
  return rate.speed >= 0.5f && rate.speed <= 3.0f && rate.pitch == 1.0f;
}

// Only the sample rate must be positive; zero is accepted for the others. For example, 44100 Hz
// with bit rate 0, delay 576 and padding 0 passes, while sample rate 0 fails.
bool IsValidOffloadMetadata(const StreamOut::AudioOffloadMetadata& metadata) {
  return metadata.sampleRate > 0 && metadata.averageBitRatePerSecond >= 0 &&
         metadata.delayFrames >= 0 && metadata.paddingFrames >= 0;
}

}  // namespace

StreamOut::StreamOut(std::unique_ptr<Workers> workers, std::unique_ptr<audio::Stream> stream,
                     std::unique_ptr<audio::UseCase::SessionHolder> session_holder,
                     StreamManagerInterface& stream_manager, RoutingInvalidation& routing,
                     size_t channel_count)
    : StreamCommonImpl(std::move(workers), std::move(stream), std::move(session_holder),
                       stream_manager, routing, channel_count),
      playback_rate_(InitialPlaybackRate()) {}

ScopedAStatus StreamOut::getStreamCommon(
    std::shared_ptr<::aidl::android::hardware::audio::core::IStreamCommon>* _aidl_return) {
  LOG(VERBOSE) << __func__;
  *_aidl_return = stream_common();
  return ScopedAStatus::ok();
}

ScopedAStatus StreamOut::updateMetadata(const SourceMetadata& in_sourceMetadata) {
  std::vector<Argument> arguments = {
      {"track_size", std::to_string(in_sourceMetadata.tracks.size())}};
  // With no tracks, minmax_element would return the end iterator, which must not be dereferenced,
  // so an empty update logs just its track size.
  if (!in_sourceMetadata.tracks.empty()) {
    // Tracks are compared by gain alone: gains 0.2, 1.0 and 0.5 log max_gain 1.0 and min_gain 0.2.
    const auto [min, max] =
        std::minmax_element(in_sourceMetadata.tracks.begin(), in_sourceMetadata.tracks.end(),
                            [](const auto& a, const auto& b) { return a.gain < b.gain; });
    arguments.push_back({"max_gain", ToLogText(max->gain)});
    arguments.push_back({"min_gain", ToLogText(min->gain)});
  }
  const uint64_t entry = LogOperation(__func__, std::move(arguments));
  return LogResult(entry, UpdateMetadataInternal(in_sourceMetadata));
}

// Works in three steps, each reached only if the one before succeeded: check the tags of every
// track, set the active track count, then tell the stream manager. A single bad tag therefore
// leaves the count unchanged and the listeners uninformed. An empty track list skips the loop and
// sets the count to zero.
ScopedAStatus StreamOut::UpdateMetadataInternal(const SourceMetadata& metadata) {
  constexpr char kOperation[] = "updateMetadata";
  for (const auto& track : metadata.tracks) {
    if (ScopedAStatus status = ValidateAudioTrackAttributeTags(track.tags); !status.isOk()) {
      LOG(ERROR) << kOperation << ": invalid metadata tags";
      return status;
    }
  }
  if (ScopedAStatus status = SetActiveTrackCount(kOperation, metadata.tracks.size());
      !status.isOk()) {
    return status;
  }
  // The manager runs its metadata listeners on this same binder thread, so a slow listener delays
  // the client's call. This method holds no lock of its own here.
  stream_manager_.UpdateSourceMetadata(name_, metadata);
  return ScopedAStatus::ok();
}

ScopedAStatus StreamOut::updateOffloadMetadata(const AudioOffloadMetadata& in_offloadMetadata) {
  const uint64_t entry =
      LogOperation(__func__, {{"in_offloadMetadata", in_offloadMetadata.toString()}});
  return LogResult(entry, UpdateOffloadMetadataInternal(in_offloadMetadata));
}

ScopedAStatus StreamOut::UpdateOffloadMetadataInternal(const AudioOffloadMetadata& metadata) {
  constexpr char kOperation[] = "updateOffloadMetadata";
  if (closed_) return ClosedError(kOperation);
  if (!IsValidOffloadMetadata(metadata)) {
    LOG(ERROR) << Prefix(kOperation) << "invalid offload metadata = " << metadata.toString();
    return Status(EX_ILLEGAL_ARGUMENT);
  }
  // The closed flag was read without the lock, so the stream may be gone by the time the lock is
  // held; the null check below covers that case.
  std::lock_guard lock(mutex_);
  if (stream_ == nullptr) return ClosedError(kOperation);
  audio::CompressOffloadInterface* offload = stream_->compress_offload_interface();
  if (offload == nullptr) {
    LOG(ERROR) << kOperation << ": this stream is not a compressed offload stream";
    return Unsupported();
  }
  // Only delay and padding frames go to the offload interface; sample rate and bit rate are
  // validated but not passed on. A refusal is reported as an illegal argument.
  if (!offload->SetPlaybackMetadata(metadata.delayFrames, metadata.paddingFrames)) {
    return Status(EX_ILLEGAL_ARGUMENT);
  }
  return ScopedAStatus::ok();
}

// Returns the cached volumes, not a value read back from the hardware.
ScopedAStatus StreamOut::getHwVolume(std::vector<float>* _aidl_return) {
  if (closed_) return ClosedError(__func__);
  std::lock_guard lock(mutex_);
  if (stream_ == nullptr) return ClosedError(__func__);
  if (stream_->volume_control_interface() == nullptr) {
    LOG(WARNING) << Prefix(__func__) << "do not support HW volume control";
    return Unsupported();
  }
  *_aidl_return = channel_volumes_;
  return ScopedAStatus::ok();
}

ScopedAStatus StreamOut::setHwVolume(const std::vector<float>& in_channelVolumes) {
  const uint64_t entry =
      LogOperation(__func__, IndexedArguments("in_channelVolumes", in_channelVolumes));
  return LogResult(entry, SetHwVolumeInternal(in_channelVolumes));
}

ScopedAStatus StreamOut::SetHwVolumeInternal(const std::vector<float>& volumes) {
  constexpr char kOperation[] = "setHwVolume";
  if (closed_) return ClosedError(kOperation);
  // An empty vector gets its own check and log text, ahead of the range check.
  if (volumes.empty()) {
    LOG(ERROR) << Prefix(kOperation) << "empty volume";
    return Status(EX_ILLEGAL_ARGUMENT);
  }
  if (!AreValidChannelVolumes(volumes)) {
    LOG(ERROR) << Prefix(kOperation) << "invalid volumes: " << ToLogText(volumes);
    return Status(EX_ILLEGAL_ARGUMENT);
  }
  std::lock_guard lock(mutex_);
  if (stream_ == nullptr) return ClosedError(kOperation);
  if (!stream_->SetVolume(volumes)) {
    LOG(INFO) << Prefix(kOperation) << "do not support HW volume control";
    return Unsupported();
  }
  LOG(INFO) << Prefix(kOperation) << "volumes = " << ToLogText(volumes);
  // Cached only after the stream accepted the volumes. If {1.0, 1.0} was applied and {0.5, 0.5} is
  // then refused, getHwVolume still returns {1.0, 1.0}.
  channel_volumes_ = volumes;
  return ScopedAStatus::ok();
}

// These four answer unsupported whether or not the stream is closed, and the getters leave their
// result untouched.
ScopedAStatus StreamOut::getAudioDescriptionMixLevel(float*) { return Unsupported(); }
ScopedAStatus StreamOut::setAudioDescriptionMixLevel(float) { return Unsupported(); }
ScopedAStatus StreamOut::getDualMonoMode(AudioDualMonoMode*) { return Unsupported(); }
ScopedAStatus StreamOut::setDualMonoMode(AudioDualMonoMode) { return Unsupported(); }

// A stream without a periodic worker yields an empty list instead of an error.
std::vector<StreamOut::AudioLatencyMode> StreamOut::SupportedLatencyModes() {
  PeriodicWorker* worker = workers_->periodic_worker();
  return worker != nullptr ? worker->supported_latency_modes() : std::vector<AudioLatencyMode>{};
}

ScopedAStatus StreamOut::getRecommendedLatencyModes(std::vector<AudioLatencyMode>* _aidl_return) {
  if (closed_) return ClosedError(__func__);
  *_aidl_return = SupportedLatencyModes();
  LOG(INFO) << __func__ << ": modes = " << ToLogText(*_aidl_return);
  return ScopedAStatus::ok();
}

ScopedAStatus StreamOut::setLatencyMode(AudioLatencyMode in_mode) {
  if (closed_) return ClosedError(__func__);
  const std::vector<AudioLatencyMode> modes = SupportedLatencyModes();
  // An empty list makes every mode fail here, so a stream without a periodic worker is turned away
  // before the worker is dereferenced below.
  if (std::find(modes.begin(), modes.end(), in_mode) == modes.end()) {
    LOG(ERROR) << Prefix(__func__) << "unsupported mode " << toString(in_mode);
    return Status(EX_ILLEGAL_ARGUMENT);
  }
  std::lock_guard lock(mutex_);
  if (stream_ == nullptr) return ClosedError(__func__);
  if (!workers_->periodic_worker()->SetLatencyMode(in_mode)) {
    LOG(ERROR) << Prefix(__func__) << "mode " << toString(in_mode) << " not support";
    return Status(EX_ILLEGAL_ARGUMENT);
  }
  return ScopedAStatus::ok();
}

// Call with the mutex held and after the null check on the stream, which is dereferenced at once.
// Being a compressed offload stream is not enough; the interface must also report that it can set
// the rate.
bool StreamOut::IsPlaybackRateSupported() {
  audio::CompressOffloadInterface* offload = stream_->compress_offload_interface();
  return offload != nullptr && offload->IsSettingPlaybackRateSupported();
}

ScopedAStatus StreamOut::getPlaybackRateParameters(AudioPlaybackRate* _aidl_return) {
  if (closed_) return ClosedError(__func__);
  std::lock_guard lock(mutex_);
  if (stream_ == nullptr) return ClosedError(__func__);
  if (!IsPlaybackRateSupported()) {
    LOG(ERROR) << __func__ << ": " << name_ << " unsupported";
    return Unsupported();
  }
  *_aidl_return = playback_rate_;
  return ScopedAStatus::ok();
}

ScopedAStatus StreamOut::setPlaybackRateParameters(const AudioPlaybackRate& in_playbackRate) {
  const uint64_t entry = LogOperation(__func__, {{"in_playbackRate", in_playbackRate.toString()}});
  return LogResult(entry, SetPlaybackRateParametersInternal(in_playbackRate));
}

ScopedAStatus StreamOut::SetPlaybackRateParametersInternal(const AudioPlaybackRate& rate) {
  constexpr char kOperation[] = "setPlaybackRateParameters";
  if (closed_) return ClosedError(kOperation);
  if (!IsValidPlaybackRate(rate)) {
    LOG(ERROR) << Prefix(kOperation) << "invalid rate = " << rate.toString();
    return Status(EX_ILLEGAL_ARGUMENT);
  }
  std::lock_guard lock(mutex_);
  if (stream_ == nullptr) return ClosedError(kOperation);
  // Passing this check also means the offload interface is not null, which the SetPlaybackRate
  // call below relies on.
  if (!IsPlaybackRateSupported()) {
    LOG(ERROR) << kOperation << ": " << name_ << " unsupported";
    return Unsupported();
  }
  LOG(INFO) << Prefix(kOperation) << "playback rate = " << rate.toString();
  playback_rate_ = rate;
  if (!stream_->compress_offload_interface()->SetPlaybackRate(rate)) {
    LOG(INFO) << Prefix(kOperation) << "failed to set playback rate";
    return Unsupported();
  }
  return ScopedAStatus::ok();
}

ScopedAStatus StreamOut::selectPresentation(int32_t, int32_t) { return Unsupported(); }

// The command arguments are ignored, so they cannot change what is dumped.
binder_status_t StreamOut::dump(int fd, const char**, uint32_t) {
  return front_end::DumpToFd(*this, fd);
}

void StreamOut::Dump(const utils::dumpsys::DumpsysInfo& info) { StreamCommonImpl::Dump(info); }

// Extends the common mapping with one entry. The full flag affects only the common part; the
// playback rate is added either way.
utils::YamlMapping StreamOut::ToYamlMapping(bool full) {
  utils::YamlMapping mapping = StreamCommonImpl::ToYamlMapping(full);
  mapping.Put("Playback rate", playback_rate_.toString());
  return mapping;
}

// The returned handle is a strong reference, so whoever keeps it keeps this stream object alive.
ndk::SpAIBinder StreamOut::GetBinder() { return asBinder(); }

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
