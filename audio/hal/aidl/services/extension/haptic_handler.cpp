// Checks a haptic session id and forwards it to the offload library, answering bad ids and an
// absent library with different binder exceptions.
#define LOG_TAG "ASvc::HapticHandler"

#include "audio/hal/aidl/services/extension/haptic_handler.h"

#include <android-base/logging.h>

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

::ndk::ScopedAStatus HapticHandler::setHapticVolumeAudioSessionId(int32_t session_id) {
  LOG(INFO) << __func__ << ": sessionId " << session_id;
  // The id is checked before the library, so 0 answers EX_ILLEGAL_ARGUMENT even without one; -1 is
  // the one value accepted below 1.
  if (session_id <= 0 && session_id != -1) {
    LOG(ERROR) << __func__ << ": sessionId " << session_id << " is invalid";
    return ::ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
  }
  if (offload_library_ == nullptr) {
    LOG(ERROR) << __func__ << ": offload_library_ is null, cannot set session ID";
    return ::ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }
  offload_library_->SetHapticVolumeAudioSessionId(session_id);
  return ::ndk::ScopedAStatus::ok();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
