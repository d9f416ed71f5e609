#pragma once

#include <aidl/vendor/zorbel/quenlith/audio/extension/BnTelephonyHandler.h>

#include "audio/hal/aidl/services/extension/non_terrestrial_networks_control.h"

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

// Passes telephony settings beyond the call state to the module's telephony
// front end; without one every call fails with EX_NULL_POINTER.
class TelephonyHandler
    : public ::aidl::vendor::zorbel::quenlith::audio::extension::BnTelephonyHandler {
 public:
  // `telephony` may be null; otherwise it outlives the handler.
  explicit TelephonyHandler(NonTerrestrialNetworksControl* telephony) : telephony_(telephony) {}

  ::ndk::ScopedAStatus setNonTerrestrialNetworksEnabled(bool enabled) override;

 private:
  NonTerrestrialNetworksControl* const telephony_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
