#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "audio/hal/aidl/audio/device/speaker/codec_interface.h"
#include "audio/hal/aidl/audio/device/speaker/health_poller.h"
#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/audio/path_controller.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {

// Acoustic-shock use: activations and time, written as adapted-info kind 4.
struct AcousticShockTracker {
  bool running = false;
  std::chrono::steady_clock::time_point started;
  metric::AdaptedInfoAtom atom{.feature = 4};
};

// Chooses the speaker's "adapted-..." mixer path from the enabled port, the
// audio mode, battery throttling and proximity (acoustic-shock protection)
// and keeps exactly that path applied. Counts acoustic-shock activations
// for the metrics. Thread-safe: every operation takes the control's mutex
// (lock order: the speaker mutex, then this one).
class AdaptedRouteControl {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `metric` may be null (no acoustic-shock tracking).
  AdaptedRouteControl(PathController* path_controller, metric::AudioMetric* metric);

  void Enable(std::string_view port);
  void Disable(std::string_view port);
  void UpdateAudioMode(AudioMode mode);
  void SetBatteryThrottleCurrentLimit(bool on);
  void SetProximitySensorValue(int value);
  // True in a call or communication with "speaker" enabled.
  bool ShouldEnableProximityCallback();

  std::string route();
  // Test hooks.
  void set_sleep(SleepFunction sleep) { sleep_ = std::move(sleep); }
  void set_clock(Clock clock) { clock_ = std::move(clock); }

 private:
  void UpdateLocked() REQUIRES(mutex_);
  bool InCallLocked() const REQUIRES(mutex_);

  PathController* const path_controller_;
  metric::AudioMetric* const metric_;
  SleepFunction sleep_ = DefaultSleep;
  Clock clock_ = [] { return std::chrono::steady_clock::now(); };
  std::mutex mutex_;
  AudioMode audio_mode_ GUARDED_BY(mutex_) = AudioMode::NORMAL;
  std::string port_ GUARDED_BY(mutex_);
  std::string route_ GUARDED_BY(mutex_);
  bool battery_throttled_ GUARDED_BY(mutex_) = false;
  bool acoustic_shock_active_ GUARDED_BY(mutex_) = false;
  bool enabled_ GUARDED_BY(mutex_) = false;
  bool proximity_near_ GUARDED_BY(mutex_) = false;
  std::optional<AcousticShockTracker> acoustic_shock_metric_ GUARDED_BY(mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
