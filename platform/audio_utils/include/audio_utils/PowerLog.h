#pragma once

// Signal power history of an audio stream, as the platform's audio-utils
// keep it: one or more levels, each a ring of entries of a fixed number of
// frames with the mean power of those frames in dB. Logging allocates
// nothing (rings are sized at construction); all methods are thread-safe.

#include <android-base/thread_annotations.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace android {

// Sample formats the log reads.
enum audio_format_t : uint32_t {
  AUDIO_FORMAT_PCM_16_BIT = 0x1,
  AUDIO_FORMAT_PCM_8_BIT = 0x2,
  AUDIO_FORMAT_PCM_32_BIT = 0x3,
  AUDIO_FORMAT_PCM_8_24_BIT = 0x4,
  AUDIO_FORMAT_PCM_FLOAT = 0x5,
  AUDIO_FORMAT_PCM_24_BIT_PACKED = 0x6,
};

class PowerLog {
 public:
  struct Entry {
    int64_t time_ns = 0;  // time of the entry's first frame
    double power_db = 0;  // mean power, dB full scale; -inf for silence
  };
  // One level: {entries kept, frames per entry}.
  using Level = std::pair<size_t, size_t>;

  PowerLog(uint32_t sample_rate, uint32_t channel_count, audio_format_t format,
           const std::vector<Level>& levels);
  PowerLog(uint32_t sample_rate, uint32_t channel_count, audio_format_t format, size_t entries,
           size_t frames_per_entry)
      : PowerLog(sample_rate, channel_count, format, {{entries, frames_per_entry}}) {}

  // Adds `frames` frames logged at `now_ns` (the time of the last frame).
  void log(const void* buffer, size_t frames, int64_t now_ns);
  // Entries of a level, oldest first.
  std::vector<Entry> entries(size_t level) const;
  size_t levels() const { return levels_.size(); }
  // Text: one line per level with its entries "time: dB".
  std::string dumpToString(const char* prefix = "") const;

 private:
  struct LevelState {
    size_t capacity = 0;
    size_t frames_per_entry = 0;
    std::vector<Entry> ring;  // sized at construction
    size_t head = 0;          // next slot
    size_t count = 0;
    double energy = 0;        // of the entry being filled
    size_t frames = 0;
    int64_t start_ns = 0;
  };

  double SampleValue(const uint8_t* sample) const;
  // Sum of squares of `samples` samples, full scale 1.
  double Energy(const uint8_t* bytes, size_t samples) const;

  const uint32_t sample_rate_;
  const uint32_t channel_count_;
  const audio_format_t format_;
  const size_t bytes_per_sample_;
  mutable std::mutex mutex_;
  std::vector<LevelState> levels_ GUARDED_BY(mutex_);
};

}  // namespace android
