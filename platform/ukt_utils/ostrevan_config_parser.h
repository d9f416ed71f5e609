#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorbel::audio_utils {

// Parser of the Ostrevan tuning files ("*.kqrt"): little-endian
//   "KQRT", u32 version, u32 entry count,
//   entries {u32 key, u32 data type, u32 size, size bytes}.
// Entries of data type 3 (capture tuning) start with their DSP address {u8
// block id, u8 component id}; the entry's data is what follows.
// Entries point into the parsed buffer, which the caller keeps alive and
// unchanged while they are used.
class OstrevanConfigParser {
 public:
  struct TuningData {
    uint32_t size = 0;
    const uint8_t* data = nullptr;
    uint8_t block_id = 0;      // data type 3 only
    uint8_t component_id = 0;  // data type 3 only
  };
  static constexpr uint32_t kMagic = 0x5452514b;  // "KQRT"
  static constexpr uint32_t kCaptureTuningType = 3;

  // False (and no entries) for a buffer that is not a whole tuning file;
  // `version` is set whenever the header could be read.
  bool ParseTuningBuffer(const uint8_t* buffer, size_t size, uint32_t* version);
  // The entries of `key` and `data_type`, in file order.
  std::vector<TuningData> GetTuningDataVector(uint32_t key, uint32_t data_type) const;
  // Identifies the parsed file (FNV-1a of its bytes); 0 before a parse
  // succeeded.
  uint64_t tuning_file_value() const { return tuning_file_value_; }

 private:
  struct Entry {
    uint32_t key;
    uint32_t data_type;
    TuningData data;
  };
  std::vector<Entry> entries_;
  uint64_t tuning_file_value_ = 0;
};

}  // namespace zorbel::audio_utils
