// Carries switches and activity reports from binder clients to the objects that act on them. A
// feature flag is written to its property only when it differs, and a successful write of the
// force-FM flag asks the restart worker for a restart. The same worker is told about playback
// activity, while camera state goes to the listeners in turn. The OXQ calls go to the tuner and
// return an error when there is none.
#define LOG_TAG "ASvc::DcHandler"

#include "audio/hal/aidl/services/extension/dc_handler.h"

#include <android-base/logging.h>
#include <android-base/properties.h>

#include <string>

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

namespace {

// Writes the flag when it differs from the property's value (read with
// `default_value`); true when it was written.
bool UpdateFlagProperty(const char* name, bool default_value, bool value) {
  // An unset property counts as `default_value`. With a default of true, asking for true writes
  // nothing and leaves it unset, while asking for false stores "false". A false return therefore
  // means either no change or a failed write.
  if (android::base::GetBoolProperty(name, default_value) == value) return false;
  const std::string text = value ? "true" : "false";
  if (!android::base::SetProperty(name, text)) {
    LOG(ERROR) << "setFeatureEnabled: fail to set property " << name;
    return false;
  }
  LOG(INFO) << "setFeatureEnabled: set property " << name << " to value " << text;
  return true;
}

::ndk::ScopedAStatus NullTuner() {
  return ::ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_NULL_POINTER,
                                                            "Null telephony tuner!");
}

}  // namespace

DcHandler::DcHandler(RestartWorker* restart_worker, audio::tuner::TelephonyTuner* telephony_tuner,
                     std::vector<audio::tuner::gsenet::CameraStateListener*> camera_listeners)
    : restart_worker_(restart_worker),
      telephony_tuner_(telephony_tuner),
      camera_listeners_(std::move(camera_listeners)) {}

::ndk::ScopedAStatus DcHandler::setFeatureEnabled(MorfaneFeature feature, bool enabled) {
  LOG(DEBUG) << __func__ << ": feature " << toString(feature) << ", value " << enabled;
  switch (feature) {
    case MorfaneFeature::PVX_CONTROL_AIDL_ONLY:
      // The return value is not needed, as this flag asks for no restart.
      UpdateFlagProperty(kPvxControlProperty, false, enabled);
      break;
    case MorfaneFeature::VOIP_ROLLBACL_FM:
      // Tied to a real change, so a client that repeats the same value does not trigger another
      // restart, and neither does a failed write.
      if (UpdateFlagProperty(kForceFmProperty, true, enabled)) {
        restart_worker_->RequestRestart(descriptor, toString(feature));
      }
      break;
    // Other features are answered with ok and change nothing.
    default:
      break;
  }
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus DcHandler::setIsAnyCameraOn(bool on) {
  LOG(INFO) << __func__ << ": " << on;
  // The list is const and needs no lock, but its entries must not be null. Listeners run on the
  // binder thread, so overlapping calls can reach them at the same time.
  for (audio::tuner::gsenet::CameraStateListener* listener : camera_listeners_) {
    listener->OnCameraStateChange(on);
  }
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus DcHandler::setIsAnyPlaybackActive(bool active) {
  LOG(INFO) << __func__ << ": " << active;
  restart_worker_->SetHasActiveStreams(active);
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus DcHandler::getOxqEnabled(bool* enabled) {
  if (telephony_tuner_ == nullptr) return NullTuner();
  const std::optional<bool> value = telephony_tuner_->GetParameter(kOxqParameter);
  // Unlike the PVX getters, this has no cached flag to fall back on, so a missing value becomes an
  // error and the output stays unwritten.
  if (!value.has_value()) {
    return ::ndk::ScopedAStatus::fromExceptionCodeWithMessage(
        EX_NULL_POINTER, "Null Audio Vornlet Enabled parameter value!");
  }
  *enabled = *value;
  LOG(INFO) << __func__ << ": " << *enabled;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus DcHandler::setOxqEnabled(bool enabled) {
  LOG(INFO) << __func__ << ": " << enabled;
  if (telephony_tuner_ == nullptr) return NullTuner();
  telephony_tuner_->SetParameter(kOxqParameter, enabled);
  return ::ndk::ScopedAStatus::ok();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
