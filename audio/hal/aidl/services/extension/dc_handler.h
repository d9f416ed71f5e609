#pragma once

#include <aidl/vendor/zorbel/quenlith/audio/extension/BnDcHandler.h>

#include <vector>

#include "audio/hal/aidl/audio/tuner/gsenet/camera_state_listener.h"
#include "audio/hal/aidl/audio/tuner/telephony_tuner.h"
#include "audio/hal/aidl/services/extension/restart_worker.h"

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

// The device controller's handler: feature switches kept in persistent
// properties (one of which restarts the service), camera and playback
// activity, and the OXQ switch of the telephony tuner. Binder threads call
// it concurrently; it keeps no state of its own.
class DcHandler : public ::aidl::vendor::zorbel::quenlith::audio::extension::BnDcHandler {
 public:
  using MorfaneFeature = ::aidl::vendor::zorbel::quenlith::audio::extension::MorfaneFeature;
  static constexpr char kPvxControlProperty[] =
      "persist.vendor.audio.pvx.control.from.audiomanager.disabled";
  static constexpr char kForceFmProperty[] = "persist.vendor.audio.force.fm.enabled";
  static constexpr char kOxqParameter[] = "audio.hal.internal.oxq.enabled";

  // `telephony_tuner` may be null; the others outlive the handler.
  DcHandler(RestartWorker* restart_worker, audio::tuner::TelephonyTuner* telephony_tuner,
            std::vector<audio::tuner::gsenet::CameraStateListener*> camera_listeners);

  ::ndk::ScopedAStatus setFeatureEnabled(MorfaneFeature feature, bool enabled) override;
  ::ndk::ScopedAStatus setIsAnyCameraOn(bool on) override;
  ::ndk::ScopedAStatus setIsAnyPlaybackActive(bool active) override;
  ::ndk::ScopedAStatus getOxqEnabled(bool* enabled) override;
  ::ndk::ScopedAStatus setOxqEnabled(bool enabled) override;

 private:
  RestartWorker* const restart_worker_;
  audio::tuner::TelephonyTuner* const telephony_tuner_;
  const std::vector<audio::tuner::gsenet::CameraStateListener*> camera_listeners_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
