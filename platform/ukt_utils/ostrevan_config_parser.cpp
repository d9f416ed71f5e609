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
  if (buffer == nullptr || size < 12 || Get32(buffer) != kMagic) return false;
  if (version != nullptr) *version = Get32(buffer + 4);
  const uint32_t count = Get32(buffer + 8);
  size_t pos = 12;
  std::vector<Entry> entries;
  for (uint32_t i = 0; i < count; ++i) {
    if (size - pos < 12) return false;
    Entry entry{Get32(buffer + pos), Get32(buffer + pos + 4), {Get32(buffer + pos + 8), nullptr}};
    pos += 12;
    if (entry.data.size > size - pos) return false;
    entry.data.data = buffer + pos;
    pos += entry.data.size;
    entries.push_back(entry);
  }
  entries_ = std::move(entries);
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
