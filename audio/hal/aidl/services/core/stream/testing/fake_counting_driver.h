#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "audio/hal/aidl/audio/stream/driver_operations.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core::testing {

// Driver of either direction whose results the test sets; counts what it is
// asked. A write takes at most `accept` bytes (all when 0) and answers
// `write_result` instead when that is negative. A drop request (negative
// size) is counted in `dropped` only; the position counts the frames written
// and read (plus `position_offset`). All members are safe to touch from the test while workers run.
class FakeCountingDriver : public audio::DriverOperations {
 public:
  static constexpr int kFrameSize = 4;
  static constexpr int kFrames = 480;

  bool Start() override {
    ++starts;
    return start_result.load();
  }
  bool Stop() override {
    ++stops;
    return true;
  }
  int Write(uint8_t*, int size) override {
    if (write_result.load() < 0) return write_result.load();
    if (size < 0) {
      dropped += -size;
      return -size;
    }
    const int taken = accept > 0 ? std::min(accept.load(), size) : size;
    written += taken;
    return taken;
  }
  // Captures bytes of value 7.
  int Read(uint8_t* buffer, int size) override {
    if (size < 0) return -size;
    std::fill(buffer, buffer + size, 7);
    read += size;
    return size;
  }
  bool GetPosition(int64_t& frames, int64_t& time_ns) override {
    if (position_unknown) return false;
    frames = (written + read) / kFrameSize + position_offset;
    time_ns = 1000;
    return true;
  }
  int GetBulkSize() override { return kFrames; }
  int GetFrameSize() override { return kFrameSize; }
  void SetLatency(int ms) override { latency = ms; }
  std::string ToYaml() override { return "Fake: driver\n"; }

  std::atomic<int> starts = 0, stops = 0, written = 0, read = 0, dropped = 0;
  std::atomic<int> accept = 0, write_result = 0, latency = -1;
  std::atomic<bool> start_result = true;
  // Added to the position; the position is unknown while set.
  std::atomic<int64_t> position_offset = 0;
  std::atomic<bool> position_unknown = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core::testing
