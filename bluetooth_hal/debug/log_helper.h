#pragma once

#include <android-base/logging.h>

#include <sstream>
#include <string>
#include <string_view>

#include "bluetooth_hal/debug/anchor_type.h"

namespace bluetooth_hal::debug {

// Builds one log line. On destruction a non-empty line enters the debug
// centre's ring (and its anchor) first, then goes to the platform log at the
// given severity and tag when that log takes the severity. A FATAL line ends
// the process after both. The line is built in a stream the thread keeps
// for its next lines.
//   HAL_LOG(INFO) << __func__ << ": text";
//   HAL_LOG_ANCHOR(kUartOpen, INFO) << __func__ << ": open " << path;
class LogHelper {
 public:
  LogHelper(AnchorType anchor, android::base::LogSeverity severity, const char* tag,
            const char* file = __builtin_FILE(), unsigned int line = __builtin_LINE());
  ~LogHelper();
  LogHelper(const LogHelper&) = delete;
  LogHelper& operator=(const LogHelper&) = delete;

  std::ostream& stream() { return *stream_; }

 private:
  AnchorType anchor_;
  android::base::LogSeverity severity_;
  const char* tag_;
  const char* file_;
  unsigned int line_;
  std::ostringstream* stream_;
};

// Marks entry and exit of a scope with "[ IN] name" and "[OUT] name" in the
// ring, under `anchor`. Measures no time.
class DurationTracker {
 public:
  DurationTracker(AnchorType anchor, std::string_view name);
  ~DurationTracker();
  DurationTracker(const DurationTracker&) = delete;
  DurationTracker& operator=(const DurationTracker&) = delete;

 private:
  std::string line_;  // "[ IN] name", turned into "[OUT] name" in place
  AnchorType anchor_;
};

}  // namespace bluetooth_hal::debug

#ifndef LOG_TAG
#define HAL_LOG_TAG_INTERNAL nullptr
#else
#define HAL_LOG_TAG_INTERNAL LOG_TAG
#endif

#define HAL_LOG_ANCHOR(anchor, severity)                                           \
  ::bluetooth_hal::debug::LogHelper(::bluetooth_hal::debug::AnchorType::anchor,    \
                                    ::android::base::severity, HAL_LOG_TAG_INTERNAL, \
                                    __FILE__, __LINE__)                            \
      .stream()

#define HAL_LOG(severity) HAL_LOG_ANCHOR(kNone, severity)
