#include "bluetooth_hal/util/logger.h"

#include <gtest/gtest.h>

#include <regex>

namespace bluetooth_hal::util {
namespace {

TEST(LoggerTest, TimestampIsHoursMinutesSecondsMillis) {
  const std::string stamp = Logger::GetLogFormatTimestamp();
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-6]\d:\d{3})")))
      << stamp;
}

}  // namespace
}  // namespace bluetooth_hal::util
