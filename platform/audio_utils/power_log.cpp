/*
 * Turns PCM samples into mean power per entry and keeps the newest entries of each level in a
 * ring. log() cuts a buffer into blocks, has Energy() sum the squares of a block once, and adds
 * that sum to every level. A level whose entry is full converts its sum to dB and stores it. A
 * partly filled entry carries over to the next log() call and is not visible through entries() or
 * dumpToString(). The levels share one mutex.
 */
#include <audio_utils/PowerLog.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace android {
namespace {

size_t BytesPerSample(audio_format_t format) {
  switch (format) {
    case AUDIO_FORMAT_PCM_8_BIT:
      return 1;
    case AUDIO_FORMAT_PCM_16_BIT:
      return 2;
    case AUDIO_FORMAT_PCM_24_BIT_PACKED:
      return 3;
    case AUDIO_FORMAT_PCM_32_BIT:
    case AUDIO_FORMAT_PCM_8_24_BIT:
    case AUDIO_FORMAT_PCM_FLOAT:
      return 4;
  }
  // A value outside the enum gives 0, which makes log() ignore its input.
  return 0;
}

}  // namespace

PowerLog::PowerLog(uint32_t sample_rate, uint32_t channel_count, audio_format_t format,
                   const std::vector<Level>& levels)
    : sample_rate_(sample_rate),
      channel_count_(channel_count),
      format_(format),
      bytes_per_sample_(BytesPerSample(format)) {
  std::lock_guard lock(mutex_);
  for (const auto& [entries, frames_per_entry] : levels) {
    LevelState level;
    level.capacity = entries;
    // At least one frame per entry, or log() would compute a step of 0 and never advance.
    level.frames_per_entry = frames_per_entry == 0 ? 1 : frames_per_entry;
    level.ring.resize(entries);
    levels_.push_back(std::move(level));
  }
}

double PowerLog::SampleValue(const uint8_t* s) const {
  switch (format_) {
    case AUDIO_FORMAT_PCM_8_BIT:
      // 8-bit samples are unsigned with 128 as zero: 0 gives -1.0 and 192 gives 0.5.
      return (static_cast<int>(s[0]) - 128) / 128.0;
    case AUDIO_FORMAT_PCM_16_BIT: {
      int16_t v;
      memcpy(&v, s, 2);
      return v / 32768.0;
    }
    case AUDIO_FORMAT_PCM_24_BIT_PACKED: {
      // The three little-endian bytes go into the top of the word, so the shift back by 8 extends
      // the sign. Bytes 0, 0, 0x40 become 0x40000000, then 0x400000, which is 0.5 after the
      // division.
      int32_t v = static_cast<int32_t>((uint32_t{s[0]} << 8) | (uint32_t{s[1]} << 16) |
                                       (uint32_t{s[2]} << 24)) >> 8;
      return v / 8388608.0;
    }
    case AUDIO_FORMAT_PCM_32_BIT: {
      int32_t v;
      memcpy(&v, s, 4);
      return v / 2147483648.0;
    }
    case AUDIO_FORMAT_PCM_8_24_BIT: {
      int32_t v;
      memcpy(&v, s, 4);
      // Full scale is 2^23 here, so the upper bits leave room for values beyond 1.0.
      return v / 8388608.0;
    }
    case AUDIO_FORMAT_PCM_FLOAT: {
      float v;
      memcpy(&v, s, 4);
      return v;
    }
  }
  return 0;
}

double PowerLog::Energy(const uint8_t* bytes, size_t samples) const {
  // Four independent sums keep the loops free of one long dependency chain
  // (they run on every burst).
  switch (format_) {
    case AUDIO_FORMAT_PCM_16_BIT: {
      int64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      size_t n = 0;
      for (; n + 4 <= samples; n += 4) {
        int16_t v[4];
        // memcpy because the caller's bytes need not be aligned for the sample type.
        memcpy(v, bytes + 2 * n, sizeof(v));
        // A square is at most 2^30 and fits 32 bits; the sums need 64. Scaling waits until the
        // end, so the additions are exact.
        s0 += int32_t{v[0]} * v[0];
        s1 += int32_t{v[1]} * v[1];
        s2 += int32_t{v[2]} * v[2];
        s3 += int32_t{v[3]} * v[3];
      }
      for (; n < samples; ++n) {
        int16_t v;
        memcpy(&v, bytes + 2 * n, 2);
        s0 += int32_t{v} * v;
      }
      return static_cast<double>(s0 + s1 + s2 + s3) / (32768.0 * 32768.0);
    }
    case AUDIO_FORMAT_PCM_FLOAT: {
      double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      size_t n = 0;
      for (; n + 4 <= samples; n += 4) {
        float v[4];
        memcpy(v, bytes + 4 * n, sizeof(v));
        s0 += static_cast<double>(v[0]) * v[0];
        s1 += static_cast<double>(v[1]) * v[1];
        s2 += static_cast<double>(v[2]) * v[2];
        s3 += static_cast<double>(v[3]) * v[3];
      }
      for (; n < samples; ++n) {
        float v;
        memcpy(&v, bytes + 4 * n, 4);
        s0 += static_cast<double>(v) * v;
      }
      return (s0 + s1) + (s2 + s3);
    }
    // The other formats are converted one sample at a time.
    default: {
      double sum = 0;
      for (size_t n = 0; n < samples; ++n) {
        const double v = SampleValue(bytes + n * bytes_per_sample_);
        sum += v * v;
      }
      return sum;
    }
  }
}

void PowerLog::log(const void* buffer, size_t frames, int64_t now_ns) {
  if (buffer == nullptr || bytes_per_sample_ == 0 || channel_count_ == 0) return;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  const size_t frame_bytes = bytes_per_sample_ * channel_count_;
  // now_ns counts as the end of the buffer: 480 frames at 48000 Hz put the first frame 10 ms
  // earlier. Without a sample rate, entries get now_ns itself.
  const int64_t first_ns =
      sample_rate_ == 0 ? now_ns
                        : now_ns - static_cast<int64_t>(frames * 1000000000ULL / sample_rate_);
  std::lock_guard lock(mutex_);
  // Blocks end where some level's entry completes.
  size_t f = 0;
  while (f < frames) {
    size_t step = frames - f;
    // No block crosses an entry boundary. With entries of 10 and 15 frames, 30 frames are taken as
    // 10, 5, 5 and 10. Each level holds fewer frames than its limit here, so the step is at least
    // 1.
    for (const LevelState& level : levels_) step = std::min(step, level.frames_per_entry - level.frames);
    const double energy = Energy(bytes + f * frame_bytes, step * channel_count_);
    for (LevelState& level : levels_) {
      if (level.frames == 0) {
        level.start_ns =
            first_ns + (sample_rate_ == 0 ? 0
                                          : static_cast<int64_t>(f * 1000000000ULL / sample_rate_));
      }
      level.energy += energy;
      level.frames += step;
      if (level.frames < level.frames_per_entry) continue;
      // A level of capacity 0 stores nothing, which also avoids the modulo by zero, but its sums
      // are still reset below.
      if (level.capacity > 0) {
        // Averaged over samples of all channels: a constant 0.5 has mean 0.25, or -6.02 dB.
        const double mean = level.energy / static_cast<double>(level.frames * channel_count_);
        level.ring[level.head] = {level.start_ns,
                                  mean > 0 ? 10 * std::log10(mean)
                                           : -std::numeric_limits<double>::infinity()};
        level.head = (level.head + 1) % level.capacity;
        if (level.count < level.capacity) ++level.count;
      }
      level.energy = 0;
      level.frames = 0;
    }
    f += step;
  }
}

std::vector<PowerLog::Entry> PowerLog::entries(size_t index) const {
  std::lock_guard lock(mutex_);
  std::vector<Entry> out;
  if (index >= levels_.size()) return out;
  const LevelState& level = levels_[index];
  for (size_t i = 0; i < level.count; ++i) {
    // Starts at the oldest entry; adding the capacity first keeps the unsigned subtraction from
    // wrapping. With capacity 3, count 3 and head 2, the slots read are 2, 0, 1.
    out.push_back(level.ring[(level.head + level.capacity - level.count + i) % level.capacity]);
  }
  return out;
}

std::string PowerLog::dumpToString(const char* prefix) const {
  std::string out;
  for (size_t i = 0; i < levels(); ++i) {
    // entries() takes the mutex, which is not recursive, so it must not be held here. Each level
    // is therefore its own snapshot, and logging may go on between two levels.
    std::vector<Entry> list = entries(i);
    out += prefix == nullptr ? "" : prefix;
    out += "Signal power history (" + std::to_string(list.size()) + " entries):";
    for (const Entry& entry : list) {
      char text[64];
      snprintf(text, sizeof(text), " %lld.%03lld: %.1f", static_cast<long long>(entry.time_ns / 1000000000),
               static_cast<long long>(entry.time_ns / 1000000 % 1000), entry.power_db);
      out += text;
    }
    out += "\n";
  }
  return out;
}

}  // namespace android
