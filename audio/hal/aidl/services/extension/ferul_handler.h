#pragma once

#include <aidl/vendor/zorbel/quenlith/audio/extension/BnFerulHandler.h>

#include "audio/hal/aidl/services/extension/restart_worker.h"

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

// Restarts the service when an updated resource module has been installed.
class FerulHandler : public ::aidl::vendor::zorbel::quenlith::audio::extension::BnFerulHandler {
 public:
  using ApexType = ::aidl::vendor::zorbel::quenlith::audio::extension::ApexType;

  // `restart_worker` outlives the handler.
  explicit FerulHandler(RestartWorker* restart_worker) : restart_worker_(restart_worker) {}

  ::ndk::ScopedAStatus notifyApexUpdateCompletion(ApexType type) override;

 private:
  RestartWorker* const restart_worker_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
