/*
 * Converts between a Wav in memory and the bytes of a RIFF WAVE file, with thin wrappers that do
 * the same on disk. Encoding writes a fixed 44-byte header and then the samples unchanged. Parsing
 * walks the chunks in file order, takes the layout from the format chunk and returns at the first
 * data chunk, so the format must come first. No state is kept between calls.
 */
#include "host/framework/wav.h"

#include <android-base/file.h>

#include <algorithm>

namespace host::framework {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xfffe;
constexpr int kMaxChannels = 64;

// Writes the lowest byte first, so the value 16 in 4 bytes becomes 10 00 00 00 in hex.
void PutLe(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The caller must have checked that all the bytes lie inside the input. The cast through uint8_t
// stops a signed char such as 0xfe from setting the higher bits.
uint32_t GetLe(std::string_view in, size_t pos, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(in[pos + i])) << (8 * i);
  }
  return value;
}

// Returns an empty result so that a caller can record the reason and leave in one statement.
std::optional<Wav> Fail(std::string* error, std::string reason) {
  if (error != nullptr) *error = std::move(reason);
  return std::nullopt;
}

std::optional<SampleFormat> FormatOf(uint16_t tag, uint16_t bits) {
  if (tag == kFormatPcm) {
    if (bits == 16) return SampleFormat::kInt16;
    if (bits == 24) return SampleFormat::kInt24Packed;
    if (bits == 32) return SampleFormat::kInt32;
  }
  if (tag == kFormatFloat && bits == 32) return SampleFormat::kFloat32;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> EncodeWav(const Wav& wav) {
  const bool is_float = wav.format == SampleFormat::kFloat32;
  if (wav.format == SampleFormat::kQ8_24) return std::nullopt;
  if (wav.channels < 1 || wav.channels > kMaxChannels || wav.rate < 1) return std::nullopt;
  const uint32_t block = static_cast<uint32_t>(wav.frame_size());
  // The channel check above keeps the block size from being zero here. The 44 bytes reserved for
  // the header keep the RIFF size below within 32 bits.
  if (wav.data.size() % block != 0 || wav.data.size() > UINT32_MAX - 44) return std::nullopt;
  const uint32_t bits = BytesPerSample(wav.format) * 8;

  std::string out = "RIFF";
  // The RIFF size leaves out its own 8-byte chunk header, hence 44 - 8 = 36 plus the data. Four
  // stereo 16-bit frames are 16 bytes and give 52.
  PutLe(&out, static_cast<uint32_t>(36 + wav.data.size()), 4);
  out += "WAVEfmt ";
  PutLe(&out, 16, 4);
  PutLe(&out, is_float ? kFormatFloat : kFormatPcm, 2);
  PutLe(&out, wav.channels, 2);
  PutLe(&out, wav.rate, 4);
  PutLe(&out, wav.rate * block, 4);
  PutLe(&out, block, 2);
  PutLe(&out, bits, 2);
  out += "data";
  PutLe(&out, static_cast<uint32_t>(wav.data.size()), 4);
  out.append(wav.data.begin(), wav.data.end());
  return out;
}

std::optional<Wav> ParseWav(std::string_view bytes, std::string* error) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
    return Fail(error, "not a RIFF WAVE file");
  }
  std::optional<Wav> wav;
  size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    const std::string_view id = bytes.substr(pos, 4);
    const size_t size = GetLe(bytes, pos + 4, 4);
    const size_t body = pos + 8;
    // The loop condition guarantees a full 8-byte chunk header, so this subtraction cannot wrap
    // below zero.
    const size_t present = bytes.size() - body;
    if (id == "fmt ") {
      // A format chunk must be wholly present, as the fields below are read up to 16 bytes into
      // it.
      if (size < 16 || size > present) return Fail(error, "short fmt chunk");
      uint16_t tag = static_cast<uint16_t>(GetLe(bytes, body, 2));
      const int channels = static_cast<int>(GetLe(bytes, body + 2, 2));
      const uint32_t rate = GetLe(bytes, body + 4, 4);
      const uint32_t block = GetLe(bytes, body + 12, 2);
      const uint16_t bits = static_cast<uint16_t>(GetLe(bytes, body + 14, 2));
      if (tag == kFormatExtensible) {
        // The sub-format GUID starts with the plain format tag.
        if (size < 40) return Fail(error, "short extensible fmt chunk");
        tag = static_cast<uint16_t>(GetLe(bytes, body + 24, 2));
      }
      const std::optional<SampleFormat> format = FormatOf(tag, bits);
      if (!format.has_value()) {
        return Fail(error, "unsupported format " + std::to_string(tag) + " with " +
                               std::to_string(bits) + " bits");
      }
      if (channels < 1 || channels > kMaxChannels) {
        return Fail(error, "bad channel count " + std::to_string(channels));
      }
      if (rate < 1 || rate > INT32_MAX) return Fail(error, "bad sample rate");
      // For example, stereo 24-bit samples need a block size of 2 * 3 = 6.
      if (block != static_cast<uint32_t>(channels * BytesPerSample(*format))) {
        return Fail(error, "block size " + std::to_string(block) + " does not match the format");
      }
      // A later format chunk replaces an earlier one, so the last one before the data counts.
      wav.emplace();
      wav->rate = static_cast<int>(rate);
      wav->channels = channels;
      wav->format = *format;
    } else if (id == "data") {
      if (!wav.has_value()) return Fail(error, "data chunk before fmt chunk");
      const size_t taken = std::min(size, present);
      // If 1000 bytes are claimed but 10 are present with 4-byte frames, 10 are taken and 8 are
      // kept. The format checks guarantee a frame size above zero.
      const size_t whole = taken - taken % wav->frame_size();
      wav->data.assign(bytes.begin() + body, bytes.begin() + body + whole);
      return wav;
    }
    if (size > present) return Fail(error, "chunk runs past the end of the file");
    // The padding can put the position one past the end when the last chunk is odd, and then the
    // loop simply stops.
    pos = body + size + (size & 1);  // chunks are padded to even sizes
  }
  return Fail(error, wav.has_value() ? "no data chunk" : "no fmt chunk");
}

bool WriteWav(const std::string& host_path, const Wav& wav) {
  std::optional<std::string> bytes = EncodeWav(wav);
  // Nothing is written to the path when encoding fails.
  return bytes.has_value() && android::base::WriteStringToFile(*bytes, host_path);
}

std::optional<Wav> ReadWav(const std::string& host_path, std::string* error) {
  std::string bytes;
  if (!android::base::ReadFileToString(host_path, &bytes)) {
    return Fail(error, "cannot read " + host_path);
  }
  return ParseWav(bytes, error);
}

}  // namespace host::framework
