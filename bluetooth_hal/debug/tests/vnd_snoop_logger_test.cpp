/*
 * Runs VndSnoopLoggerImpl against a temporary root directory and reads the btsnoop files back to
 * check their records, permissions, rotation and cleanup. A test sets the properties, calls
 * StartNewRecording, which is when they are read, then captures packets. File work happens on the
 * logger's worker, so WaitForIdle has to come before a test looks at files or captured log lines.
 * The last test hands a file to btmon as an independent reader of the format.
 */
#include "bluetooth_hal/debug/vnd_snoop_logger.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "bluetooth_hal/debug/testing/btsnoop_reader.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/bt_controller/hci_builders.h"

namespace bluetooth_hal::debug {
namespace {

using Direction = VndSnoopLogger::Direction;
using testing::BtsnoopRecord;
using testing::ReadBtsnoop;
namespace fs = std::filesystem;
namespace sim = platform::sim;

constexpr char kDir[] = "/data/vendor/bluetooth";

// Starts each test with an empty log directory setting of filtered mode, default file size and a
// user build, so a test states only what it changes.
class VndSnoopLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.MakeDir(kDir);
    Configure("true", "filtered", "");
  }

  // Takes effect at the next StartNewRecording, not on a recording already running. It also puts
  // the build type back to "user", so a test that wants another build sets it after this call.
  static void Configure(const char* enabled, const char* mode, const char* size) {
    android::base::SetProperty("persist.bluetooth.vendor.btsnoop", enabled);
    android::base::SetProperty("persist.bluetooth.btsnooplogmode", mode);
    android::base::SetProperty("persist.bluetooth.vendor.btsnoopsize", size);
    android::base::SetProperty("ro.build.type", "user");
  }

  // Snoop files, oldest first.
  std::vector<std::string> Logs() { return testing::SnoopLogsOldestFirst(root_.HostPath(kDir)); }

  // A file that can't be parsed fails the test but yields an empty list, so the caller can carry
  // on without touching a missing value.
  std::vector<BtsnoopRecord> Records(const std::string& path) {
    auto records = ReadBtsnoop(path);
    EXPECT_TRUE(records.has_value()) << path;
    return records.value_or(std::vector<BtsnoopRecord>{});
  }

  // Declared before logger_ and so destroyed after it: the logger's destructor still drains its
  // worker and closes its file while the directory and the log capture exist.
  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  // Packets are captured at the Unix epoch.
  VndSnoopLoggerImpl logger_{[] { return std::chrono::system_clock::time_point{}; }};
};

TEST_F(VndSnoopLoggerTest, RecordsCarryLengthsFlagsAndTimestamps) {
  // 295 payload bytes plus the indicator, a two-byte handle and a two-byte length make 300.
  sim::Bytes long_payload(295, 0x5A);  // a 300-byte packet
  const std::vector<std::pair<sim::Packet, Direction>> kPackets = {
      {sim::HciReset(), Direction::kOutgoing},
      {sim::CommandStatus(0x0C03, 0), Direction::kIncoming},
      {sim::AclPacket(0x0001, long_payload), Direction::kIncoming},
      {sim::AclPacket(0x0001, {1, 2}), Direction::kOutgoing},
      {sim::IsoPacket(0x0002, {3}), Direction::kIncoming},
      {{0x70, 9, 9}, Direction::kOutgoing},
      {{0x09, 1, 2, 3}, Direction::kIncoming},
  };
  logger_.StartNewRecording();
  for (const auto& [packet, direction] : kPackets) logger_.Capture(hci::HalPacket(packet), direction);
  logger_.Capture(hci::HalPacket(), Direction::kIncoming);  // empty: not recorded
  logger_.WaitForIdle();

  const auto logs = Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(fs::path(logs[0]).filename().string().starts_with("btsnoop_hci_vnd-"));
  struct stat info{};
  ASSERT_EQ(stat(logs[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);  // link keys fit in 32 bytes
  const auto records = Records(logs[0]);
  ASSERT_EQ(records.size(), kPackets.size());
  // Commands give 2 and events 3 whatever the direction. Data packets give 1 when incoming and 0
  // when outgoing, and the unknown indicator 0x09 gives 0 although it is incoming.
  const uint32_t kFlags[] = {2, 3, 1, 0, 1, 0, 0};
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    const sim::Packet& packet = kPackets[i].first;
    EXPECT_EQ(records[i].flags, kFlags[i]);
    // The clock returns the Unix epoch, so the packet's own time adds 0 and the bare epoch offset
    // remains.
    EXPECT_EQ(records[i].timestamp, 0x00DCDDB30F2F8000ULL);
    EXPECT_EQ(records[i].full_length, packet.size());
    // Filtered mode cuts the 300-byte packet to 32 bytes; the shorter packets stay whole, while
    // full_length still reports the original size.
    const size_t included = std::min<size_t>(packet.size(), 32);
    ASSERT_EQ(records[i].data.size(), included);
    // Starts at byte 1 because the indicator byte may be replaced in the file; the last packet's
    // is checked separately below.
    EXPECT_TRUE(std::equal(packet.begin() + 1, packet.begin() + included,
                           records[i].data.begin() + 1));
  }
  EXPECT_EQ(records[2].full_length, 300u);
  EXPECT_EQ(records[6].data[0], 0);  // an unknown indicator is written as 0
  EXPECT_TRUE(capture_.Contains("Vendor btsnoop log mode: filtered."));
}

TEST_F(VndSnoopLoggerTest, FullModeKeepsWholePacketsReadableByTheGroupOnly) {
  Configure("true", "full", "");
  const sim::Packet acl = sim::AclPacket(0x0001, sim::Bytes(295, 0x5A));
  logger_.StartNewRecording();
  logger_.Capture(hci::HalPacket(acl), Direction::kIncoming);
  logger_.WaitForIdle();
  const auto logs = Logs();
  ASSERT_EQ(logs.size(), 1u);
  const auto records = Records(logs[0]);
  ASSERT_EQ(records.size(), 1u);
  // The same 300-byte packet that filtered mode would cut comes back complete, indicator included.
  EXPECT_EQ(records[0].data, acl);
  struct stat info{};
  ASSERT_EQ(stat(logs[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(VndSnoopLoggerTest, ModeFollowsTheProperties) {
  struct Case {
    const char* enabled;
    const char* mode;
    const char* build;
    const char* expected;
  };
  // A false enable property wins even over "full" on a userdebug build. With it true, "disabled"
  // holds on a user build but turns into "filtered" on userdebug.
  const Case kCases[] = {{"false", "full", "userdebug", "disabled"},
                         {"true", "disabled", "user", "disabled"},
                         {"true", "disabled", "userdebug", "filtered"},
                         {"true", "full", "user", "full"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.enabled) + " " + c.mode + " " + c.build);
    Configure(c.enabled, c.mode, "");
    android::base::SetProperty("ro.build.type", c.build);
    // Without this, a mode line logged by an earlier case could satisfy the check for this one.
    capture_.Clear();
    logger_.StartNewRecording();
    logger_.WaitForIdle();
    EXPECT_TRUE(capture_.Contains(std::string("Vendor btsnoop log mode: ") + c.expected + "."));
  }
}

TEST_F(VndSnoopLoggerTest, DisabledDeletesEarlierLogsAndRecordsNothing) {
  root_.WriteFile(std::string(kDir) + "/btsnoop_hci_vnd-2020-01-01_00-00-00.log", "old");
  // Lies in the same directory but lacks the snoop prefix, so the cleanup has to leave it alone.
  root_.WriteFile(std::string(kDir) + "/other.log", "kept");
  Configure("false", "full", "");
  logger_.StartNewRecording();
  logger_.Capture(hci::HalPacket(sim::HciReset()), Direction::kOutgoing);
  logger_.WaitForIdle();
  EXPECT_TRUE(Logs().empty());
  EXPECT_TRUE(fs::exists(root_.HostPath(std::string(kDir) + "/other.log")));
}

// Each file after the first holds one record more than the maximum: the
// record that rotates starts the count again. No file of the run is lost,
// even when several open within one second.
TEST_F(VndSnoopLoggerTest, RotationKeepsEveryFileOfTheRun) {
  Configure("true", "filtered", "2");
  logger_.StartNewRecording();
  for (int i = 0; i < 8; ++i) {
    // Gives each packet its own opcode, 0x0C00 to 0x0C07, so a lost, repeated or reordered record
    // shows up in the list below.
    logger_.Capture(hci::HalPacket(sim::HciCommand(0x0C00 + i)), Direction::kOutgoing);
  }
  logger_.WaitForIdle();
  const auto logs = Logs();
  ASSERT_EQ(logs.size(), 3u);
  std::vector<size_t> counts;
  std::vector<uint16_t> opcodes;
  for (const std::string& log : logs) {
    const auto records = Records(log);
    counts.push_back(records.size());
    // The opcode follows the indicator with its low byte first: 03 0C is read as 0x03 | 0x0C << 8
    // = 0x0C03.
    for (const auto& record : records) opcodes.push_back(record.data[1] | record.data[2] << 8);
  }
  // With a maximum of 2, packets 0 and 1 fill the first file, packet 2 rotates and shares the
  // second with 3 and 4, and packet 5 rotates and shares the third with 6 and 7.
  EXPECT_EQ(counts, (std::vector<size_t>{2, 3, 3}));
  EXPECT_EQ(opcodes, (std::vector<uint16_t>{0x0C00, 0x0C01, 0x0C02, 0x0C03, 0x0C04, 0x0C05,
                                            0x0C06, 0x0C07}));
  EXPECT_EQ(capture_.Count("Reach max packet per file, open new log file."), 2u);
}

TEST_F(VndSnoopLoggerTest, AtMostTenFilesAndNothingAfterStop) {
  // A start trims the directory to nine files and then opens one, so twelve starts leave ten.
  for (int i = 0; i < 12; ++i) logger_.StartNewRecording();
  logger_.WaitForIdle();
  EXPECT_EQ(Logs().size(), 10u);
  logger_.StopRecording();
  // Whether Capture skips this packet or still posts it depends on how far the worker has got;
  // either way the stop is handled first and nothing is written.
  logger_.Capture(hci::HalPacket(sim::HciReset()), Direction::kOutgoing);
  logger_.WaitForIdle();
  for (const std::string& log : Logs()) EXPECT_TRUE(Records(log).empty());
  EXPECT_TRUE(capture_.Contains("Stop recording vendor btsnoop log."));
}

TEST_F(VndSnoopLoggerTest, BtmonDecodesTheLog) {
  logger_.StartNewRecording();
  logger_.Capture(hci::HalPacket(sim::HciReset()), Direction::kOutgoing);
  logger_.Capture(hci::HalPacket(sim::CommandComplete(0x0C03, 0)), Direction::kIncoming);
  logger_.WaitForIdle();
  const auto logs = Logs();
  ASSERT_EQ(logs.size(), 1u);
  // No value means btmon could not be used, and the test is skipped rather than failed.
  const std::optional<std::string> decoded = testing::BtmonDecode(logs[0]);
  if (!decoded.has_value()) GTEST_SKIP() << "btmon is not installed (scripts/install_deps.sh)";
  // btmon splits opcode 0x0C03 into its group, 0x0C03 >> 10 = 0x03, and the command within it, the
  // low ten bits, 0x0003.
  EXPECT_NE(decoded->find("HCI Command: Reset (0x03|0x0003)"), std::string::npos) << *decoded;
  EXPECT_NE(decoded->find("HCI Event: Command Complete (0x0e)"), std::string::npos) << *decoded;
}

}  // namespace
}  // namespace bluetooth_hal::debug
