#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reports of the UKT DSP's MEL processor, as read from its channel device:
// a 16-byte header (bytes 2-3 the report length, 4-5 the command id, both
// little-endian) and the command's payload.
namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt {

inline constexpr size_t kMelReadSize = 512;
inline constexpr size_t kMelHeaderSize = 16;
inline constexpr uint16_t kMelTriggerId = 296;
inline constexpr uint16_t kMelGetValueId = 297;
inline constexpr size_t kMelTriggerLength = 22;
inline constexpr size_t kMelGetValueLength = 502;
inline constexpr uint32_t kMaxMelValues = 120;

inline constexpr int kMelReadError = -5;       // nothing could be read
inline constexpr int kMelMalformedError = -22;  // a report does not parse

struct RawMelReport {
  bool is_trigger = false;   // momentary exposure (else periodic values)
  float level = 0;           // trigger
  std::vector<float> values; // periodic values, at most 120
  uint8_t block = 0;         // DSP block: 18 Bluetooth, 20 USB
};

// Parses every report of one read, in order. 0 on success; kMelMalformedError
// when a report has a wrong length or count, an unknown command, or a
// header or declared length that does not lie inside `size` bytes (then
// `reports` holds what parsed before it). Fewer than 8 bytes left stop
// parsing without error. Logs what it refuses.
int ParseMelReports(const uint8_t* data, size_t size, std::vector<RawMelReport>* reports);

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt
