// Asks the restart worker for a restart after a resource module update and only logs other module
// types. The caller gets ok either way.
#define LOG_TAG "ASvc::FerulHandler"

#include "audio/hal/aidl/services/extension/ferul_handler.h"

#include <android-base/logging.h>

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

::ndk::ScopedAStatus FerulHandler::notifyApexUpdateCompletion(ApexType type) {
  LOG(INFO) << __func__ << ": " << toString(type);
  if (type == ApexType::RESOURCE) restart_worker_->RequestRestart(descriptor, toString(type));
  return ::ndk::ScopedAStatus::ok();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
