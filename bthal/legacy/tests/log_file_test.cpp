/*
 * Checks timestamp texts, the replacement of a text log by a fresh one, and the btsnoop records
 * written by VndSnoopLogger. Files live under a temporary root: the code under test uses device
 * paths, and the tests map them to host paths to read the results. Snoop tests set the properties
 * first, then call StartRecording and Capture, and finally parse the file. Rotation keeps one
 * earlier file with the suffix .last.
 */
#include "bthal/legacy/debug/log_file.h"

#include <android-base/file.h>
#include <android-base/properties.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "bluetooth_hal/debug/testing/btsnoop_reader.h"
#include "bthal/legacy/debug/vnd_snoop_logger.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace android::hardware::bluetooth {
namespace {

using bluetooth_hal::debug::testing::ReadBtsnoop;
using V1_1::velkhost::VndSnoopLogger;

// Builds the time from local calendar fields so that expected texts do not depend on the machine's
// time zone. tm counts years from 1900 and months from 0, so February 2024 is stored as 124 and 1.
// Milliseconds are added last because tm has no field for them.
std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute,
                                                int second, int millis) {
  tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving applies; a fixed 0 would move
  // summer dates by an hour in some zones.
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(mktime(&local)) +
         std::chrono::milliseconds(millis);
}

TEST(LegacyTimestampTest, Formats) {
  EXPECT_EQ(log_message_timestamp(LocalTime(2024, 2, 3, 9, 5, 7, 42)), "09:05:07:042");
  EXPECT_EQ(record_create_timestamp(LocalTime(2024, 2, 3, 4, 5, 6, 0)), "2024-02-03_04-05-06");
}

class LegacyLogFileTest : public ::testing::Test {
 protected:
  // A failed read is not reported here; it yields an empty string and shows up as a content
  // mismatch in the caller.
  std::string Read(const std::string& path) {
    std::string content;
    android::base::ReadFileToString(root_.HostPath(path), &content);
    return content;
  }
  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
};

TEST_F(LegacyLogFileTest, CreateLogFileKeepsOnePreviousGeneration) {
  const std::string path = "/data/vendor/bluetooth/log.txt";
  root_.WriteFile(path, "old content\n");
  // With both generations present, the current log has to replace this one, not be appended to it
  // or kept beside it.
  root_.WriteFile(path + ".last", "older content\n");
  std::ofstream stream;
  os::CreateLogFile(path, stream);
  stream << "new line\n";
  // Closing flushes the stream; reading earlier could miss the new line.
  bluetooth_hal::os::CloseLogFileStream(stream);
  EXPECT_EQ(Read(path + ".last"), "old content\n");
  const std::string content = Read(path);
  // Creation time without leading zeros, then what was written.
  EXPECT_TRUE(content.ends_with("\nnew line\n")) << content;
  // The first dash follows a four-digit year, which shows that the file opens with the creation
  // time.
  EXPECT_EQ(content.find('-'), 4u) << content;
  struct stat info{};
  ASSERT_EQ(stat(root_.HostPath(path).c_str(), &info), 0);
  // The mask removes the file type bits, leaving the permissions: owner may write, others just
  // read.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

class LegacySnoopTest : public LegacyLogFileTest {
 protected:
  void SetUp() override {
    root_.MakeDir("/data/vendor/bluetooth");
    Configure("true", "full", "");
  }
  static void Configure(const char* enabled, const char* mode, const char* size) {
    android::base::SetProperty("persist.bluetooth.vendor.btsnoop", enabled);
    android::base::SetProperty("persist.bluetooth.btsnooplogmode", mode);
    android::base::SetProperty("persist.bluetooth.vendor.btsnoopsize", size);
  }
  std::string Host(const std::string& path) { return root_.HostPath(path); }

  // The clock is fixed at the system clock's epoch, which makes record timestamps predictable. The
  // logger is built before SetUp sets the properties, so they can only take effect if they are
  // read later, at the start of a recording.
  VndSnoopLogger logger_{[] { return std::chrono::system_clock::time_point{}; }};
};

TEST_F(LegacySnoopTest, RecordsWholePacketsWithTypeFlags) {
  logger_.StartRecording();
  ASSERT_TRUE(logger_.IsRecording());
  logger_.Capture({0x03, 0x0C, 0x00}, VndSnoopLogger::kOutgoing, VndSnoopLogger::kCommand);
  logger_.Capture({0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}, VndSnoopLogger::kIncoming,
                  VndSnoopLogger::kEvent);
  logger_.Capture({0x00, 0x00, 0x01, 0x00, 0xAA}, VndSnoopLogger::kIncoming,
                  VndSnoopLogger::kThread);
  logger_.Capture(std::vector<uint8_t>(600, 0x11), VndSnoopLogger::kOutgoing,
                  VndSnoopLogger::kAcl);
  const auto records = ReadBtsnoop(Host(VndSnoopLogger::kLogPath));
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 4u);
  // Bit 0 marks incoming packets and bit 1 marks commands and events. So an outgoing command is 2,
  // an incoming event 3, incoming Thread data 1 and outgoing ACL data 0.
  EXPECT_EQ((*records)[0].flags, 2u);
  EXPECT_EQ((*records)[1].flags, 3u);
  EXPECT_EQ((*records)[2].flags, 1u);
  // Capture gets the packet without its type; the logger puts 0x70 in front, so 5 bytes are
  // recorded as 6.
  EXPECT_EQ((*records)[2].full_length, 6u);
  EXPECT_EQ((*records)[2].data, (std::vector<uint8_t>{0x70, 0x00, 0x00, 0x01, 0x00, 0xAA}));
  EXPECT_EQ((*records)[3].flags, 0u);
  EXPECT_EQ((*records)[3].data.size(), 601u);  // never truncated
  // With the clock at zero, only the offset between the two epochs remains.
  EXPECT_EQ((*records)[0].timestamp, VndSnoopLogger::kBtsnoopEpochDelta);

  const auto decoded = bluetooth_hal::debug::testing::BtmonDecode(Host(VndSnoopLogger::kLogPath));
  // The record checks above have already run, so a missing decoder skips just the text comparison.
  if (!decoded.has_value()) GTEST_SKIP() << "btmon is not installed (scripts/install_deps.sh)";
  EXPECT_NE(decoded->find("HCI Command: Reset (0x03|0x0003)"), std::string::npos) << *decoded;
  EXPECT_NE(decoded->find("HCI Event: Command Complete (0x0e)"), std::string::npos) << *decoded;
}

TEST_F(LegacySnoopTest, MaximumPacketsRotateToLast) {
  Configure("true", "full", "2");
  logger_.StartRecording();
  // The limit is two packets. Packets 0 and 1 fill the first file and packet 2 forces the
  // rotation, so it stands alone in the new one. The trailing i tells them apart.
  for (uint8_t i = 0; i < 3; ++i) {
    logger_.Capture({0x03, 0x0C, 0x00, i}, VndSnoopLogger::kOutgoing, VndSnoopLogger::kCommand);
  }
  const auto last = ReadBtsnoop(Host(std::string(VndSnoopLogger::kLogPath) + ".last"));
  const auto current = ReadBtsnoop(Host(VndSnoopLogger::kLogPath));
  ASSERT_TRUE(last.has_value() && current.has_value());
  EXPECT_EQ(last->size(), 2u);
  ASSERT_EQ(current->size(), 1u);
  EXPECT_EQ(current->front().data.back(), 2);
}

TEST_F(LegacySnoopTest, DisabledModeRecordsNothingAndDeletesBothFiles) {
  struct Case {
    const char* build;
    const char* mode;  // nullptr: unset
    bool records;
  };
  const Case kCases[] = {{"user", nullptr, false}, {"user", "disabled", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode == nullptr ? "unset" : c.mode);
    // Both files must exist beforehand, otherwise their absence after StartRecording would prove
    // nothing.
    root_.WriteFile(VndSnoopLogger::kLogPath, "x");
    root_.WriteFile(std::string(VndSnoopLogger::kLogPath) + ".last", "y");
    Configure("true", c.mode == nullptr ? "" : c.mode, "");
    logger_.StartRecording();
    EXPECT_EQ(logger_.IsRecording(), c.records);
    EXPECT_FALSE(std::filesystem::exists(Host(VndSnoopLogger::kLogPath)));
    EXPECT_FALSE(
        std::filesystem::exists(Host(std::string(VndSnoopLogger::kLogPath) + ".last")));
  }
}

}  // namespace
}  // namespace android::hardware::bluetooth
