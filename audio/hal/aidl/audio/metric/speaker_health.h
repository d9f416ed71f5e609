#pragma once

#include <cstdint>

namespace vendor::zorbel::quenlith::audio::hal::audio::metric {

// Use of an adapted feature: feature 0 unknown, 1 battery adapted audio,
// 2 media playback thermal throttle, 3 telephony thermal throttle,
// 4 acoustic shock, 5 spatial audio.
struct AdaptedInfoAtom {
  int32_t feature = 0;
  int32_t active_count = 0;
  int32_t active_duration_ms = 0;
};

struct SpeakerHealth {
  // One amplifier's health value: impedance in ohm x 100000, temperature in
  // degrees C x 100000, excursion in mm x 100000, heartbeat as the raw
  // DSP counter.
  struct Unit {
    int32_t index = 0;
    int32_t value = 0;
    bool operator==(const Unit&) const = default;
  };
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric
