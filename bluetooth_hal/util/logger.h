#pragma once

#include <string>

namespace bluetooth_hal::util {

class Logger {
 public:
  // Local time as "HH:MM:SS:mmm".
  static std::string GetLogFormatTimestamp();
};

}  // namespace bluetooth_hal::util
