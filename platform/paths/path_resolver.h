#pragma once

#include <fcntl.h>

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Every absolute device, vendor, system or data path is opened through here.
// Paths are mapped under a root folder: the one set by SetPathRoot(), else the
// HAL_ROOT environment variable, else "/". Thread-safe.

// Returns the host path for `device_path`, or "" when the path is not
// absolute or climbs above the root with "..".
std::string ResolvePath(std::string_view device_path);

// Sets the root for this process ("" returns to the environment default).
void SetPathRoot(std::string root);
std::string PathRoot();

// open(2) on the resolved path; -1 with errno EINVAL for a refused path.
int OpenPath(std::string_view device_path, int flags, mode_t mode = 0);

// A simulated device node: OpenPath on `device_path` calls `opener` with the
// open flags instead of opening a file (one per path; an empty opener
// removes it). For nodes no file can stand in for, such as message channels.
using DeviceNodeOpener = std::function<int(int flags)>;
void RegisterDeviceNode(std::string device_path, DeviceNodeOpener opener);

// Whole-file helpers over resolved paths.
bool ReadPathToString(std::string_view device_path, std::string* content);
bool WriteStringToPath(std::string_view device_path, std::string_view content);
bool PathExists(std::string_view device_path);

}  // namespace platform
