/*
 * Maps absolute device paths to host paths under a configurable root and performs file operations
 * on the result. ResolvePath() cleans the path by text alone, then prefixes the root from
 * CurrentRoot(). OpenPath() first looks for a registered opener and falls back to the file system.
 * One mutex guards the root and the opener table, and it is released before openers or file calls
 * run.
 */
#include "platform/paths/path_resolver.h"

#include <android-base/file.h>
#include <android-base/strings.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace platform {
namespace {

std::mutex g_mutex;
std::string g_root;  // empty: use the environment
// While false, HAL_ROOT is read again on each call, so environment changes take effect at once.
bool g_root_set = false;
// The transparent comparator allows lookup by string_view without building a string.
std::map<std::string, DeviceNodeOpener, std::less<>> g_nodes;  // guarded by g_mutex

std::string CurrentRoot() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_root_set) return g_root;
  const char* env = getenv("HAL_ROOT");
  return env != nullptr ? std::string(env) : std::string();
}

}  // namespace

std::string ResolvePath(std::string_view device_path) {
  if (device_path.empty() || device_path.front() != '/') return "";
  // Normalise the components so that ".." never leaves the root.
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos < device_path.size()) {
    size_t next = device_path.find('/', pos);
    if (next == std::string_view::npos) next = device_path.size();
    std::string_view part = device_path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Nothing is left to climb out of: in "/vendor/../.." the first ".." removes "vendor" and
      // the second ends up here.
      if (parts.empty()) return "";
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string root = CurrentRoot();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // With root "/", the join below would otherwise give "//dev/x" for "/dev/x".
  if (root == "/") root.clear();
  std::string out = root;
  for (auto part : parts) {
    out += '/';
    out += part;
  }
  if (out.empty()) out = "/";
  // Keeps a trailing slash, which the split dropped: "/proc/asound/" still ends in one.
  if (device_path.back() == '/' && out.back() != '/') out += '/';
  return out;
}

void SetPathRoot(std::string root) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Must be computed before the move below empties `root`.
  g_root_set = !root.empty();
  g_root = std::move(root);
}

std::string PathRoot() {
  std::string root = CurrentRoot();
  return root.empty() ? "/" : root;
}

void RegisterDeviceNode(std::string device_path, DeviceNodeOpener opener) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (opener) {
    g_nodes[std::move(device_path)] = std::move(opener);
  } else {
    g_nodes.erase(device_path);
  }
}

int OpenPath(std::string_view device_path, int flags, mode_t mode) {
  DeviceNodeOpener opener;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Compares the path as given, before normalisation, so "/dev//x" doesn't find an opener
    // registered for "/dev/x".
    const auto it = g_nodes.find(device_path);
    if (it != g_nodes.end()) opener = it->second;
  }
  // The opener gets the caller's flags unchanged, without O_CLOEXEC, and `mode` isn't passed on.
  if (opener) return opener(flags);
  std::string path = ResolvePath(device_path);
  if (path.empty()) {
    errno = EINVAL;
    return -1;
  }
  return open(path.c_str(), flags | O_CLOEXEC, mode);
}

bool ReadPathToString(std::string_view device_path, std::string* content) {
  std::string path = ResolvePath(device_path);
  return !path.empty() && android::base::ReadFileToString(path, content);
}

bool WriteStringToPath(std::string_view device_path, std::string_view content) {
  std::string path = ResolvePath(device_path);
  return !path.empty() && android::base::WriteStringToFile(std::string(content), path);
}

bool PathExists(std::string_view device_path) {
  std::string path = ResolvePath(device_path);
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

}  // namespace platform
