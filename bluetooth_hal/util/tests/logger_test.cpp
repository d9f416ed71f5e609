/*
 * Checks the shape of the log timestamp, such as 23:59:07:042: twelve characters, with a colon
 * before the milliseconds too.
 */
#include "bluetooth_hal/util/logger.h"

#include <gtest/gtest.h>

#include <cctype>

namespace bluetooth_hal::util {
namespace {

TEST(LoggerTest, TimestampIsHoursMinutesSecondsMillis) {
  const std::string stamp = Logger::GetLogFormatTimestamp();
  ASSERT_EQ(stamp.size(), 12u) << stamp;
  for (size_t i : {2u, 5u, 8u}) EXPECT_EQ(stamp[i], ':') << stamp;
  for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 9u, 10u, 11u}) {
    // The cast matters because isdigit() is undefined for negative char values.
    EXPECT_TRUE(isdigit(static_cast<unsigned char>(stamp[i]))) << stamp;
  }
  EXPECT_LE(std::stoi(stamp.substr(0, 2)), 23);
  EXPECT_LE(std::stoi(stamp.substr(3, 2)), 59);
  // Allows 60 for a leap second.
  EXPECT_LE(std::stoi(stamp.substr(6, 2)), 60);
}

}  // namespace
}  // namespace bluetooth_hal::util
