#define LOG_TAG "ZC2_Log"

#include "platform/zc2_utils/zc2_log.h"

#include <fcntl.h>

#include <android-base/parseint.h>
#include <android-base/properties.h>

#include "platform/paths/path_resolver.h"

int gMinLogSev = 1;
uint32_t gLogBuffers = 0;

void readLogLevel() {
  int level = 0;
  if (android::base::ParseInt(android::base::GetProperty("vendor.zc2.log.level", ""), &level, 0)) {
    gMinLogSev = level;
  }
  uint32_t buffers = 0;
  if (android::base::ParseUint(android::base::GetProperty("vendor.zc2.log.buffers", ""),
                               &buffers)) {
    gLogBuffers = buffers;
  }
}

FILE* createFile(const char* name, uint32_t id, const char* extension, const char* mode) {
  if (name == nullptr || extension == nullptr || mode == nullptr) return nullptr;
  std::string path =
      android::base::StringPrintf("/data/vendor/media/zc2_%s_%u.%s", name, id, extension);
  std::string host = platform::ResolvePath(path);
  if (host.empty()) {
    LOG(ERROR) << __func__ << ": refused path " << path;
    return nullptr;
  }
  FILE* file = fopen(host.c_str(), mode);
  if (file == nullptr) PLOG(ERROR) << __func__ << ": cannot open " << path;
  return file;
}
