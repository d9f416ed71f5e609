#pragma once

#include <aidl/android/media/audio/common/AudioProfile.h>
#include <android-base/thread_annotations.h>
#include <audio_utils/PowerLog.h>
#include <tinyalsa/asoundlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/stream/alsa_pcm_device_config.h"
#include "audio/hal/aidl/audio/stream/driver_operations.h"
#include "audio/hal/aidl/audio/stream/processor/pcm_processor_chain.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// A PCM device over tinyalsa with an optional chain of PCM processors run
// inside Write and Read. Every operation holds the driver's mutex, so
// position queries and bursts never interleave. Bursts allocate nothing:
// the read buffer is sized when the configuration is set up, and playback
// is processed in place in the caller's buffer. Also used outside streams as
// a plain object that opens a PCM and keeps it running.
class TinyalsaPcmDriverOperations : public DriverOperations {
 public:
  // `keep_default_stop_threshold`: only USB audio keeps tinyalsa's default.
  TinyalsaPcmDriverOperations(int card, const AlsaPcmDeviceConfig& config,
                              bool keep_default_stop_threshold = false);
  ~TinyalsaPcmDriverOperations() override;

  // Appends a processor (owned) and sets the PCM configuration up again.
  // Call before Start.
  PcmProcessor* AddPcmProcessor(std::unique_ptr<PcmProcessor> processor);

  bool Start() override;
  bool Stop() override;
  int Write(uint8_t* buffer, int size) override;
  int Read(uint8_t* buffer, int size) override;
  bool GetPosition(int64_t& frames, int64_t& time_ns) override;
  int GetBulkSize() override;
  int GetFrameSize() override;
  void SetLatency(int ms) override;
  std::string ToYaml() override;

  // A drop paces its caller by sleeping 60 % of the burst's duration, at
  // most this long, without the driver's mutex.
  static constexpr std::chrono::microseconds kMaxDropSleep{200000};
  using Sleeper = std::function<void(std::chrono::microseconds)>;
  // Tests replace the drop's sleep. Call before the driver is used.
  void SetSleeperForTesting(Sleeper sleeper) { sleeper_ = std::move(sleeper); }

  // What the PCM is (or will be) opened with.
  pcm_config GetPcmConfig();
  int64_t total_transmitted_frames();

  // min buffer = period size; latency = period size x count x 1000 / rate.
  static bool GetMinimumBufferSizeAndLatency(const AlsaPcmDeviceConfig& config,
                                             int& min_buffer_frames, int& latency_ms);
  static int GetFrameSize(const pcm_config& config);
  // Minimum period count the device accepts; 0 when unknown.
  static int GetPeriodCount(int card, int device, bool is_output);
  static std::vector<::aidl::android::media::audio::common::AudioProfile> GetSupportedProfiles(
      int card, int device, bool is_output);
  static std::string PcmConfigToString(const pcm_config& config);

 private:
  void SetUpPcmConfigLocked() REQUIRES(mutex_);
  bool OpenAndPrepareLocked() REQUIRES(mutex_);
  void ClosePcmLocked() REQUIRES(mutex_);
  int PcmFrameSizeLocked() const REQUIRES(mutex_);
  int StreamFrameSizeLocked() const REQUIRES(mutex_);
  std::chrono::microseconds DropSleepLocked(int64_t frames) const REQUIRES(mutex_);
  void SleepForDrop(std::chrono::microseconds duration) EXCLUDES(mutex_);

  std::mutex mutex_;
  const int card_;
  const AlsaPcmDeviceConfig device_config_;
  const bool keep_default_stop_threshold_;
  struct pcm* pcm_ GUARDED_BY(mutex_) = nullptr;
  pcm_config pcm_config_ GUARDED_BY(mutex_) = {};
  int64_t total_transmitted_frames_ GUARDED_BY(mutex_) = 0;
  PcmProcessorChain processor_chain_ GUARDED_BY(mutex_);
  int32_t latency_ms_ GUARDED_BY(mutex_) = -1;
  std::vector<uint8_t> read_buffer_ GUARDED_BY(mutex_);
  std::unique_ptr<android::PowerLog> power_log_ GUARDED_BY(mutex_);
  Sleeper sleeper_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
