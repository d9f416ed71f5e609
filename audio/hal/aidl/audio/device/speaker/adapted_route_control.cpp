// Works out a single speaker route name from the port, the enabled flag, the audio mode, battery
// throttling and proximity, and switches the path controller when that name changes. The setters
// store their input under the mutex and leave the rest to UpdateLocked, which recomputes the route
// from all inputs, so the result does not depend on which one changed last.
#define LOG_TAG "AHal::AdaptedRouteControl"

#include "audio/hal/aidl/audio/device/speaker/adapted_route_control.h"

#include <android-base/logging.h>

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {

namespace {

constexpr std::chrono::milliseconds kFadeOut(34);

const char* Printable(const std::string& route) { return route.empty() ? "null" : route.c_str(); }

}  // namespace

AdaptedRouteControl::AdaptedRouteControl(PathController* path_controller,
                                         metric::AudioMetric* metric)
    : path_controller_(path_controller), metric_(metric) {
  std::lock_guard lock(mutex_);
  // Without a metric the tracker stays empty, and UpdateLocked then never touches the null
  // pointer.
  if (metric_ != nullptr) acoustic_shock_metric_.emplace();
}

void AdaptedRouteControl::Enable(std::string_view port) {
  std::lock_guard lock(mutex_);
  enabled_ = true;
  port_ = port;
  UpdateLocked();
}

void AdaptedRouteControl::Disable(std::string_view port) {
  std::lock_guard lock(mutex_);
  if (port != port_) {
    LOG(WARNING) << __func__ << ": invalid disabled device " << port
                 << ", enabled device:" << port_;
  }
  enabled_ = false;
  UpdateLocked();
}

void AdaptedRouteControl::UpdateAudioMode(AudioMode mode) {
  std::lock_guard lock(mutex_);
  if (mode == audio_mode_) return;
  audio_mode_ = mode;
  UpdateLocked();
}

void AdaptedRouteControl::SetBatteryThrottleCurrentLimit(bool on) {
  std::lock_guard lock(mutex_);
  battery_throttled_ = on;
  UpdateLocked();
}

void AdaptedRouteControl::SetProximitySensorValue(int value) {
  std::lock_guard lock(mutex_);
  // Only 0 counts as near. Readings that do not change near or far, such as 5 followed by 8, end
  // at the next line.
  const bool near = value == 0;
  if (near == proximity_near_) return;
  proximity_near_ = near;
  LOG(INFO) << __func__ << ": proximity value " << value;
  UpdateLocked();
}

bool AdaptedRouteControl::ShouldEnableProximityCallback() {
  std::lock_guard lock(mutex_);
  return InCallLocked() && port_ == "speaker" && enabled_;
}

std::string AdaptedRouteControl::route() {
  std::lock_guard lock(mutex_);
  return route_;
}

bool AdaptedRouteControl::InCallLocked() const {
  return audio_mode_ == AudioMode::IN_CALL || audio_mode_ == AudioMode::IN_COMMUNICATION;
}

void AdaptedRouteControl::UpdateLocked() {
  const bool in_call = InCallLocked();
  const bool shock = proximity_near_ && in_call && port_ == "speaker";
  std::string route;
  if (enabled_) {
    if (!in_call) {
      if (port_ == "speaker") route = "adapted-speaker";
      if (port_ == "speaker-safe") route = "adapted-speaker-safe";
      if (port_ == "speaker-earpiece") route = "adapted-earpiece";
    } else {
      // Both ports share one route in a call, so moving between them there leaves the path alone.
      if (port_ == "speaker" || port_ == "speaker-safe") route = "adapted-voice-speaker";
      if (port_ == "speaker-earpiece") route = "adapted-voice-earpiece";
    }
    // The suffix order is part of the route name: "speaker" in a call, throttled and near, gives
    // "adapted-voice-speaker-battery-throttled-acoustic-shock". An unknown port keeps the name
    // empty, so no path is applied.
    if (!route.empty() && battery_throttled_) route += "-battery-throttled";
    if (!route.empty() && shock) route += "-acoustic-shock";
  }
  if (route != route_) {
    LOG(INFO) << __func__ << ": update route from " << Printable(route_) << " to "
              << Printable(route);
    // The old path is reset before the new one is applied, so the new path's settings come last.
    if (!route_.empty() && path_controller_ != nullptr) path_controller_->ResetPath(route_);
    if (!route.empty() && path_controller_ != nullptr) {
      path_controller_->ApplyPath(route);
      if (shock) {
        LOG(INFO) << __func__ << ": sleep for fade out.";
        // Sleeps with the mutex held, so other callers, route() included, wait until the fade is
        // over.
        sleep_(kFadeOut);
      }
    }
    route_ = route;
  }
  // Acts only when the shock state flips. Near at 1000 ms and far at 1500 ms reports one
  // activation of 500 ms, after which the counters restart from zero.
  if (acoustic_shock_metric_.has_value() && shock != acoustic_shock_active_) {
    AcousticShockTracker& tracker = *acoustic_shock_metric_;
    if (shock) {
      if (!tracker.running) {
        ++tracker.atom.active_count;
        tracker.running = true;
        tracker.started = clock_();
      }
    } else {
      if (tracker.running) {
        tracker.running = false;
        tracker.atom.active_duration_ms += static_cast<int32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - tracker.started)
                .count());
      }
      metric_->WriteAdaptedInfo(tracker.atom);
      tracker.atom.active_count = 0;
      tracker.atom.active_duration_ms = 0;
    }
  }
  acoustic_shock_active_ = shock;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
