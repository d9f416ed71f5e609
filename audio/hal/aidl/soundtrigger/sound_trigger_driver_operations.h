#pragma once

#include <android-base/thread_annotations.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/hal/aidl/audio/stream/alsa_pcm_device_config.h"
#include "audio/hal/aidl/audio/stream/driver_operations.h"
#include "audio/hal/aidl/audio/stream/processor/pcm_processor.h"
#include "audio/hal/aidl/soundtrigger/sound_trigger_hal.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {

// Capture driver of the hotword streams: reads what the sound-trigger back
// end buffered for the client on the stream's io handle (16 kHz, 16-bit),
// through one optional PCM processor. While the DSP is gone it delivers
// silence at the stream's pace. Stop, Read, GetPosition and destruction
// hold the driver's mutex, and take the back end's mutex inside it; called
// from the stream's command worker.
class SoundTriggerDriverOperations : public audio::DriverOperations {
 public:
  static constexpr int kBulkFrames = 1024;
  static constexpr int kRate = 16000;
  static constexpr int64_t kFrameNs = 1'000'000'000 / kRate;

  SoundTriggerDriverOperations(SoundTriggerHal* hal, int32_t io_handle, int32_t channels,
                               bool internal_force);
  ~SoundTriggerDriverOperations() override;

  // Owned; replaces an earlier one. Call SetUpPcmConfig afterwards.
  void SetPcmProcessor(std::unique_ptr<audio::PcmProcessor> processor);
  // Sets the processor up for {capture, device 0, channels, 16000 Hz,
  // 1024 x 2, 16-bit}.
  void SetUpPcmConfig();

  void Dump(const utils::DumpsysInfo& info) override;
  bool Start() override;
  bool Stop() override;
  int Write(uint8_t* buffer, int size) override;
  int Read(uint8_t* buffer, int size) override;
  // Frames delivered and the time of the last of them: from the hotword's
  // DSP trigger time when there is one, else the current time.
  bool GetPosition(int64_t& frames, int64_t& time_ns) override;
  int GetBulkSize() override { return kBulkFrames; }
  int GetFrameSize() override { return channels_ * 2; }
  std::string ToYaml() override { return ""; }

  audio::AlsaPcmDeviceConfig pcm_config() const;
  audio::PcmProcessor* processor();

 private:
  void StopInternalForceLocked(const char* caller) REQUIRES(mutex_);

  mutable std::mutex mutex_;
  SoundTriggerHal* const hal_;
  const int32_t io_handle_;
  const int32_t channels_;
  int64_t total_frames_ GUARDED_BY(mutex_) = 0;
  // The trigger time and the frame total it belongs to; 0 = none yet.
  int64_t position_time_ GUARDED_BY(mutex_) = 0;
  int64_t position_base_frames_ GUARDED_BY(mutex_) = 0;
  bool internal_force_ GUARDED_BY(mutex_);
  std::unique_ptr<audio::PcmProcessor> processor_ GUARDED_BY(mutex_);
  int32_t engine_type_ GUARDED_BY(mutex_) = -1;
};

// Builds the capture driver of one hotword stream. With internal force the
// back end must accept a forced recognition first.
struct SoundTriggerDriverOperationsBuilder {
  SoundTriggerHal* hal = nullptr;
  int32_t io_handle = 0;
  int32_t channels = 0;
  bool internal_force = false;

  // Null without a back end or when the forced recognition is refused.
  std::unique_ptr<SoundTriggerDriverOperations> Build() const;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger
