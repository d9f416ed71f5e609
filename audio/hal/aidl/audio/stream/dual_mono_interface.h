#pragma once

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Switches dual-mono (every channel carries the mean of all) on or off.
class DualMonoInterface {
 public:
  virtual ~DualMonoInterface() = default;
  virtual void Enable(bool on) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
