#pragma once

#include <android-base/file.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace android::hardware::bluetooth::testing {

// What `write_to` writes to a descriptor (dumps), as text.
inline std::string TextWrittenTo(const std::function<void(int fd)>& write_to) {
  char path[] = "/tmp/legacy_fd_text.XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  write_to(fd);
  close(fd);
  std::string text;
  android::base::ReadFileToString(path, &text);
  unlink(path);
  return text;
}

}  // namespace android::hardware::bluetooth::testing
