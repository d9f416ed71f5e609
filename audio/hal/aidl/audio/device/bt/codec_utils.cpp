// Packs a session's LC3 streams into the DSP encoder record. ConvertLc3Streams runs each stream's
// bit depth, sample rate and frame duration through the three small converters, joins the codes in
// one 16-bit word and writes it with frame size, location and handle into that stream's entry. It
// changes the record from byte 10 on and leaves the codec id in bytes 0-3 to the caller.
#define LOG_TAG "AHal::Bt::BleBroadcastWrapper"

#include "audio/hal/aidl/audio/device/bt/codec_utils.h"

#include <android-base/logging.h>
#include <android-base/properties.h>

#include <algorithm>

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

namespace {
constexpr size_t kEntryCountOffset = 10;
constexpr size_t kFirstEntryOffset = 11;
constexpr size_t kEntrySize = 8;
constexpr uint8_t kFrontCentre = 4;
}  // namespace

int ConvertToUktBitsPerSample(int8_t bits) {
  switch (bits) {
    case 16:
      return 1;
    case 32:
      return 2;
  }
  LOG(WARNING) << __func__ << ": unsupported bits_per_sample " << static_cast<char>(bits);
  return 0;
}

// The fallback equals the 16 kHz code, so 44100 also gives 0x40 and only the log tells the two
// apart.
int ConvertToUktSamplingFreq(int hz) {
  switch (hz) {
    case 16000:
      return 0x40;
    case 24000:
      return 0x10;
    case 32000:
      return 0x4;
    case 48000:
      return 0x2;
  }
  LOG(WARNING) << __func__ << ": unsupported sample rate " << hz << " use 16k instead";
  return 0x40;
}

int ConvertToUktFrameDuration(int us) {
  switch (us) {
    case 10000:
      return 0;
    case 7500:
      return 1;
  }
  LOG(WARNING) << __func__ << ": unsupported frame duration " << us << ", drop to 10000us";
  return 0;
}

bool UseStreamId() {
  return android::base::GetBoolProperty("ro.vendor.audio_hal.ble_use_stream_id", false);
}

int ConvertLc3Streams(const std::vector<Lc3Stream>& streams, const char* name, bool downmix,
                      EncoderConfig& record, CodecSummary& summary) {
  // Set before the empty check, so a failed conversion still reports LC3, with sample rate 0.
  summary = {.format = kFormatLc3, .channel_mode = 3, .bit_width = 1, .sample_rate = 0};
  if (streams.empty()) {
    LOG(ERROR) << name << " error";
    return kBadConfig;
  }
  if (streams.size() > kMaxLc3Entries) {
    LOG(WARNING) << name << ": " << streams.size() << " streams, the record holds "
                 << kMaxLc3Entries;
  }
  const bool use_stream_id = UseStreamId();
  // Looks at the whole list, so an inactive stream beyond the two that fit still counts for the
  // downmix.
  const bool any_inactive = std::any_of(streams.begin(), streams.end(),
                                        [](const Lc3Stream& stream) { return !stream.active; });
  const size_t count = std::min(streams.size(), kMaxLc3Entries);
  for (size_t i = 0; i < count; ++i) {
    const Lc3Stream& stream = streams[i];
    const uint16_t handle = use_stream_id ? static_cast<uint16_t>(i) : stream.handle;
    uint8_t location = static_cast<uint8_t>(stream.allocation);
    LOG(DEBUG) << name << ": lc3= " << std::hex << static_cast<char>(stream.config.pcmBitDepth)
               << ", " << stream.config.samplingFrequencyHz << ", "
               << stream.config.frameDurationUs << ", " << stream.config.octetsPerFrame << ", "
               << static_cast<int>(stream.config.blocksPerSdu) << ", " << stream.allocation
               << ", " << handle << std::dec << ", original_handle: " << stream.handle
               << ", isStreamActive: " << stream.active;
    const int bits = ConvertToUktBitsPerSample(stream.config.pcmBitDepth);
    const int freq = ConvertToUktSamplingFreq(stream.config.samplingFrequencyHz);
    const int duration = ConvertToUktFrameDuration(stream.config.frameDurationUs);
    // With two streams at locations 1 and 2 and the second inactive, the first is written with 4
    // and the second keeps 2.
    if (downmix && stream.active &&
        (any_inactive || (streams.size() == 1 && stream.allocation == 0))) {
      LOG(DEBUG) << name << ": One of handle is inactive, force handle " << handle
                 << " audio location to central for downmix";
      location = kFrontCentre;
    }
    // The summary takes the first stream's DSP code, such as 0x2 for 48000, not the rate in Hz.
    if (i == 0) summary.sample_rate = freq;
    // The second entry starts at 11 + 8 = 19 and ends at byte 26, the last of the record, so count
    // must stay capped.
    const size_t at = kFirstEntryOffset + i * kEntrySize;
    // Depth is in bits 0-1, rate in 2-13, duration in 14-15: 16 bits, 48000 Hz and 7500 us give 1
    // | 2 << 2 | 1 << 14 = 0x4009, stored as 09 40.
    PutLittleEndian(record.data(), at, (bits & 3) | (freq & 0xFFF) << 2 | (duration & 3) << 14, 2);
    PutLittleEndian(record.data(), at + 2, static_cast<uint32_t>(stream.config.octetsPerFrame), 2);
    record[at + 4] = static_cast<uint8_t>(stream.config.blocksPerSdu);
    record[at + 5] = location;
    PutLittleEndian(record.data(), at + 6, handle, 2);
  }
  // With one stream, bytes 19-26 keep what the record held before; the count of 1 marks them as
  // not in use.
  record[kEntryCountOffset] = static_cast<uint8_t>(count);
  return 0;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
