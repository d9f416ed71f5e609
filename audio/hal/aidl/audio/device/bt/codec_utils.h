#pragma once

#include <aidl/android/hardware/bluetooth/audio/Lc3Configuration.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/hal/aidl/audio/device/bt/bt_common.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

// LE-audio codes of the UKT DSP's records; unsupported values fall back
// (logged): 16 bits → 1, 32 → 2, else 0.
int ConvertToUktBitsPerSample(int8_t bits);
// 16000 → 0x40, 24000 → 0x10, 32000 → 0x4, 48000 → 0x2, else 0x40.
int ConvertToUktSamplingFreq(int hz);
// 10000 µs → 0, 7500 → 1, else 0.
int ConvertToUktFrameDuration(int us);

// The Opus frame-duration value (bits 16-23 of an Opus word, as a value of
// the whole word): 2500 µs → 0, 5000 → 0x10000 ... 120000 → 0x800000; 0
// (logged under `caller`) for others.
uint64_t OpusFrameDuration(int us, const char* caller);

// The 27-byte DSP encoder record of the LE paths (little-endian): codec id
// in bytes 0-3; LC3: stream count in byte 10 and up to two 8-byte stream
// entries from byte 11; Opus: one 64-bit word in bytes 10-17. Codec id 0
// means "not set yet".
using EncoderConfig = std::array<uint8_t, 27>;
inline constexpr size_t kMaxLc3Entries = 2;

// One LC3 stream of a session's stream map.
struct Lc3Stream {
  uint16_t handle = 0;
  int32_t allocation = 0;
  bool active = true;
  ::aidl::android::hardware::bluetooth::audio::Lc3Configuration config;
};

// Whether records carry stream indexes instead of handles
// ("ro.vendor.audio_hal.ble_use_stream_id").
bool UseStreamId();

// Writes the stream count (byte 10) and the entries of `streams` into
// `record` and sets the LC3 summary. `name` is the conversion's name in its
// logs; `downmix` moves an active stream to the front centre when another
// stream is inactive or a single stream has no allocation. The record has
// room for two entries: further streams are left out (logged). kBadConfig
// (after the summary) without a stream.
int ConvertLc3Streams(const std::vector<Lc3Stream>& streams, const char* name, bool downmix,
                      EncoderConfig& record, CodecSummary& summary);

// Writes the low `bytes` bytes of `value` little-endian at `data + offset`.
inline void PutLittleEndian(uint8_t* data, size_t offset, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) data[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint64_t GetLittleEndian(const uint8_t* data, size_t offset, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(data[offset + i]) << (8 * i);
  return value;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
