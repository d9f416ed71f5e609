#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/framework/tone.h"

// RIFF WAVE files of interleaved PCM: 16, 24 and 32-bit integer and 32-bit
// float samples (plain or WAVE_FORMAT_EXTENSIBLE headers). Files are read as
// outside input: every size is checked against the bytes present.
namespace host::framework {

struct Wav {
  int rate = 0;
  int channels = 0;
  SampleFormat format = SampleFormat::kInt16;
  std::vector<uint8_t> data;  // whole frames

  size_t frame_size() const { return static_cast<size_t>(channels) * BytesPerSample(format); }
  size_t frames() const { return frame_size() == 0 ? 0 : data.size() / frame_size(); }
};

// The bytes of a WAV file. None for a format WAV cannot carry (Q8.24), no
// channels, a rate below 1 or data that is not whole frames.
std::optional<std::string> EncodeWav(const Wav& wav);
// Parses a WAV file. Chunks other than "fmt " and "data" are skipped. A data
// chunk that claims more bytes than the file holds (a writer that did not
// finish) is cut to the whole frames present. On error returns none and
// sets `error` (when given) to the reason.
std::optional<Wav> ParseWav(std::string_view bytes, std::string* error = nullptr);

// The same on files at host paths.
bool WriteWav(const std::string& host_path, const Wav& wav);
std::optional<Wav> ReadWav(const std::string& host_path, std::string* error = nullptr);

}  // namespace host::framework
