#pragma once

#include <string>
#include <string_view>

#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::utils {

// Finds the device's audio resource files. A file of type "config" is looked
// for in "/odm/etc", "/vendor/etc/audio" and "/vendor/etc", in that order; a
// file of any other type in the folder of that name below each of them
// (e.g. "/vendor/etc/waves/"). Answers are device paths, opened through the
// path resolver; "" means not found. Names holding "/" or ".." are refused.
class Resources {
 public:
  static std::string GetFilePath(std::string_view type, std::string_view name);
  // The first existing folder of that name below the search folders, or "".
  static std::string GetFolderPath(std::string_view folder);
  // Section "AUtl::Resources": the search folders and the answers of the
  // file lookups made so far.
  static void Dump(const dumpsys::DumpsysInfo& info);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils
