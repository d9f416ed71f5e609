/*
 * Reads the file at the resolved form of a path into a string and copies it out as bytes, so zero
 * bytes survive and nothing is parsed or cut.
 */
#include "audio/hal/aidl/audio/tuner/tutils/file_config_parser.h"

#include <android-base/file.h>

#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::tutils {

std::vector<uint8_t> FileConfigParser::GetConfig(const std::string& path) {
  std::string content;
  // A folder or an unreadable file gives nothing.
  if (!android::base::ReadFileToString(platform::ResolvePath(path), &content)) return {};
  return {content.begin(), content.end()};
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::tutils
