// Answers sound-trigger binder calls by one of three paths: with skip_dsp_ set, a logged warning
// and a canned success; with no back end, an error status; otherwise a call on hal_ whose int
// result decides the status. The skip test comes first, so a null hal_ does no harm in that mode.
// The model parameter calls take none of these paths: they log and succeed. After construction
// only the global callback changes, and mutex_ guards it.
#define LOG_TAG "StHal::SoundTrigger"

#include "audio/hal/aidl/services/soundtrigger/sound_trigger.h"

#include <android-base/logging.h>
#include <errno.h>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::services::soundtrigger {

using ::ndk::ScopedAStatus;

namespace {

constexpr const char* kTag = "StHal::SoundTrigger";

// The caller passes its own __func__, since using it in here would log LogStub as the name.
void LogStub(const char* function) {
  LOG(WARNING) << function << ": DSP isn't ready, execute stub API.";
}

}  // namespace

// Codes keep their sign: a -22 from the back end reaches the client as service-specific error -22.
ScopedAStatus SoundTrigger::ToStatus(int result) {
  return result == 0 ? ScopedAStatus::ok() : ScopedAStatus::fromServiceSpecificError(result);
}

ScopedAStatus SoundTrigger::getProperties(Properties* _aidl_return) {
  if (skip_dsp_) {
    LogStub(__func__);
    *_aidl_return = Properties{};
    _aidl_return->supportedModelArch = "stub,uuid";
    return ScopedAStatus::ok();
  }
  // Unlike the other forwarding calls, a back-end failure is not passed on with its own code: each
  // nonzero result, and a null back end too, becomes -EINVAL.
  if (hal_ == nullptr || hal_->GetProperties(_aidl_return) != 0) return ToStatus(-EINVAL);
  return ScopedAStatus::ok();
}

ScopedAStatus SoundTrigger::registerGlobalCallback(const std::shared_ptr<GlobalCallback>& callback) {
  {
    std::lock_guard lock(mutex_);
    global_callback_ = callback;
  }
  // Must stay outside the scope above: SendOnResourcesAvailable locks the same non-recursive mutex
  // and would deadlock. A null callback is stored as well; it leads to a logged error there while
  // registration still returns OK.
  SendOnResourcesAvailable();
  return ScopedAStatus::ok();
}

// Copies the pointer under the lock but calls out without it, so a callback that registers again
// from inside the call cannot deadlock. The copy also keeps the object alive if another thread
// replaces it meanwhile.
void SoundTrigger::SendOnResourcesAvailable() {
  std::shared_ptr<GlobalCallback> callback;
  {
    std::lock_guard lock(mutex_);
    callback = global_callback_;
  }
  if (callback == nullptr) {
    LOG(ERROR) << __func__ << ": global_callback doesn't register";
    return;
  }
  // The returned status is dropped, so a failing client does not make its registration fail.
  callback->onResourcesAvailable();
}

ScopedAStatus SoundTrigger::loadSoundModel(const SoundModel& model,
                                           const std::shared_ptr<Callback>& callback,
                                           int32_t* _aidl_return) {
  if (skip_dsp_) {
    LOG(WARNING) << __func__ << ": SoundCard doesn't exist, execute stub API.";
    *_aidl_return = 0;
    return ScopedAStatus::ok();
  }
  if (hal_ == nullptr) return ToStatus(-ENODEV);
  return ToStatus(hal_->LoadModel(model, callback, _aidl_return));
}

ScopedAStatus SoundTrigger::loadPhraseSoundModel(const PhraseSoundModel& model,
                                                 const std::shared_ptr<Callback>& callback,
                                                 int32_t* _aidl_return) {
  if (skip_dsp_) {
    LogStub(__func__);
    *_aidl_return = 0;
    return ScopedAStatus::ok();
  }
  if (hal_ == nullptr) return ToStatus(-ENODEV);
  // Shares the back-end path of generic models: only the common part of the phrase model is handed
  // on.
  return ToStatus(hal_->LoadModel(model.common, callback, _aidl_return));
}

ScopedAStatus SoundTrigger::unloadSoundModel(int32_t handle) {
  if (skip_dsp_) {
    LogStub(__func__);
    return ScopedAStatus::ok();
  }
  if (hal_ == nullptr) return ToStatus(-ENODEV);
  return ToStatus(hal_->UnloadSoundModel(handle));
}

ScopedAStatus SoundTrigger::startRecognition(int32_t handle, int32_t device_handle,
                                             int32_t io_handle, const RecognitionConfig& config) {
  if (skip_dsp_) {
    LogStub(__func__);
    return ScopedAStatus::ok();
  }
  if (hal_ == nullptr) return ToStatus(-ENODEV);
  return ToStatus(hal_->StartRecognition(handle, device_handle, io_handle, config));
}

ScopedAStatus SoundTrigger::stopRecognition(int32_t handle) {
  if (skip_dsp_) {
    LogStub(__func__);
    return ScopedAStatus::ok();
  }
  if (hal_ == nullptr) return ToStatus(-ENODEV);
  return ToStatus(hal_->StopRecognition(handle));
}

ScopedAStatus SoundTrigger::forceRecognitionEvent(int32_t handle) {
  if (skip_dsp_) {
    LogStub(__func__);
    return ScopedAStatus::ok();
  }
  if (hal_ == nullptr) return ToStatus(-ENODEV);
  return ToStatus(hal_->ForceRecognitionEvent(handle));
}

// Leaves the optional unwritten, so one that came in empty stays empty, meaning no supported
// range.
ScopedAStatus SoundTrigger::queryParameter(int32_t /*handle*/, ModelParameter /*parameter*/,
                                           std::optional<ModelParameterRange>* /*_aidl_return*/) {
  LOG(WARNING) << __func__ << ": not supported on this platform.";
  return ScopedAStatus::ok();
}

ScopedAStatus SoundTrigger::getParameter(int32_t /*handle*/, ModelParameter /*parameter*/,
                                         int32_t* /*_aidl_return*/) {
  LOG(WARNING) << __func__ << ": not supported on this platform.";
  return ScopedAStatus::ok();
}

ScopedAStatus SoundTrigger::setParameter(int32_t /*handle*/, ModelParameter /*parameter*/,
                                         int32_t /*value*/) {
  LOG(WARNING) << __func__ << ": not supported on this platform.";
  return ScopedAStatus::ok();
}

binder_status_t SoundTrigger::dump(int fd, const char** /*args*/, uint32_t /*num_args*/) {
  utils::dumpsys::internal::FileDescriptorStreamBuffer buffer(fd);
  const utils::DumpsysInfo info{&buffer, 0, {}};
  // The cast prints the back end's address, which is 0 when there is none.
  utils::Dumpsys(info, kTag) << "SoundTrigger HAL (" << static_cast<const void*>(hal_) << ")";
  utils::Dumpsys(info.Deeper(), kTag) << "Skip DSP: " << skip_dsp_;
  return STATUS_OK;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::soundtrigger
