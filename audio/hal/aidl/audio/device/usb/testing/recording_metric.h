/*
 * Test helpers that capture the atoms a logger writes and let a test set the time. RecordingMetric
 * overrides the metric's USB write calls and funnels them into one locked list, which tests query
 * by kind. ManualWallClock supplies the clock, so durations come out exactly as advanced.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/metric/audio_metric.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb::testing {

// Records the USB atoms handed to the metric, by kind, as text and values.
class RecordingMetric : public metric::AudioMetric {
 public:
  struct Written {
    std::string kind;  // "state", "capability", "direct", "config"
    std::string text;
    metric::VendorAtom atom;
  };

  void WriteUsbConnectionState(const metric::atom::Atom& atom) override { Record("state", atom); }
  void WriteUsbCapability(const metric::atom::Atom& atom) override { Record("capability", atom); }
  void WriteDirectUsbAccessEvent(const metric::atom::Atom& atom) override {
    Record("direct", atom);
  }
  void WriteUsbConfig(const metric::atom::Atom& atom) override { Record("config", atom); }

  // Returns copies in the order written; an unknown kind gives an empty list.
  std::vector<Written> Of(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    std::vector<Written> found;
    for (const Written& w : written_) {
      if (w.kind == kind) found.push_back(w);
    }
    return found;
  }
  size_t size() const {
    std::lock_guard lock(mutex_);
    return written_.size();
  }

 private:
  // Converts the atom right away, since callers pass locals and temporaries. An atom without
  // vendor atoms makes at(0) throw.
  void Record(const char* kind, const metric::atom::Atom& atom) {
    std::lock_guard lock(mutex_);
    written_.push_back({kind, atom.ToString(), atom.GetStatsdVendorAtoms().at(0)});
  }

  // Mutable so that the const queries can lock it.
  mutable std::mutex mutex_;
  std::vector<Written> written_;
};

// A wall clock that moves only when told.
class ManualWallClock {
 public:
  std::chrono::system_clock::time_point Now() const { return now_; }
  // Microsecond steps allow tests just below a threshold, such as 9,999,999 for 9 s.
  void Advance(std::chrono::microseconds by) { now_ += by; }
  std::function<std::chrono::system_clock::time_point()> AsClock() {
    // Captures this, so the object must outlive each clock made from it.
    return [this] { return now_; };
  }

 private:
  std::chrono::system_clock::time_point now_{std::chrono::seconds(1'800'000'000)};
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb::testing
