#pragma once

#include <stdint.h>
#include <stdio.h>

#include <android-base/logging.h>
#include <android-base/stringprintf.h>

// The codec vendor's log library: a process-wide log level and dump switches
// shared by every codec component.

// 0 errors only, non-zero adds warnings, 2 and above info, 4 and above debug.
extern int gMinLogSev;
// Dump switches: 0x2 output pictures, 0x4 input MD5 list, 0x8 output MD5 list.
extern uint32_t gLogBuffers;

// Reads "vendor.zc2.log.level" and "vendor.zc2.log.buffers" into the globals
// above (missing or malformed values leave them unchanged).
void readLogLevel();

// Opens "/data/vendor/media/zc2_<name>_<id>.<extension>" with fopen `mode`.
// Returns null (and logs) when the file cannot be opened. The caller fcloses.
FILE* createFile(const char* name, uint32_t id, const char* extension, const char* mode);

// Level-gated logging; each line starts with the calling function's name.
// The tag is the LOG_TAG of the file that uses the macro.
#define ZC2_LOG_AT(sev, cond, fmt, ...)                                         \
  do {                                                                         \
    if (cond) {                                                                \
      LOG(sev) << __func__ << ": " << android::base::StringPrintf(fmt, ##__VA_ARGS__); \
    }                                                                          \
  } while (0)
#define ZC2_LOGD(fmt, ...) ZC2_LOG_AT(DEBUG, gMinLogSev >= 4, fmt, ##__VA_ARGS__)
#define ZC2_LOGI(fmt, ...) ZC2_LOG_AT(INFO, gMinLogSev >= 2, fmt, ##__VA_ARGS__)
#define ZC2_LOGW(fmt, ...) ZC2_LOG_AT(WARNING, gMinLogSev != 0, fmt, ##__VA_ARGS__)
#define ZC2_LOGE(fmt, ...) ZC2_LOG_AT(ERROR, true, fmt, ##__VA_ARGS__)
