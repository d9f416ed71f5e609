// Forwards the non-terrestrial networks switch to the telephony front end, or reports its absence
// as a binder exception with a message.
#define LOG_TAG "ASvc::TelephonyHandler"

#include "audio/hal/aidl/services/extension/telephony_handler.h"

#include <android-base/logging.h>

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

::ndk::ScopedAStatus TelephonyHandler::setNonTerrestrialNetworksEnabled(bool enabled) {
  LOG(INFO) << __func__ << ": " << enabled;
  // The failure is told to the caller in the status alone; no error is logged here.
  if (telephony_ == nullptr) {
    return ::ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_NULL_POINTER,
                                                              "telephony_ is nullptr!");
  }
  telephony_->SetNonTerrestrialNetworksMode(enabled);
  return ::ndk::ScopedAStatus::ok();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
