#pragma once

#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Volume of a stream, one gain per channel (callers may pass one value for
// all). Implemented by the gain processor, the MMAP and offload drivers and
// the telephony tuner; called from binder threads.
class VolumeControlInterface {
 public:
  virtual ~VolumeControlInterface() = default;
  // False when the volumes are refused.
  virtual bool SetVolume(const std::vector<float>& volumes) = 0;
  virtual std::vector<float> GetVolume() = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
