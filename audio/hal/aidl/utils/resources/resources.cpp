// Resolves a resource name to the first match in a fixed list of folders and keeps the answers of
// file lookups for the dump. Names are checked before any path is built, then each candidate is
// tested on disk. The remembered answers are never used to skip a search, so a file that appears
// later is found by the next call.
#define LOG_TAG "AUtl::Resources"

#include "audio/hal/aidl/utils/resources/resources.h"

#include <android-base/logging.h>
#include <android-base/thread_annotations.h>
#include <sys/stat.h>

#include <array>
#include <map>
#include <mutex>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::utils {
namespace {

// The order is the priority: a file in an earlier folder hides one of the same name in a later
// folder.
constexpr std::array<std::string_view, 3> kSearchFolders = {"/odm/etc", "/vendor/etc/audio",
                                                            "/vendor/etc"};

// Answers of the file lookups, for the dump; a handful of names in practice.
constexpr size_t kMaxRememberedLookups = 64;
struct Lookups {
  std::mutex mutex;
  std::map<std::string, std::string> answers GUARDED_BY(mutex);
};

Lookups& GetLookups() {
  // Allocated once and never destroyed, so lookups made during process exit still find a valid
  // table.
  static auto* lookups = new Lookups;
  return *lookups;
}

std::string Remember(std::string_view type, std::string_view name, std::string answer) {
  Lookups& lookups = GetLookups();
  std::lock_guard lock(lookups.mutex);
  std::string key = std::string(type) + "/" + std::string(name);
  // Once 64 keys are held, new ones are left out of the table but known ones are still updated.
  // The caller gets its answer either way.
  if (lookups.answers.size() < kMaxRememberedLookups || lookups.answers.count(key) != 0) {
    lookups.answers[key] = answer;
  }
  return answer;
}

// Refuses any name containing "..", even a harmless one such as "a..b".
bool IsPlainName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name != "." &&
         name.find("..") == std::string_view::npos;
}

bool IsKind(const std::string& device_path, mode_t kind) {
  std::string host = platform::ResolvePath(device_path);
  struct stat st{};
  // stat() follows symbolic links, so a link to a regular file counts as a file. A path that does
  // not resolve or exist is simply not a match.
  return !host.empty() && stat(host.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

}  // namespace

std::string Resources::GetFilePath(std::string_view type, std::string_view name) {
  const bool config = type == "config";
  // For "config" the type never becomes part of the path, so only the name needs checking. Refused
  // requests return before Remember() and do not show up in the dump.
  if (!IsPlainName(name) || (!config && !IsPlainName(type))) {
    LOG(ERROR) << __func__ << ": refused type \"" << type << "\" name \"" << name << "\"";
    return "";
  }
  for (std::string_view folder : kSearchFolders) {
    std::string path(folder);
    if (!config) path += "/" + std::string(type);
    path += "/" + std::string(name);
    if (IsKind(path, S_IFREG)) return Remember(type, name, path);
  }
  LOG(DEBUG) << __func__ << ": no " << type << " file " << name;
  return Remember(type, name, "");
}

std::string Resources::GetFolderPath(std::string_view folder) {
  if (!IsPlainName(folder)) {
    LOG(ERROR) << __func__ << ": refused folder \"" << folder << "\"";
    return "";
  }
  for (std::string_view base : kSearchFolders) {
    std::string path = std::string(base) + "/" + std::string(folder);
    if (IsKind(path, S_IFDIR)) return path;
  }
  return "";
}

void Resources::Dump(const dumpsys::DumpsysInfo& info) {
  std::map<std::string, std::string> lookups;
  {
    std::lock_guard lock(GetLookups().mutex);
    // Copied so that the output below is written without holding the lock that lookups need.
    lookups = GetLookups().answers;
  }
  dumpsys::Dumpsys(info, LOG_TAG) << "Resources:";
  const dumpsys::DumpsysInfo inner = info.Deeper();
  {
    dumpsys::Dumpsys line(inner, LOG_TAG);
    line << "Search folders:";
    for (std::string_view folder : kSearchFolders) line << " " << folder;
  }
  for (const auto& [key, answer] : lookups) {
    dumpsys::Dumpsys(inner, LOG_TAG) << key << ": " << (answer.empty() ? "not found" : answer);
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils
