/*
 * Lets gtest compare health units by index and value and print one as {index, value}; the
 * functions share the namespace of Unit so that argument-dependent lookup finds them.
 */
#pragma once

#include <ostream>

#include "audio/hal/aidl/audio/metric/tolv_data_adapter/tolv_data_adapter.h"

// Comparison and printing of health units for tests.
namespace vendor::zorbel::quenlith::audio::hal::audio::metric::SpeakerHealth {

inline bool operator==(const Unit& a, const Unit& b) {
  return a.speaker_index == b.speaker_index && a.value == b.value;
}

inline void PrintTo(const Unit& unit, std::ostream* out) {
  *out << "{" << unit.speaker_index << ", " << unit.value << "}";
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric::SpeakerHealth
