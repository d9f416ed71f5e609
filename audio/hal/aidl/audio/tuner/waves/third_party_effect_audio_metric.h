#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio/hal/aidl/audio/tuner/waves/waves_types.h"
#include "audio/hal/aidl/utils/timer/timer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves {

// How long the effect ran in each tenth of the volume range, per instance.
// No lock of its own: the Waves tuner calls it under its state mutex.
class ThirdPartyEffectVORL {
 public:
  struct Data {
    int32_t instance = 0;  // metric instance: 1 speaker, 2 USB
    std::array<int32_t, 10> active_ms{};
    std::string ToString() const;
  };

  explicit ThirdPartyEffectVORL(utils::Timer::Clock clock = {}) : clock_(std::move(clock)) {}

  static int RangeIndex(float volume);
  void UpdateTuningConfig(InstanceId instance, float volume, bool bypass);
  void ResetTuningConfig(InstanceId instance);
  const std::vector<Data>& records() const { return records_; }
  void Clear();

 private:
  struct TuningConfig {
    float volume = 0;
    utils::Timer timer;
  };
  void UpdateVORLData(InstanceId instance, int index, int64_t milliseconds);

  utils::Timer::Clock clock_;
  std::vector<std::pair<InstanceId, TuningConfig>> configs_;
  std::vector<Data> records_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves
