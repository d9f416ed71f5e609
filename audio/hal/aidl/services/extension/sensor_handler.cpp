// Passes the always-available display flag to the speaker device, or logs an error and refuses
// when there is none.
#define LOG_TAG "ASvc::SensorHandler"

#include "audio/hal/aidl/services/extension/sensor_handler.h"

#include <android-base/logging.h>

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

::ndk::ScopedAStatus SensorHandler::setAlwaysAvailableDisplayEnabled(bool enabled) {
  LOG(INFO) << __func__ << ": " << enabled;
  // The pointer is fixed at construction, so this check needs no lock.
  if (speaker_ == nullptr) {
    LOG(ERROR) << __func__ << ": speaker device missing";
    return ::ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }
  speaker_->SetAlwaysAvailableDisplayEnabled(enabled);
  return ::ndk::ScopedAStatus::ok();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
