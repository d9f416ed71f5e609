#pragma once

#include <aidl/android/hardware/audio/core/IBluetooth.h>

namespace vendor::zorbel::quenlith::audio::hal::audio {

using ScoMode = ::aidl::android::hardware::audio::core::IBluetooth::ScoConfig::Mode;

// Told after each SCO configuration: the link's mode (UNSPECIFIED while SCO
// is off), then its noise-reduction state. Called on a binder thread with
// no lock held.
class ScoListener {
 public:
  virtual ~ScoListener() = default;
  virtual void OnScoModeChanged(ScoMode mode) = 0;
  virtual void OnScoNrecChanged(bool enabled) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
