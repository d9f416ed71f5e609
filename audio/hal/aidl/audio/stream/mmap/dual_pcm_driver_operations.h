#pragma once

#include <android-base/thread_annotations.h>

#include <array>
#include <memory>
#include <mutex>

#include "audio/hal/aidl/audio/stream/driver_operations.h"
#include "audio/hal/aidl/audio/stream/tinyalsa_pcm_driver_operations.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::output {

// "haptic-playback": the stream carries three 16-bit channels per frame;
// each burst is split into stereo audio for PCM device 2 and mono haptics
// for PCM device 7, two PCM drivers driven in step. Every operation holds
// the driver's mutex (each PCM driver also locks its own). A burst holds at
// most one period (480 frames); more is cut to that.
class DualPcmDriverOperations : public DriverOperations {
 public:
  static constexpr int kOutputDevice = 2;
  static constexpr int kHapticDevice = 7;
  static constexpr int kPeriodFrames = 480;
  static constexpr int kOutputBufferBytes = kPeriodFrames * 4;
  static constexpr int kHapticBufferBytes = kPeriodFrames * 2;

  explicit DualPcmDriverOperations(int card);
  ~DualPcmDriverOperations() override;

  void Dump(const utils::DumpsysInfo& info) override;
  bool Start() override;
  bool Stop() override;
  int Write(uint8_t* buffer, int size) override;
  bool GetPosition(int64_t& frames, int64_t& time_ns) override;
  int GetBulkSize() override;
  int GetFrameSize() override { return 6; }
  void SetLatency(int ms) override;
  std::string ToYaml() override;

 private:
  std::mutex mutex_;
  const std::unique_ptr<TinyalsaPcmDriverOperations> output_;
  const std::unique_ptr<TinyalsaPcmDriverOperations> haptic_;
  std::array<uint8_t, kOutputBufferBytes> output_buffer_ GUARDED_BY(mutex_) = {};
  std::array<uint8_t, kHapticBufferBytes> haptic_buffer_ GUARDED_BY(mutex_) = {};
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::output
