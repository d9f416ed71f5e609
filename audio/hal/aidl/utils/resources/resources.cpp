#define LOG_TAG "AUtl::Resources"

#include "audio/hal/aidl/utils/resources/resources.h"

#include <android-base/logging.h>
#include <sys/stat.h>

#include <array>

#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::utils {
namespace {

constexpr std::array<std::string_view, 3> kSearchFolders = {"/odm/etc", "/vendor/etc/audio",
                                                            "/vendor/etc"};

bool IsPlainName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name != "." &&
         name.find("..") == std::string_view::npos;
}

bool IsKind(const std::string& device_path, mode_t kind) {
  std::string host = platform::ResolvePath(device_path);
  struct stat st{};
  return !host.empty() && stat(host.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

}  // namespace

std::string Resources::GetFilePath(std::string_view type, std::string_view name) {
  const bool config = type == "config";
  if (!IsPlainName(name) || (!config && !IsPlainName(type))) {
    LOG(ERROR) << __func__ << ": refused type \"" << type << "\" name \"" << name << "\"";
    return "";
  }
  for (std::string_view folder : kSearchFolders) {
    std::string path(folder);
    if (!config) path += "/" + std::string(type);
    path += "/" + std::string(name);
    if (IsKind(path, S_IFREG)) return path;
  }
  LOG(DEBUG) << __func__ << ": no " << type << " file " << name;
  return "";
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

}  // namespace vendor::zorbel::quenlith::audio::hal::utils
