/*
 * Collects speaker health writes in one list in arrival order, so a test can check what a codec's
 * health thread reported. The writer appends under the mutex and wakes WaitFor; the test then
 * reads copies, which later writes can't change.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio/hal/aidl/audio/metric/audio_metric.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::testing {

// A metric hub that keeps the speaker health lists it is handed, by kind
// ("impedance", "temperature", "excursion", "heartbeats"). Thread-safe.
class RecordingMetric : public metric::AudioMetric {
 public:
  using Units = std::vector<metric::SpeakerHealth::Unit>;

  void WriteSpeakerImpedance(Units units) override { Record("impedance", std::move(units)); }
  void WriteSpeakerTemperature(Units units) override { Record("temperature", std::move(units)); }
  void WriteSpeakerExcursion(Units units) override { Record("excursion", std::move(units)); }
  void WriteSpeakerHeartbeats(Units units) override { Record("heartbeats", std::move(units)); }

  // Waits (at most 10 s) until `count` lists were written.
  bool WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so lists written before the call count too; a
    // timeout gives false instead of hanging the test.
    return written_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return lists_.size() >= count; });
  }
  std::vector<std::pair<std::string, Units>> lists() {
    std::lock_guard lock(mutex_);
    return lists_;
  }
  Units Of(const std::string& kind) {
    std::lock_guard lock(mutex_);
    for (const auto& [name, units] : lists_) {
      // The first list of the kind wins, so further polls don't alter the result; a kind that was
      // not written gives an empty list.
      if (name == kind) return units;
    }
    return {};
  }

 private:
  void Record(const char* kind, Units units) {
    std::lock_guard lock(mutex_);
    lists_.emplace_back(kind, std::move(units));
    written_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable written_;
  std::vector<std::pair<std::string, Units>> lists_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::testing
