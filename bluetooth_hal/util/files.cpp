// Trims a directory down to its most recently written files. The prefix overload only builds a
// name test and passes it to the predicate overload, which does the work: it resolves the device
// path to a host path, collects the matching regular files with their write times, sorts them
// newest first and removes all past the first files_to_keep. Log lines show the device path, not
// the host path.
#define LOG_TAG "bluetooth_hal.os"

#include "bluetooth_hal/util/files.h"

#include <android-base/logging.h>
#include <android-base/strings.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/paths/path_resolver.h"

namespace bluetooth_hal::os {

void DeleteOldestFiles(std::string_view directory, std::optional<std::string_view> file_prefix,
                       size_t files_to_keep) {
  LOG(INFO) << "DeleteOldestFiles" << " (directory: " << directory
            << ", file_prefix: " << file_prefix.value_or("")
            << ", files_to_keep: " << files_to_keep << ")";
  DeleteOldestFiles(
      directory,
      [&](std::string_view name) {
        return !file_prefix.has_value() || android::base::StartsWith(name, *file_prefix);
      },
      files_to_keep);
}

void DeleteOldestFiles(std::string_view directory,
                       const std::function<bool(std::string_view name)>& matches,
                       size_t files_to_keep) {
  namespace fs = std::filesystem;

  const std::string host_dir = platform::ResolvePath(directory);
  if (host_dir.empty()) return;

  struct Found {
    fs::path host_path;
    std::string name;
    fs::file_time_type written;
  };
  std::vector<Found> files;
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable directory from throwing. An error ends
  // the loop, and what was collected until then is still trimmed.
  for (fs::directory_iterator it(host_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec)) continue;
    const std::string name = it->path().filename().string();
    if (!matches(name)) continue;
    const auto written = it->last_write_time(entry_ec);
    // A file without a readable write time cannot be ranked, so it is neither counted nor removed.
    if (entry_ec) continue;
    files.push_back({it->path(), name, written});
  }
  std::sort(files.begin(), files.end(),
            [](const Found& a, const Found& b) { return a.written > b.written; });

  std::string device_dir(directory);
  if (!device_dir.empty() && device_dir.back() != '/') device_dir += '/';
  // With 5 matches and files_to_keep 2, indexes 2 to 4 go. With 2 matches or fewer the loop does
  // nothing.
  for (size_t i = files_to_keep; i < files.size(); ++i) {
    std::error_code remove_ec;
    fs::remove(files[i].host_path, remove_ec);
    LOG(INFO) << "DeleteOldestFiles" << ": Deleted: " << device_dir << files[i].name;
  }
}

}  // namespace bluetooth_hal::os
