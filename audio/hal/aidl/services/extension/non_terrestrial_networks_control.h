#pragma once

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

// What the telephony handler asks of the module's telephony front end.
// Called on a binder thread with no lock of the extension held.
class NonTerrestrialNetworksControl {
 public:
  virtual ~NonTerrestrialNetworksControl() = default;
  virtual void SetNonTerrestrialNetworksMode(bool enabled) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
