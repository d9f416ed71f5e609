#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace bluetooth_hal::os {

// Keeps the newest `files_to_keep` regular files of `directory` (a device
// path, not searched recursively) whose names start with `file_prefix`, and
// removes the rest. Never fails: iteration and removal errors are ignored.
void DeleteOldestFiles(std::string_view directory, std::optional<std::string_view> file_prefix,
                       size_t files_to_keep);
// The same for the regular files whose names `matches` accepts.
void DeleteOldestFiles(std::string_view directory,
                       const std::function<bool(std::string_view name)>& matches,
                       size_t files_to_keep);

}  // namespace bluetooth_hal::os
