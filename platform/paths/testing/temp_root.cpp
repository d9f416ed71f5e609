/*
 * Creates a unique temporary folder and makes it the process-wide path root until destruction. The
 * file helpers resolve device paths through that root and abort by CHECK on a path that
 * ResolvePath() refuses.
 */
#include "platform/paths/testing/temp_root.h"

#include <android-base/file.h>
#include <android-base/logging.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/paths/path_resolver.h"

namespace platform::testing {

TempRoot::TempRoot() {
  const char* tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr ? tmp : "/tmp") + "/halroot.XXXXXX";
  // mkdtemp replaces the X's in place, so `tmpl` holds the real folder name afterwards.
  CHECK(mkdtemp(tmpl.data()) != nullptr) << "mkdtemp " << tmpl;
  path_ = tmpl;
  // Must be read before SetPathRoot() overwrites it.
  previous_ = PathRoot();
  SetPathRoot(path_);
}

TempRoot::~TempRoot() {
  SetPathRoot(previous_ == "/" ? "" : previous_);
  // The error_code overload reports failure without throwing, which matters in a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempRoot::HostPath(std::string_view device_path) const {
  return ResolvePath(device_path);
}

std::string TempRoot::WriteFile(std::string_view device_path, std::string_view content) const {
  std::string host = HostPath(device_path);
  CHECK(!host.empty()) << "bad device path " << device_path;
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  CHECK(android::base::WriteStringToFile(std::string(content), host)) << host;
  return host;
}

std::string TempRoot::MakeDir(std::string_view device_path) const {
  std::string host = HostPath(device_path);
  CHECK(!host.empty()) << "bad device path " << device_path;
  std::filesystem::create_directories(host);
  return host;
}

}  // namespace platform::testing
