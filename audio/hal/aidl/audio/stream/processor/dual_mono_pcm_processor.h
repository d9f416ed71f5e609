#pragma once

#include <atomic>

#include "audio/hal/aidl/audio/stream/dual_mono_interface.h"
#include "audio/hal/aidl/audio/stream/processor/pcm_processor.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// While enabled, every channel of a frame gets the mean of the frame's
// channels. Enable comes from binder threads; the flag is atomic.
class DualMonoPcmProcessor : public PcmProcessor, public DualMonoInterface {
 public:
  DualMonoPcmProcessor() : PcmProcessor("dual-mono") {}

  std::string ToYaml() override;
  std::optional<AlsaPcmDeviceConfig> SetUp(const AlsaPcmDeviceConfig& config) override;
  int Process(void* buffer, int frames) override;
  void Enable(bool on) override { enabled_.store(on); }

 private:
  std::atomic<bool> enabled_{false};
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
