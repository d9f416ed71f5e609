#pragma once

#include <chrono>
#include <string>

namespace bluetooth_hal::util {

class Logger {
 public:
  // Local time as "HH:MM:SS:mmm".
  static std::string GetLogFormatTimestamp();
  // The same text for a given time.
  static std::string FormatLogTimestamp(std::chrono::system_clock::time_point time);
  // Local time now, formatted by strftime (for file names).
  static std::string GetLocalTimeText(const char* format);
};

}  // namespace bluetooth_hal::util
