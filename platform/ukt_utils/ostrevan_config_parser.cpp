/*
 * Validates a tuning buffer from front to back and indexes its entries without copying their
 * bytes; lookups scan that index. A parse drops the previous result first and stores the new one
 * only after the last entry has passed.
 */
#include "platform/ukt_utils/ostrevan_config_parser.h"

#include <cstring>

namespace zorbel::audio_utils {
namespace {

uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

}  // namespace

bool OstrevanConfigParser::ParseTuningBuffer(const uint8_t* buffer, size_t size,
                                             uint32_t* version) {
  entries_.clear();
  tuning_file_value_ = 0;
  if (buffer == nullptr || size < 12 || Get32(buffer) != kMagic) return false;
  if (version != nullptr) *version = Get32(buffer + 4);
  const uint32_t count = Get32(buffer + 8);
  size_t pos = 12;
  std::vector<Entry> entries;
  for (uint32_t i = 0; i < count; ++i) {
    // pos never exceeds size, so the subtraction cannot wrap, and comparing with the remainder
    // avoids an overflowing sum.
    if (size - pos < 12) return false;
    Entry entry{Get32(buffer + pos), Get32(buffer + pos + 4), {Get32(buffer + pos + 8), nullptr}};
    pos += 12;
    if (entry.data.size > size - pos) return false;
    entry.data.data = buffer + pos;
    pos += entry.data.size;
    if (entry.data_type == kCaptureTuningType) {
      // The address bytes are cut off the front: size 5 leaves 3 bytes of data. pos has already
      // moved past all 5.
      if (entry.data.size < 2) return false;
      entry.data.block_id = entry.data.data[0];
      entry.data.component_id = entry.data.data[1];
      entry.data.data += 2;
      entry.data.size -= 2;
    }
    entries.push_back(entry);
  }
  entries_ = std::move(entries);
  uint64_t hash = 0xcbf29ce484222325u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ buffer[i]) * 0x100000001b3u;
  tuning_file_value_ = hash;
  return true;
}

std::vector<OstrevanConfigParser::TuningData> OstrevanConfigParser::GetTuningDataVector(
    uint32_t key, uint32_t data_type) const {
  std::vector<TuningData> result;
  for (const Entry& entry : entries_) {
    if (entry.key == key && entry.data_type == data_type) result.push_back(entry.data);
  }
  return result;
}

}  // namespace zorbel::audio_utils
