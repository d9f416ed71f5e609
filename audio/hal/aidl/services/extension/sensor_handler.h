#pragma once

#include <aidl/vendor/zorbel/quenlith/audio/extension/BnSensorHandler.h>

#include "audio/hal/aidl/audio/device/speaker/speaker.h"

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

// Hands display states to the speaker device; without one every call
// answers EX_UNSUPPORTED_OPERATION.
class SensorHandler : public ::aidl::vendor::zorbel::quenlith::audio::extension::BnSensorHandler {
 public:
  // `speaker` may be null; otherwise it outlives the handler.
  explicit SensorHandler(audio::device::speaker::Speaker* speaker) : speaker_(speaker) {}

  ::ndk::ScopedAStatus setAlwaysAvailableDisplayEnabled(bool enabled) override;

 private:
  audio::device::speaker::Speaker* const speaker_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
