#pragma once

#include <android-base/thread_annotations.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "audio/hal/aidl/effect/effect_processor.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

// The visualizer's packed block (12 bytes).
struct VisualizerBlock {
  uint8_t enable = 0;
  uint8_t normalize = 0;
  uint8_t measure = 0;
  uint8_t spare = 0;
  int32_t latency_ms = 0;
  int32_t capture_samples = 0;
};
static_assert(sizeof(VisualizerBlock) == 12);

// While enabled, switches the DSP's decoded-stream reference on ("Decoder
// Reference Enable") and reads it as 48 kHz stereo float from
// "/dev/zuq-audio_dcdoff_ref" on "visualizer-processing"; keeps an 8-bit
// mono waveform history (128 is silence) and a peak and mean square per
// block. SetParameters runs on the effect wrapper's thread and starts or
// stops the reader; the queries share the data mutex with it.
class VisualizerProcessor : public EffectProcessor {
 public:
  static constexpr char kDevicePath[] = "/dev/zuq-audio_dcdoff_ref";
  static constexpr char kControl[] = "Decoder Reference Enable";
  static constexpr size_t kRingSize = 65536;
  static constexpr size_t kBlockFrames = 480;
  static constexpr int32_t kMaxLatencyMs = 1000;
  // Measurements kept: one second of full blocks.
  static constexpr size_t kMaxMeasurements = 100;
  static constexpr int32_t kSilenceMb = -9600;

  explicit VisualizerProcessor(utils::mixer::Mixer& mixer);
  ~VisualizerProcessor() override;

  bool Initialize() override { return true; }
  bool IsParameterChanged(const void* block) override;
  bool SetParameters(const void* block) override;
  bool SetCommon(const ::aidl::android::hardware::audio::effect::Parameter::Common&) override {
    return true;
  }

  // The last capture-samples bytes before the latency, oldest first.
  std::vector<uint8_t> GetSamples();
  // {peak, rms} in millibels.
  std::pair<int32_t, int32_t> GetPeakAndRootMeanSquare();

  // One block of `frames` interleaved stereo frames into the history and
  // the measurements (normalised in place when asked).
  void ProcessBlock(float* samples, size_t frames);
  // The reader pads the history with a block of silence once this many reads
  // in a row found nothing (4 by default, 10 ms apart). Set before enabling.
  void set_empty_reads_before_silence_for_testing(int reads);

 private:
  void ProcessBlockLocked(float* samples, size_t frames) REQUIRES(data_mutex_);
  void SetUp();
  void TearDown();
  void StartThread();
  void StopThread();
  void ThreadLoop();

  utils::mixer::Mixer& mixer_;
  int fd_ = -1;  // used by the reader, or by SetParameters while it is stopped
  bool set_up_ = false;

  std::mutex data_mutex_;
  VisualizerBlock parameters_ GUARDED_BY(data_mutex_);
  std::array<uint8_t, kRingSize> ring_ GUARDED_BY(data_mutex_);
  size_t write_index_ GUARDED_BY(data_mutex_) = 0;
  int32_t latency_bytes_ GUARDED_BY(data_mutex_) = 0;
  std::deque<std::pair<double, double>> measurements_ GUARDED_BY(data_mutex_);

  std::mutex thread_mutex_;
  std::condition_variable cv_;
  bool running_ GUARDED_BY(thread_mutex_) = false;
  bool exit_ GUARDED_BY(thread_mutex_) = false;
  int empty_reads_before_silence_ GUARDED_BY(thread_mutex_) = 4;
  std::thread thread_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
