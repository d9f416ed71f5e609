/*
 * Defines the callback that tells listeners which capture tuning was applied, with its details
 * gathered in one struct and passed by const reference.
 */
#pragma once

#include <cstdint>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

// What the capture tuner applied.
struct CaptureTuningConfig {
  int32_t tuning_id = 0;
  int32_t channel_count = 0;
  int64_t tuning_file = 0;
  float zoom = 0.0f;
};

class CaptureTunerListener {
 public:
  virtual ~CaptureTunerListener() = default;
  virtual void OnTuningChanged(const CaptureTuningConfig& config) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
