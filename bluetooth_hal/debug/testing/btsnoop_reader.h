#pragma once

#include <android-base/file.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace bluetooth_hal::debug::testing {

// One record of a btsnoop file.
struct BtsnoopRecord {
  uint32_t full_length = 0;
  uint32_t flags = 0;
  uint64_t timestamp = 0;
  std::vector<uint8_t> data;  // the included bytes, H4 indicator first
};

// Reads a btsnoop file strictly: the 16-byte header of version 1 and
// datalink 1002 (H4), then whole records with no drops, an included length
// of at least 1 and at most the full length, and nothing after the last
// record. Nothing when the file breaks any of these.
inline std::optional<std::vector<BtsnoopRecord>> ReadBtsnoop(const std::string& path) {
  std::string file;
  if (!android::base::ReadFileToString(path, &file)) return std::nullopt;
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
           static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
  };
  if (file.size() < 16 || file.compare(0, 8, std::string("btsnoop\0", 8)) != 0 || u32(8) != 1 ||
      u32(12) != 1002) {
    return std::nullopt;
  }
  std::vector<BtsnoopRecord> records;
  size_t at = 16;
  while (at < file.size()) {
    if (file.size() - at < 24) return std::nullopt;
    BtsnoopRecord record;
    record.full_length = u32(at);
    const uint32_t included = u32(at + 4);
    record.flags = u32(at + 8);
    record.timestamp = static_cast<uint64_t>(u32(at + 16)) << 32 | u32(at + 20);
    if (u32(at + 12) != 0 || included == 0 || included > record.full_length ||
        file.size() - at - 24 < included) {
      return std::nullopt;
    }
    record.data.assign(bytes + at + 24, bytes + at + 24 + included);
    records.push_back(std::move(record));
    at += 24 + included;
  }
  return records;
}

// The vendor snoop files of a host folder, oldest first. Ordered by name
// (time of opening, then the sequence a second file of the same second
// gets): modification times of files written within a few milliseconds of
// each other may be equal.
inline std::vector<std::string> SnoopLogsOldestFirst(const std::string& host_dir) {
  constexpr std::string_view kPrefix = "btsnoop_hci_vnd-";
  constexpr size_t kStampLength = 19;
  std::vector<std::tuple<std::string, long, std::string>> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(host_dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kPrefix) || name.size() < kPrefix.size() + kStampLength) continue;
    const std::string stamp = name.substr(kPrefix.size(), kStampLength);
    const std::string rest = name.substr(kPrefix.size() + kStampLength);
    const long sequence = rest.starts_with("-") ? strtol(rest.c_str() + 1, nullptr, 10) : 0;
    found.emplace_back(stamp, sequence, entry.path().string());
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (const auto& [stamp, sequence, path] : found) paths.push_back(path);
  return paths;
}

// What `btmon -r` prints for the file; nothing when btmon is not installed.
inline std::optional<std::string> BtmonDecode(const std::string& path) {
  if (system("command -v btmon >/dev/null 2>&1") != 0) return std::nullopt;
  FILE* pipe = popen(("btmon -r '" + path + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return text;
}

}  // namespace bluetooth_hal::debug::testing
