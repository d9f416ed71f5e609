/*
 * Builds byte vectors in the layout ParseMelReports reads. TriggerReport and ValuesReport make
 * complete reports, and WithLength and WithCommand then overwrite one header field to make a
 * report the parser must refuse. The Put helpers write little-endian and do not check the range,
 * so the vector must already be large enough.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/hal/aidl/audio/sound_dose/ukt/mel_report.h"

// Builders of DSP MEL reports for tests and fuzz seeds.
namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt {

inline void PutU16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = value & 0xff;
  bytes[at + 1] = value >> 8;
}

inline void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = (value >> (8 * i)) & 0xff;
}

inline void PutFloat(std::vector<uint8_t>& bytes, size_t at, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  PutU32(bytes, at, bits);
}

inline std::vector<uint8_t> TriggerReport(float level, uint8_t block) {
  // Bytes not set below stay zero; the parser looks at none of them.
  std::vector<uint8_t> bytes(kMelTriggerLength, 0);
  PutU16(bytes, 2, kMelTriggerLength);
  PutU16(bytes, 4, kMelTriggerId);
  PutFloat(bytes, 16, level);
  bytes[20] = block;
  return bytes;
}

// `count` defaults to the number of values.
inline std::vector<uint8_t> ValuesReport(const std::vector<float>& values, uint8_t block,
                                         int64_t count = -1) {
  // The report is 502 bytes long however few values it carries.
  std::vector<uint8_t> bytes(kMelGetValueLength, 0);
  PutU16(bytes, 2, kMelGetValueLength);
  PutU16(bytes, 4, kMelGetValueId);
  // Values past the 120th are left out, since the next would land on offset 496, where the count
  // goes.
  for (size_t i = 0; i < values.size() && i < kMaxMelValues; ++i) {
    PutFloat(bytes, 16 + 4 * i, values[i]);
  }
  // An explicit count is written even when it disagrees with the values: three values with count
  // 121 give a report that is sound except for its count.
  PutU32(bytes, 496, static_cast<uint32_t>(count < 0 ? values.size() : count));
  bytes[500] = block;
  return bytes;
}

// Changes only the declared length; the vector keeps its size, so the two can be made to disagree.
inline std::vector<uint8_t> WithLength(std::vector<uint8_t> bytes, uint16_t length) {
  PutU16(bytes, 2, length);
  return bytes;
}

inline std::vector<uint8_t> WithCommand(std::vector<uint8_t> bytes, uint16_t command) {
  PutU16(bytes, 4, command);
  return bytes;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt
