/*
 * Feeds hand-built HCI packets to the activity logger and checks the log file, the statistics
 * dump, the history lists and the captured log messages. Time comes from a counter in the fixture
 * that tests move by hand, and tests call the timeout methods themselves, so nothing here waits
 * for a real timer. The usual path is to open the log file, log packets, move the clock, close the
 * period by a timeout or by disabling Bluetooth, and then read the results. Closing has to come
 * before reading, because a period becomes a line in the file when it ends.
 */
#include "bthal/legacy/debug/bt_activities_logger.h"

#include <android-base/file.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "bthal/legacy/testing/fd_text.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace android::hardware::bluetooth::V1_1::velkhost {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// The length byte 0x0B is 11: the status, two handle bytes, six address bytes and the two bytes
// pushed at the end. The handle goes out low byte first, so 0x0042 becomes 42 00.
Bytes ConnectionComplete(uint8_t status, uint16_t handle, const Bytes& address_lsb_first) {
  Bytes event = {0x03, 0x0B, status, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8)};
  event.insert(event.end(), address_lsb_first.begin(), address_lsb_first.end());
  event.push_back(0x01);
  event.push_back(0x00);
  return event;
}

Bytes DisconnectionComplete(uint8_t status, uint16_t handle, uint8_t reason) {
  return {0x05, 0x04, status, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8),
          reason};
}

// A four-byte header, whose length field is 1, and a single data byte.
Bytes Acl(uint16_t handle) { return {static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8), 1, 0, 0xAA}; }

// Lowest byte first, as HCI sends it. It reads 11:22:33:44:55:66, which the logger shows with the
// first two bytes masked.
const Bytes kAddress = {0x66, 0x55, 0x44, 0x33, 0x22, 0x11};

class BtActivitiesLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { root_.MakeDir("/data/vendor/bluetooth"); }

  // Reads the file afresh on each call, so the result covers what has been written up to that
  // moment. The newlines are dropped.
  std::vector<std::string> FileLines() {
    std::string content;
    android::base::ReadFileToString(root_.HostPath(BtActivitiesLogger::kPacketLogPath), &content);
    std::vector<std::string> lines;
    for (size_t at = 0; at < content.size();) {
      const size_t end = content.find('\n', at);
      lines.push_back(content.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }

  std::string DumpText() {
    return bluetooth::testing::TextWrittenTo(
        [this](int fd) { logger_.DumpBtActivitiesStatistics(fd); });
  }

  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  // The lambda below reads this on each query, so adding to it moves the logger's time at once.
  // The logger is declared last and is therefore destroyed before the clock it refers to.
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  BtActivitiesLogger logger_{[this] { return now_; }};
};

// The period runs from the first command to the timeout, not to the last command: 500 ms between
// the commands plus 1000 ms of silence gives 1500. Sections without traffic show zeros and a blank
// time.
TEST_F(BtActivitiesLoggerTest, PacketPeriodIncludesTheClosingSilence) {
  logger_.open_new_hci_packet_log_file();
  logger_.LogActivities(kCommandSent, {0x03, 0x0C, 0x00});
  now_ += 500ms;
  logger_.LogActivities(kCommandSent, {0x03, 0x0C, 0x00});
  now_ += 1000ms;
  logger_.HciPacketTimeout();  // pkt_timer, 1 s after the last command
  const auto lines = FileLines();
  ASSERT_EQ(lines.size(), 3u);  // creation time, header, one period
  EXPECT_TRUE(lines[1].starts_with("start_timestamp, end_timestamp, pkt_duration (ms)"));
  EXPECT_NE(lines[2].find(", 1500, 0, 2, 2, ble_adv:, --:--:--:--, 0, 0, 0, acl_data:, "
                          "--:--:--:--, 0, 0, 0, 0, 0, 0, 0, 0 , cmd/evt:,2, 0, 0"),
            std::string::npos)
      << lines[2];
}

TEST_F(BtActivitiesLoggerTest, OnlyAclPeriodsAboveAMinuteAreKept) {
  logger_.open_new_hci_packet_log_file();
  // The two durations lie on either side of the one-minute limit. The clock stands still after the
  // second packet, so each ACL period lasts exactly the listed time.
  for (const auto duration : {59s, 61s}) {
    logger_.LogActivities(kAclSent, Acl(0x0042));
    now_ += duration;
    logger_.LogActivities(kAclReceived, Acl(0x0042));
    // The ACL period is ended first, so that its outcome is settled when the packet period closes
    // and its line is written.
    logger_.AclDataTimeout();
    logger_.HciPacketTimeout();
  }
  ASSERT_EQ(logger_.AclHistory().size(), 1u);
  EXPECT_EQ(logger_.AclHistory()[0].duration_ms, 61000u);
  const auto lines = FileLines();
  ASSERT_EQ(lines.size(), 4u);
  // The 59 s round still gets its line, as the packet period is logged whatever its length, but
  // its ACL section holds no figures.
  EXPECT_NE(lines[2].find(" , acl_data:,"), std::string::npos);
  EXPECT_NE(lines[3].find(", 61000, 66, 2, 1, 1, 4, 2, 2 , cmd/evt:"), std::string::npos)
      << lines[3];
  // The dump puts the handle before the duration, the reverse of the file's order. 66 is the
  // handle 0x42.
  const std::string dump = DumpText();
  EXPECT_NE(dump.find(" 3. BtHal ACL Data Report :"), std::string::npos);
  EXPECT_NE(dump.find(", 66, 61000, 2, 1, 1, 4, 2, 2\n"), std::string::npos) << dump;
}

TEST_F(BtActivitiesLoggerTest, ConnectionEvents) {
  // A non-zero status means that no link came up. Both events enter the history, but neither
  // handle becomes a connected device.
  logger_.LogActivities(kEventReceived, ConnectionComplete(0x04, 0x0001, kAddress));
  logger_.LogActivities(kEventReceived, ConnectionComplete(0x30, 0x0002, kAddress));
  EXPECT_TRUE(logger_.ConnectedDevices().empty());
  // Handle 7 was never connected. The event is still recorded, with an empty address, and the
  // device count stays at 0 instead of going below it.
  logger_.LogActivities(kEventReceived, DisconnectionComplete(0x00, 0x0007, 0x13));
  EXPECT_FALSE(logger_.HasConnectedDevices());
  EXPECT_TRUE(capture_.Contains("connected device count: 0"));

  logger_.LogActivities(kEventReceived, ConnectionComplete(0x00, 0x0003, kAddress));
  EXPECT_EQ(logger_.ConnectedDevices().at(3), "XX:XX:33:44:55:66");
  EXPECT_TRUE(logger_.IsValidConnectedHandle(3));
  // A failed disconnection leaves the link up; a successful one ends it.
  logger_.LogActivities(kEventReceived, DisconnectionComplete(0x0C, 0x0003, 0x16));
  EXPECT_TRUE(logger_.IsValidConnectedHandle(3));
  logger_.LogActivities(kEventReceived, DisconnectionComplete(0x00, 0x0003, 0x16));
  EXPECT_FALSE(logger_.IsValidConnectedHandle(3));

  const auto history = logger_.ConnectionHistory();
  // Failed events count too: two failed connections, the unknown disconnection, the good
  // connection, the failed disconnection and the final one make six.
  ASSERT_EQ(history.size(), 6u);
  EXPECT_EQ(history[0].event_status, "Page Timeout");
  EXPECT_EQ(history[1].event_status, "Unknown result code");
  EXPECT_EQ(history[2].bda, "");
  EXPECT_EQ(history[2].rcvd_event, "Disconnect Complete");
  // With a status of 0 the text comes from the reason byte, here 0x16. The address is still
  // present in the entry although the link is gone.
  EXPECT_EQ(history[5].event_status, "Connection Terminated By Local Host");
  EXPECT_EQ(history[5].bda, "XX:XX:33:44:55:66");
}

TEST_F(BtActivitiesLoggerTest, LeEnhancedConnectionCompleteAndHistoryBound) {
  // The length byte 0x1F is 31, and with the two header bytes the event is padded to 33. The
  // handle 5 follows the sub-event 0x0A and the status; two more bytes come before the address.
  Bytes le = {0x3E, 0x1F, 0x0A, 0x00, 0x05, 0x00, 0x00, 0x00};
  le.insert(le.end(), kAddress.begin(), kAddress.end());
  le.resize(33, 0);
  logger_.LogActivities(kEventReceived, le);
  EXPECT_EQ(logger_.ConnectedDevices().at(5), "XX:XX:33:44:55:66");
  // With the LE event, 1025 entries go into a history that holds 1024.
  for (int i = 0; i < 1024; ++i) {
    logger_.LogActivities(kEventReceived, ConnectionComplete(0x04, 0x0009, kAddress));
  }
  const auto history = logger_.ConnectionHistory();
  ASSERT_EQ(history.size(), 1024u);
  EXPECT_EQ(history.front().rcvd_event, "Connect Complete");  // the LE one was dropped
}

TEST_F(BtActivitiesLoggerTest, ShortPacketsAreNotCounted) {
  logger_.open_new_hci_packet_log_file();
  const std::pair<BtActivityPacketType, Bytes> kShort[] = {
      {kEventReceived, {0x03, 0x0B, 0x00, 0x01}},         // Connection Complete cut short
      {kEventReceived, {0x05, 0x04, 0x00}},               // Disconnection Complete
      {kEventReceived, {0x3E, 0x03, 0x0A, 0x00, 0x01}},   // LE Enhanced Connection Complete
      {kEventReceived, {0x3E}},                           // LE Meta without a sub-event
      {kCommandSent, {0x41, 0x20, 0x08, 0x00, 0x01}},     // LE Set Extended Scan Parameters
      {kCommandSent, {0x42, 0x20}},                       // LE Set Extended Scan Enable
      {kAclSent, {0x01}},
  };
  for (const auto& [type, packet] : kShort) logger_.LogActivities(type, packet);
  EXPECT_TRUE(logger_.ConnectedDevices().empty());
  EXPECT_TRUE(logger_.ConnectionHistory().empty());
  logger_.HciPacketTimeout();
  EXPECT_EQ(FileLines().size(), 2u);  // no period started
  // One message for each of the seven packets, so none is dropped silently or reported twice.
  EXPECT_EQ(capture_.Count("not counted"), std::size(kShort));
}

TEST_F(BtActivitiesLoggerTest, ScanModes) {
  auto scan_parameters = [](uint16_t interval, uint16_t window) {
    return Bytes{0x41, 0x20, 0x0D, 0x00, 0x00, 0x01, 0x00, static_cast<uint8_t>(interval),
                 static_cast<uint8_t>(interval >> 8), static_cast<uint8_t>(window),
                 static_cast<uint8_t>(window >> 8), 0x00};
  };
  // The interval is 2560 and the window 256, a tenth of it. A window of 0, tried next, matches no
  // named mode and is reported with ratio 0.
  logger_.LogActivities(kCommandSent, scan_parameters(0x0A00, 0x0100));
  EXPECT_TRUE(capture_.Contains("LogActivities: LOW_POWER ScanMode"));
  logger_.LogActivities(kCommandSent, scan_parameters(0x0A00, 0));
  EXPECT_TRUE(capture_.Contains("LogActivities: Other ScanMode, ratio:0"));
  logger_.LogActivities(kCommandSent, {0x42, 0x20, 0x06, 0x01, 0x00});
  EXPECT_TRUE(capture_.Contains("LogActivities: Enable LE Scanning, 0x2042"));
}

TEST_F(BtActivitiesLoggerTest, AdvertisingHistoryDropsTheOldestAt512) {
  for (int i = 0; i < 513; ++i) {
    logger_.LogActivities(kEventReceived, {0x3E, 0x02, 0x02, static_cast<uint8_t>(i)});
    // 61 s makes each period long enough to be kept. The count in an entry is a running total, so
    // the 513 rounds give 1 to 513, and losing the first entry leaves 2 at the front.
    now_ += 61s;
    logger_.LeAdvTimeout();
  }
  const auto history = logger_.AdvHistory();
  ASSERT_EQ(history.size(), 512u);
  EXPECT_EQ(history.front().total_adv_count, 2u);
  EXPECT_EQ(history.back().total_adv_count, 513u);
}

}  // namespace
}  // namespace android::hardware::bluetooth::V1_1::velkhost

namespace android::hardware::bluetooth::V1_1::velkhost {
namespace {

// No timeout is called here: disabling Bluetooth must itself close the packet, ACL and advertising
// periods. At 200 ms the last two are too short to be kept, so their sections stay without figures
// while the packet period is written.
TEST_F(BtActivitiesLoggerTest, DisablingEndsTheOpenPeriods) {
  logger_.open_new_hci_packet_log_file();
  logger_.OnBluetoothEnabled();
  logger_.LogActivities(kAclSent, Acl(0x0001));
  logger_.LogActivities(kEventReceived, {0x3E, 0x02, 0x02, 0x01});
  now_ += 200ms;
  logger_.OnBluetoothDisabled();
  const auto lines = FileLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[2].find(", 200, 0, 2, 2 , ble_adv:,"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find(" , acl_data:,"), std::string::npos) << lines[2];
  logger_.StopLogging();
  EXPECT_TRUE(capture_.Contains("StopLogging"));
}

}  // namespace
}  // namespace android::hardware::bluetooth::V1_1::velkhost
