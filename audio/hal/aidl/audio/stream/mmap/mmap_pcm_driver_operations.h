#pragma once

#include <tinyalsa/asoundlib.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/stream/driver_operations.h"
#include "audio/hal/aidl/audio/stream/mmap_stream_interface.h"
#include "audio/hal/aidl/audio/stream/volume_control_interface.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// The low-latency MMAP (no-interrupt) PCM of "mmap-playback" (device 0) and
// "mmap-capture" (device 9). Audio goes through a buffer shared with the
// client; the driver opens the PCM in CreateSharedBuffer and afterwards only
// starts, stops and reports hardware positions, which never go backwards:
// a stop moves the position on to the next whole buffer (the hardware
// pointer restarts from zero at the start of the buffer) and a position is
// never reported below one reported before. No lock: driven from the
// stream's command worker; the latency (periodic worker), the gain
// (SetVolume) and what ToYaml reads (dump) are atomics.
class MmapPcmDriverOperations : public DriverOperations,
                                public MmapStreamInterface,
                                public VolumeControlInterface {
 public:
  static constexpr int kPlaybackDevice = 0;
  static constexpr int kCaptureDevice = 9;
  static constexpr size_t kPlaybackHeapBytes = 16384;
  static constexpr size_t kCaptureHeapBytes = 65536;

  MmapPcmDriverOperations(int card, bool is_output);
  ~MmapPcmDriverOperations() override;

  // Mono doubles the period count (the buffer keeps its byte size); other
  // counts change nothing.
  void SetChannelCount(int channels);
  // The capture gain's mixer (not owned); null disables SetVolume.
  void set_mixer(utils::mixer::Mixer* mixer) { mixer_ = mixer; }

  std::optional<SharedBuffer> CreateSharedBuffer() override;
  bool GetHardwarePosition(int64_t& frames, int64_t& time_ns) override;

  bool Start() override;
  bool Stop() override;
  bool GetPosition(int64_t& frames, int64_t& time_ns) override {
    return GetHardwarePosition(frames, time_ns);
  }
  int GetBulkSize() override { return static_cast<int>(pcm_config_.period_size); }
  int GetFrameSize() override;
  void SetLatency(int ms) override { latency_ms_.store(ms, std::memory_order_relaxed); }
  std::string ToYaml() override;

  // Capture only: sets "Mmap Record Gain" in dB from the first gain.
  bool SetVolume(const std::vector<float>& volumes) override;
  std::vector<float> GetVolume() override;

  const pcm_config& config() const { return pcm_config_; }

 private:
  bool IsReady() const;
  // The hardware frames so far (without the latency) and their time.
  bool GetHardwarePositionInternal(int64_t& frames, int64_t& time_ns);
  // Frames presented (playback: less the latency), never below a position
  // reported before.
  int64_t Reported(int64_t hardware_frames);

  const int card_;
  const int device_;
  const bool is_output_;
  pcm_config pcm_config_ = {};
  struct pcm* pcm_ = nullptr;
  int32_t exclusive_fd_ = -1;
  utils::mixer::Mixer* mixer_ = nullptr;
  std::atomic<float> input_gain_ = 1.0f;
  std::atomic<int32_t> latency_ms_ = 0;
  // Between Stop and the next Start the stop position is reported.
  bool stopped_ = false;
  // Hardware frames before the current run, a whole number of buffers.
  std::atomic<int64_t> position_before_stop_ = 0;
  std::atomic<int64_t> time_ns_before_stop_ = 0;
  // The largest position reported so far.
  int64_t last_reported_frames_ = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
