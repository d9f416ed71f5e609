#pragma once

#include <string>

namespace bluetooth_hal::util {

class Logger {
 public:
  // Local time as "HH:MM:SS:mmm".
  static std::string GetLogFormatTimestamp();
  // Local time now, formatted by strftime (for file names).
  static std::string GetLocalTimeText(const char* format);
};

}  // namespace bluetooth_hal::util
