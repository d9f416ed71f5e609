#pragma once

#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/utils/timer/timer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

// How often and how long an adapted feature was active: counts an
// activation and starts its stopwatch; on deactivation adds the elapsed
// time and writes the record to the hub (when it has one), then zeroes it.
// The owner's lock guards it.
class AdaptedInfoRecorder {
 public:
  AdaptedInfoRecorder(int32_t feature, metric::AudioMetric* metric,
                      utils::Timer::Clock clock = {})
      : timer_(std::move(clock)), metric_(metric) {
    atom_.feature = feature;
  }
  // Counts one activation unless already running.
  void Activate() {
    if (timer_.IsStarted()) return;
    ++atom_.active_count;
    timer_.Start();
  }
  void Deactivate() {
    if (timer_.IsStarted()) {
      timer_.Stop();
      atom_.active_duration_ms += static_cast<int32_t>(timer_.GetElapsedMs());
    }
    if (metric_ == nullptr) return;
    metric_->WriteAdaptedInfo(atom_);
    atom_.active_count = 0;
    atom_.active_duration_ms = 0;
  }
  bool active() const { return timer_.IsStarted(); }
  const metric::AdaptedInfoAtom& atom() const { return atom_; }

 private:
  utils::Timer timer_;
  metric::AudioMetric* const metric_;
  metric::AdaptedInfoAtom atom_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
