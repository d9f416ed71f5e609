/*
 * Turns clock readings into local-time text, with both log timestamp functions sharing one
 * formatter. localtime_r writes into a local tm, so concurrent calls share no result buffer.
 */
#include "bluetooth_hal/util/logger.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace bluetooth_hal::util {

std::string Logger::GetLogFormatTimestamp() {
  return FormatLogTimestamp(std::chrono::system_clock::now());
}

std::string Logger::FormatLogTimestamp(std::chrono::system_clock::time_point time) {
  const auto since_epoch = time.time_since_epoch();
  const time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // Only the part within the second: 12345 ms since the epoch gives 12 s and 345 ms.
  const int millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() % 1000);
  tm local{};
  localtime_r(&seconds, &local);
  // HH:MM:SS:mmm takes 12 characters plus the terminator.
  char text[16];
  snprintf(text, sizeof(text), "%02d:%02d:%02d:%03d", local.tm_hour, local.tm_min, local.tm_sec,
           millis);
  return text;
}

std::string Logger::GetLocalTimeText(const char* format) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[64] = {};
  strftime(text, sizeof(text), format, &local);
  return text;
}

}  // namespace bluetooth_hal::util
