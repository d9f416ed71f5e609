/*
 * Hands hand-built event packets and coredump notices directly to the debug client, then checks
 * the dump sections, the log and the files it leaves in a temporary root. The callbacks are called
 * by the test itself, so no monitor has to be registered and everything has happened by the time a
 * call returns. Sections are picked by position, which ties these tests to the order in which Dump
 * builds them.
 */
#include "bthal/bluetooth_hal/debug/tamsor_bluetooth_debug.h"

#include <android-base/file.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bluetooth_hal/debug/debug_central.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace bluetooth_hal::tamsor::debug {
namespace {

using namespace std::chrono_literals;
using ::bluetooth_hal::debug::CoredumpErrorCode;
using ::bluetooth_hal::debug::DebugCentral;
using ::bluetooth_hal::debug::DebugCentralImpl;
using hci::HalPacket;
using Bytes = std::vector<uint8_t>;

// The length byte is filled in last and leaves out the three header bytes: "bad" gives 7 + 3 + 4 =
// 14 bytes, so the length is 11. The zeros added at the end are what stops the client's name loop.
HalPacket ReadLocalNameComplete(uint8_t status, const std::string& name) {
  Bytes bytes{0x04, 0x0E, 0x00, 0x01, 0x14, 0x0C, status};
  bytes.insert(bytes.end(), name.begin(), name.end());
  bytes.resize(bytes.size() + 4, 0);  // the rest of the 248-byte name field
  bytes[2] = static_cast<uint8_t>(bytes.size() - 3);
  return HalPacket(bytes);
}

// A quality-report chunk of the co-processor dump (report 0x14).
HalPacket ChreChunk(uint16_t marker, Bytes body) {
  // The marker goes in low byte first, so 0x005A becomes 5A 00, the end mark the client looks for.
  Bytes bytes{0x04, 0xFF, 0x00, 0x58, 0x14, static_cast<uint8_t>(marker),
              static_cast<uint8_t>(marker >> 8)};
  bytes.insert(bytes.end(), body.begin(), body.end());
  bytes[2] = static_cast<uint8_t>(bytes.size() - 3);
  return HalPacket(bytes);
}

// Looks at file names in this folder alone, not in subfolders. The iterator throws if the folder
// is missing.
std::vector<std::filesystem::path> Files(const std::string& folder, const std::string& part) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().find(part) != std::string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

class TamsorBluetoothDebugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Also creates the parent folder, where the crash-information files go.
    root_.MakeDir("/data/vendor/ssrdump/coredump");
    // An hour keeps a delayed restart from falling within a test.
    static_cast<DebugCentralImpl&>(DebugCentral::Get()).SetRestartDelay(1h);
  }
  // Builds a new dump on each call, so it shows the client's present state. Index 1 is the
  // firmware version, 2 the co-processor files.
  std::string Section(size_t index) { return debug_->Dump().at(index).content; }

  // Declared before the client, so the root and the log capture outlive it.
  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  std::unique_ptr<TamsorBluetoothDebugImpl> debug_ =
      hci::MakeRouterClient<TamsorBluetoothDebugImpl>();
};

// The reply with status 1 must leave the version empty without preventing the good one from being
// taken.
TEST_F(TamsorBluetoothDebugTest, FirstSuccessfulReadLocalNameGivesTheFirmwareVersion) {
  debug_->OnMonitorPacketCallback(hci::MonitorMode::kMonitor, ReadLocalNameComplete(0x01, "bad"));
  EXPECT_EQ(Section(1), "");
  debug_->OnMonitorPacketCallback(hci::MonitorMode::kMonitor,
                                  ReadLocalNameComplete(0x00, "BCM4389C0 1.2.3"));
  EXPECT_EQ(Section(1), "BCM4389C0 1.2.3");
  EXPECT_TRUE(capture_.Contains("Firmware version: BCM4389C0 1.2.3"));
  EXPECT_EQ(debug_->Dump()[0].title, "Tamsor Transport Information");
}

TEST_F(TamsorBluetoothDebugTest, ChreChunksBecomeOneDumpFileWithoutTheirTypeBytes) {
  const HalPacket chunks[] = {ChreChunk(0x0001, {0xA1, 0xA2}), ChreChunk(0x0002, {0xB1}),
                              ChreChunk(0x005A, {0xC1})};
  Bytes expected;
  for (const HalPacket& chunk : chunks) {
    debug_->OnMonitorPacketCallback(hci::MonitorMode::kIntercept, chunk);
    // Mirrors the client's rule of dropping the first byte: packets of 9, 8 and 8 bytes leave 8 +
    // 7 + 7 = 22.
    expected.insert(expected.end(), chunk.begin() + 1, chunk.end());
  }
  EXPECT_TRUE(capture_.Contains("HandleChreDebugInfo: CHRE dump completed! size=" +
                                std::to_string(expected.size())));
  const auto files = Files(root_.HostPath("/data/vendor/ssrdump/coredump"), "coredump_bt_chredump_");
  ASSERT_EQ(files.size(), 1u);
  std::string content;
  ASSERT_TRUE(android::base::ReadFileToString(files[0], &content));
  EXPECT_EQ(Bytes(content.begin(), content.end()), expected);
  // The dump shows the file as hexadecimal.
  EXPECT_NE(Section(2).find("BEGIN of LogFile: /data/vendor/ssrdump/coredump/"), std::string::npos);
  // The 22 bytes fit in one 64-byte read, so the three chunks appear on a single line without a
  // break.
  EXPECT_NE(Section(2).find("ff0658140100a1a2ff0558140200b1ff0558145a00c1"), std::string::npos)
      << Section(2);
}

TEST_F(TamsorBluetoothDebugTest, CrashInformationCountsCoredumps) {
  // This pair of code and vendor error is filtered out, so no file appears and the count below
  // still starts at 1.
  debug_->OnGenerateCoredump(CoredumpErrorCode::kControllerRootInflammed, 0xA3);
  EXPECT_TRUE(Files(root_.HostPath("/data/vendor/ssrdump"), "crashinfo_bt_").empty());

  for (int count = 1; count <= 2; ++count) {
    SCOPED_TRACE(count);
    debug_->OnGenerateCoredump(CoredumpErrorCode::kControllerHwError, 0);
    const auto files = Files(root_.HostPath("/data/vendor/ssrdump"), "crashinfo_bt_");
    ASSERT_EQ(files.size(), 1u);
    std::string content;
    ASSERT_TRUE(android::base::ReadFileToString(files[0], &content));
    EXPECT_NE(content.find("crash_count: " + std::to_string(count) + "\n"), std::string::npos)
        << content;
    EXPECT_EQ(content.rfind("crash_reason: ", 0), 0u);
    // Leaves the folder empty for the next round, so finding exactly one file does not depend on
    // whether the two timestamps differ.
    std::filesystem::remove(files[0]);
  }
}

}  // namespace
}  // namespace bluetooth_hal::tamsor::debug
