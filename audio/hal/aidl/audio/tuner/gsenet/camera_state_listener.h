#pragma once

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::gsenet {

// Told when the camera turns on or off (the vendor audio extension calls it
// on a binder thread).
class CameraStateListener {
 public:
  virtual ~CameraStateListener() = default;
  virtual void OnCameraStateChange(bool camera_on) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::gsenet
