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

// Level-gated logging; each line starts with the calling function's name
// (the _AS forms name the function explicitly). The tag is the LOG_TAG of the
// file that uses the macro.
#define ZC2_LOG_AT(sev, cond, name, fmt, ...)                                      \
  do {                                                                            \
    if (cond) {                                                                   \
      LOG(sev) << (name) << ": " << android::base::StringPrintf(fmt, ##__VA_ARGS__); \
    }                                                                             \
  } while (0)
#define ZC2_LOGD_AS(name, fmt, ...) ZC2_LOG_AT(DEBUG, gMinLogSev >= 4, name, fmt, ##__VA_ARGS__)
#define ZC2_LOGI_AS(name, fmt, ...) ZC2_LOG_AT(INFO, gMinLogSev >= 2, name, fmt, ##__VA_ARGS__)
#define ZC2_LOGW_AS(name, fmt, ...) ZC2_LOG_AT(WARNING, gMinLogSev != 0, name, fmt, ##__VA_ARGS__)
#define ZC2_LOGE_AS(name, fmt, ...) ZC2_LOG_AT(ERROR, true, name, fmt, ##__VA_ARGS__)
#define ZC2_LOGD(fmt, ...) ZC2_LOGD_AS(__func__, fmt, ##__VA_ARGS__)
#define ZC2_LOGI(fmt, ...) ZC2_LOGI_AS(__func__, fmt, ##__VA_ARGS__)
#define ZC2_LOGW(fmt, ...) ZC2_LOGW_AS(__func__, fmt, ##__VA_ARGS__)
#define ZC2_LOGE(fmt, ...) ZC2_LOGE_AS(__func__, fmt, ##__VA_ARGS__)
