#pragma once

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Pause, resume and flush of a driver that supports them.
class ControllableInterface {
 public:
  virtual ~ControllableInterface() = default;
  virtual bool Pause() = 0;
  virtual bool Resume() = 0;
  virtual bool Flush() = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
