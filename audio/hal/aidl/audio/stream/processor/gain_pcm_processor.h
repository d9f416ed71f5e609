#pragma once

#include <atomic>

#include "audio/hal/aidl/audio/stream/processor/pcm_processor.h"
#include "audio/hal/aidl/audio/stream/volume_control_interface.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Software gain with a linear ramp over the burst after a change. SetVolume
// comes from binder threads while bursts run: the target is atomic and read
// once per burst.
class GainPcmProcessor : public PcmProcessor, public VolumeControlInterface {
 public:
  GainPcmProcessor() : PcmProcessor("gain") {}

  std::string ToYaml() override;
  std::optional<AlsaPcmDeviceConfig> SetUp(const AlsaPcmDeviceConfig& config) override;
  int Process(void* buffer, int frames) override;

  // The first value, clamped to 0.0..1.0, becomes the target gain.
  bool SetVolume(const std::vector<float>& volumes) override;
  std::vector<float> GetVolume() override;

 private:
  std::atomic<float> target_gain_{1.0f};
  std::atomic<float> current_gain_{1.0f};
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
