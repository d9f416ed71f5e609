// Answers the binder calls of a capture stream by checking the arguments and the closed flag, then
// working on the driver stream under the stream mutex. Getters answer directly, while each binder
// setter first opens an interaction-log entry and passes the status of its Internal counterpart
// through LogResult. Gains and microphone mute meet in UpdateVolume, which derives the driver's
// volume from both. Metadata goes from the tag check to the session's track count and then to the
// stream manager.
#define LOG_TAG "ASvc::StreamIn"

#include "audio/hal/aidl/services/core/stream/stream_in.h"

#include <android-base/logging.h>

#include <cmath>
#include <string>

#include "audio/hal/aidl/services/core/stream/stream_front_end_helpers.h"
#include "audio/hal/aidl/utils/interactionlogger/logger.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

using ::ndk::ScopedAStatus;
using utils::interactionlogger::ToLogText;
using front_end::IndexedArguments;
using front_end::Status;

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

// `fn` runs with the mutex held, so it must not call anything that locks it again, such as
// LogOperation or SetActiveTrackCount.
template <typename Fn>
ScopedAStatus StreamIn::WithMicrophoneControl(const char* operation, Fn&& fn) {
  if (closed_) return ClosedError(operation);
  std::lock_guard lock(mutex_);
  // The closed flag is read before the lock, so close() can still get the mutex first. This second
  // check keeps a stream destroyed in between from being dereferenced.
  if (stream_ == nullptr) return ClosedError(operation);
  audio::MicrophoneControlInterface* microphones = stream_->microphone_control_interface();
  if (microphones == nullptr) return Status(EX_UNSUPPORTED_OPERATION);
  return fn(*microphones);
}

ScopedAStatus StreamIn::getActiveMicrophones(std::vector<MicrophoneDynamicInfo>* _aidl_return) {
  return WithMicrophoneControl(__func__, [&](audio::MicrophoneControlInterface& microphones) {
    *_aidl_return = microphones.GetActiveMicrophones();
    LOG(INFO) << "getActiveMicrophones: mics " << _aidl_return->size();
    return ScopedAStatus::ok();
  });
}

ScopedAStatus StreamIn::getMicrophoneDirection(MicrophoneDirection* _aidl_return) {
  return WithMicrophoneControl(__func__, [&](audio::MicrophoneControlInterface& microphones) {
    std::optional<MicrophoneDirection> direction = microphones.GetDirection();
    // A microphone control can exist and still have no direction to report; the output is then
    // left untouched.
    if (!direction.has_value()) return Status(EX_UNSUPPORTED_OPERATION);
    *_aidl_return = *direction;
    return ScopedAStatus::ok();
  });
}

ScopedAStatus StreamIn::setMicrophoneDirection(MicrophoneDirection in_direction) {
  // LogOperation takes the stream mutex itself, so it has to return before the Internal method
  // locks the same mutex; nesting the two would deadlock.
  const uint64_t entry = LogOperation(__func__, {{"in_direction", toString(in_direction)}});
  return LogResult(entry, SetMicrophoneDirectionInternal(in_direction));
}

ScopedAStatus StreamIn::SetMicrophoneDirectionInternal(MicrophoneDirection direction) {
  if (closed_) return ClosedError("setMicrophoneDirection");
  LOG(INFO) << Prefix("setMicrophoneDirection") << "direction = " << toString(direction);
  std::lock_guard lock(mutex_);
  if (stream_ == nullptr) return ClosedError("setMicrophoneDirection");
  audio::MicrophoneControlInterface* microphones = stream_->microphone_control_interface();
  if (microphones == nullptr) return Status(EX_UNSUPPORTED_OPERATION);
  microphones->SetDirection(direction);
  return ScopedAStatus::ok();
}

ScopedAStatus StreamIn::getMicrophoneFieldDimension(float* _aidl_return) {
  return WithMicrophoneControl(__func__, [&](audio::MicrophoneControlInterface& microphones) {
    std::optional<float> zoom = microphones.GetZoom();
    if (!zoom.has_value()) return Status(EX_UNSUPPORTED_OPERATION);
    *_aidl_return = *zoom;
    return ScopedAStatus::ok();
  });
}

ScopedAStatus StreamIn::setMicrophoneFieldDimension(float in_zoom) {
  const uint64_t entry = LogOperation(__func__, {{"in_zoom", ToLogText(in_zoom)}});
  return LogResult(entry, SetMicrophoneFieldDimensionInternal(in_zoom));
}

// The range includes both ends: -1.0 and 1.0 pass, 1.5 is an illegal argument. A value in range
// that the control refuses is answered as unsupported instead.
ScopedAStatus StreamIn::SetMicrophoneFieldDimensionInternal(float zoom) {
  constexpr char kOperation[] = "setMicrophoneFieldDimension";
  if (closed_) return ClosedError(kOperation);
  // Written so that NaN fails as well.
  if (!(std::fabs(zoom) <= 1.0f)) {
    LOG(ERROR) << Prefix(kOperation) << "invalid zoom";
    return Status(EX_ILLEGAL_ARGUMENT);
  }
  LOG(INFO) << Prefix(kOperation) << "zoom = " << zoom;
  std::lock_guard lock(mutex_);
  if (stream_ == nullptr) return ClosedError(kOperation);
  audio::MicrophoneControlInterface* microphones = stream_->microphone_control_interface();
  if (microphones == nullptr || !microphones->SetZoom(zoom)) {
    return Status(EX_UNSUPPORTED_OPERATION);
  }
  return ScopedAStatus::ok();
}

ScopedAStatus StreamIn::updateMetadata(const SinkMetadata& in_sinkMetadata) {
  const uint64_t entry =
      LogOperation(__func__, {{"track_size", std::to_string(in_sinkMetadata.tracks.size())}});
  return LogResult(entry, UpdateMetadataInternal(in_sinkMetadata));
}

ScopedAStatus StreamIn::UpdateMetadataInternal(const SinkMetadata& metadata) {
  constexpr char kOperation[] = "updateMetadata";
  // Every track is checked before the session or the listeners see anything, so one bad tag
  // rejects the whole update. This check comes before the closed check, so bad tags are reported
  // on a closed stream too.
  for (const auto& track : metadata.tracks) {
    if (ScopedAStatus status = ValidateAudioTrackAttributeTags(track.tags); !status.isOk()) {
      LOG(ERROR) << kOperation << ": invalid metadata tags";
      return status;
    }
  }
  // Must be called without the mutex, because SetActiveTrackCount locks it. A closed stream stops
  // here and its metadata does not reach the listeners.
  if (ScopedAStatus status = SetActiveTrackCount(kOperation, metadata.tracks.size());
      !status.isOk()) {
    return status;
  }
  // The mutex is free again at this point, so a slow listener does not block the stream's other
  // operations.
  stream_manager_.UpdateSinkMetadata(name_, metadata);
  return ScopedAStatus::ok();
}

ScopedAStatus StreamIn::getHwGain(std::vector<float>* _aidl_return) {
  if (closed_) return ClosedError(__func__);
  std::lock_guard lock(mutex_);
  if (stream_ == nullptr) return ClosedError(__func__);
  // The driver's volume is used only to find out whether gain is supported. With stored gains
  // {0.8, 0.8} and the microphone muted, the answer is still {0.8, 0.8}.
  if (stream_->GetVolume().empty()) {
    LOG(ERROR) << Prefix(__func__) << "unsupported";
    return Status(EX_UNSUPPORTED_OPERATION);
  }
  *_aidl_return = channel_volumes_;
  return ScopedAStatus::ok();
}

ScopedAStatus StreamIn::setHwGain(const std::vector<float>& in_channelGains) {
  const uint64_t entry =
      LogOperation(__func__, IndexedArguments("in_channelGains", in_channelGains));
  return LogResult(entry, SetHwGainInternal(in_channelGains));
}

ScopedAStatus StreamIn::SetHwGainInternal(const std::vector<float>& gains) {
  constexpr char kOperation[] = "setHwGain";
  if (gains.empty()) {
    LOG(ERROR) << Prefix(kOperation) << "empty gain";
    return Status(EX_ILLEGAL_ARGUMENT);
  }
  if (closed_) return ClosedError(kOperation);
  if (!AreValidChannelVolumes(gains)) {
    LOG(ERROR) << Prefix(kOperation) << "invalid gains: " << ToLogText(gains);
    return Status(EX_ILLEGAL_ARGUMENT);
  }
  std::lock_guard lock(mutex_);
  if (stream_ == nullptr) return ClosedError(kOperation);
  LOG(INFO) << Prefix(kOperation) << "gains = " << ToLogText(gains);
  // Stored before the driver is told, because UpdateVolume reads the gains from this member. While
  // muted, the driver gets zeros and the new gains wait for the unmute.
  channel_volumes_ = gains;
  if (!UpdateVolume()) return Status(EX_UNSUPPORTED_OPERATION);
  return ScopedAStatus::ok();
}

binder_status_t StreamIn::dump(int fd, const char**, uint32_t) {
  return front_end::DumpToFd(*this, fd);
}

// AddStream in the stream manager uses this binder to set the scheduling priority of incoming
// calls.
ndk::SpAIBinder StreamIn::GetBinder() { return asBinder(); }

// The driver volume is rewritten at once, so unmuting brings the stored gains back without a new
// setHwGain. On a closed stream only the flag changes.
void StreamIn::SetMicMute(bool mute) {
  std::lock_guard lock(mutex_);
  mic_mute_ = mute;
  UpdateVolume();
}

bool StreamIn::UpdateVolume() {
  if (stream_ == nullptr) return false;
  // Muting works on a copy so that the stored gains survive: {0.5, 1.0} goes out as {0.0, 0.0}
  // while muted and as {0.5, 1.0} afterwards.
  std::vector<float> gains = channel_volumes_;
  if (mic_mute_) std::fill(gains.begin(), gains.end(), 0.0f);
  return stream_->SetVolume(gains);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
