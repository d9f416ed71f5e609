// Turns the raw bytes of one read into RawMelReport entries. ParseMelReports walks the buffer
// report by report, checks the header, command, length and count before touching the payload they
// describe, and appends each good report to the caller's vector. The small readers assemble
// little-endian numbers byte by byte, so neither alignment nor the host's byte order matters.
#define LOG_TAG "AHal::UktSoundDoseBridge"

#include "audio/hal/aidl/audio/sound_dose/ukt/mel_report.h"

#include <android-base/logging.h>

#include <cstring>

namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt {

namespace {

// The low byte comes first: f6 01 gives 0x01f6, which is 502.
uint16_t ReadU16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

uint32_t ReadU32(const uint8_t* bytes) {
  // Each byte is widened to 32 unsigned bits before the shift; as a plain int, a top byte of 128
  // or more would be shifted into the sign bit.
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

float ReadFloat(const uint8_t* bytes) {
  const uint32_t bits = ReadU32(bytes);
  float value;
  // Copying the bits is the defined way to reread them as a float; a pointer cast would break the
  // aliasing rules.
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

}  // namespace

// Appends to `reports` without clearing it, so entries the caller already has stay in front.
int ParseMelReports(const uint8_t* data, size_t size, std::vector<RawMelReport>* reports) {
  size_t offset = 0;
  while (offset < size) {
    const size_t remaining = size - offset;
    if (remaining < 8) {
      LOG(WARNING) << "GetMelDataFromUkt" << ": expect at least: 8 received: " << size;
      break;
    }
    // The header and the declared length must lie inside what was read.
    if (remaining < kMelHeaderSize) {
      LOG(ERROR) << "GetMelDataFromUkt" << ": truncated header: " << remaining << " bytes";
      return kMelMalformedError;
    }
    const uint8_t* report = data + offset;
    const uint16_t length = ReadU16(report + 2);
    const uint16_t command = ReadU16(report + 4);
    if (command == kMelTriggerId) {
      // Each command has one fixed length. This also guarantees progress: offset moves by 22 or
      // 502, never by 0.
      if (length != kMelTriggerLength) {
        LOG(ERROR) << "CMD_AUDIO_OUTPUT_MEL_TRIGGER_ID expect: 22 but in header: " << length;
        return kMelMalformedError;
      }
    } else if (command == kMelGetValueId) {
      if (length != kMelGetValueLength) {
        LOG(ERROR) << "CMD_AUDIO_OUTPUT_MEL_GET_VALUE expect: 502 but in header: " << length;
        return kMelMalformedError;
      }
    } else {
      LOG(WARNING) << "GetMelDataFromUkt" << ": cmd id: " << command << " len: " << length;
      return kMelMalformedError;
    }
    // Must come before the payload is read. Once it passes, the highest offsets used below, 20 and
    // 500, lie inside the 22 or 502 bytes.
    if (length > remaining) {
      LOG(ERROR) << "GetMelDataFromUkt" << ": report of " << length << " bytes but only "
                 << remaining << " read";
      return kMelMalformedError;
    }
    RawMelReport parsed;
    if (command == kMelTriggerId) {
      parsed.is_trigger = true;
      parsed.level = ReadFloat(report + 16);
      parsed.block = report[20];
    } else {
      const uint32_t count = ReadU32(report + 496);
      // 120 floats from offset 16 end at 496, exactly where the count is stored. A larger count
      // would read the count itself as a value and then run past the report.
      if (count > kMaxMelValues) {
        LOG(ERROR) << "CMD_AUDIO_OUTPUT_MEL_GET_VALUE invalid count: " << count;
        return kMelMalformedError;
      }
      parsed.values.reserve(count);
      for (uint32_t i = 0; i < count; ++i) parsed.values.push_back(ReadFloat(report + 16 + 4 * i));
      parsed.block = report[500];
    }
    reports->push_back(std::move(parsed));
    offset += length;
  }
  return 0;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt
