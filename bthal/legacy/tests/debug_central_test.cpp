/*
 * Checks the debug centre's record history, health log, dump, crash decision and fatal report,
 * mostly through the fixture's reference to the object that DebugCentral::Get() returns. Files are
 * written under a temporary root and log lines are read back from a capture, so a test acts on the
 * centre and then looks at both. Settings put into the centre or the configuration outlast a
 * single case, so the decision test puts them back at its end. A fatal report ends its process, so
 * it runs in a child and is judged by signal and output. The last test feeds events through a fake
 * co-processor side to see the monitor watch them without taking them from the stack.
 */
#include "bthal/legacy/debug/debug_central.h"

#include <android-base/file.h>
#include <android-base/properties.h>
#include <android-base/stringprintf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bluetooth_hal/debug/testing/child_process.h"
#include "bthal/legacy/conf/config.h"
#include "bthal/legacy/debug/bt_activities_logger.h"
#include "bthal/legacy/testing/fd_text.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace android::hardware::bluetooth::V1_1::velkhost::debug {
namespace {

using bluetooth_hal::debug::testing::RunInChild;

class LegacyDebugCentralTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.MakeDir("/data/vendor/bluetooth");
    // With "apc" the dump contains the Debugfs sections that the dump test looks for. The
    // co-processor link test overrides this with "ukt" and expects none of them.
    android::base::SetProperty("persist.vendor.bluetooth.uart_path_override", "apc");
  }
  // Dump() writes to a file descriptor, so the helper collects what was written there and returns
  // it as one string for searching.
  std::string DumpText() {
    return bluetooth::testing::TextWrittenTo([this](int fd) { centre_.Dump(fd); });
  }

  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  // Bound to the object Get() returns and not owned here; the fixture does not reset it between
  // tests.
  DebugCentral& centre_ = DebugCentral::Get();
};

TEST_F(LegacyDebugCentralTest, HistoryKeepsFourHundredAndLastAppearancePerKind) {
  // The inclusive bound makes 401 records, 0 to 400, and the anchor adds one when built and one
  // when destroyed at the end of its block. That is 403 against a limit of 400, so records 0, 1
  // and 2 drop out and 3 is the oldest left.
  for (int i = 0; i <= 400; ++i) centre_.UpdateRecord(0x60, "record " + std::to_string(i));
  { DebugAnchor anchor(0x24, "btbcm_reset"); }
  const std::string log = centre_.dump_hal_log();
  // 403 records: the oldest three went.
  EXPECT_EQ(log.find(": record 2\n"), std::string::npos);
  // The newline belongs to the searched text: without it "record 3" would also match "record 30"
  // or "record 300".
  EXPECT_NE(log.find(": record 3\n"), std::string::npos);
  const size_t history = log.find("Anchors' History");
  size_t lines = 0;
  // The inner find ends the heading's line and the outer one ends the line below it, so counting
  // starts at the first record. It runs to the end of the log, which means the history has to be
  // the last section.
  for (size_t at = log.find('\n', log.find('\n', history) + 1) + 1; at < log.size();
       at = log.find('\n', at) + 1) {
    ++lines;
  }
  EXPECT_EQ(lines, 400u);
  // Entry and exit of an anchor are separate kinds with a timestamp line each. The lines follow
  // the kind's number, not the time: the 0x60 records were made before the anchor, yet their line
  // comes after both of its lines.
  const size_t in = log.find("Timestamp of btbcm_reset [ IN]: ");
  const size_t out = log.find("Timestamp of btbcm_reset [OUT]: ");
  // A missing exit line needs no check of its own: find would return npos, the largest size_t, and
  // the last comparison would fail.
  ASSERT_NE(in, std::string::npos);
  EXPECT_LT(in, out);
  EXPECT_LT(out, log.find("Timestamp of record 400: "));  // 0x24, 0x25, then 0x60
}

// Pins the limit from both sides. The file starts with 4999 lines, so the first call brings it to
// 5000 without rotating; the second finds it full, moves it to ".last" and starts a new file with
// its own line.
TEST_F(LegacyDebugCentralTest, HealthLogRotatesAtFiveThousandLines) {
  const std::string path = DebugCentral::kHealthLogPath;
  std::string lines;
  for (int i = 0; i < 4999; ++i) lines += "line\n";
  root_.WriteFile(path, lines);
  centre_.HealthTrack("the 5000th");
  std::string content;
  // The centre is given the device path, while the test reads the file directly and so has to
  // translate the path to its place under the temporary root.
  android::base::ReadFileToString(root_.HostPath(path), &content);
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 5000);
  EXPECT_TRUE(content.ends_with(" - the 5000th\n"));
  EXPECT_FALSE(std::filesystem::exists(root_.HostPath(path + ".last")));

  centre_.HealthTrack("fresh");
  android::base::ReadFileToString(root_.HostPath(path + ".last"), &content);
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 5000);
  android::base::ReadFileToString(root_.HostPath(path), &content);
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 1);
  // Each line opens with a space before the date, so the first digits of the year are looked for
  // at offset 1.
  EXPECT_TRUE(content.starts_with(" 20")) << content;  // " YYYY-MM-DD hh:mm:ss.mmm - fresh"
  EXPECT_TRUE(capture_.Contains("HealthTrack Log file exceeding 5000 records. rotate log file."));
}

// The number at the end of a ttySAC name selects the log buffer, so ttySAC16 gives
// logbuffer_tty16. A name that does not fit is logged and leaves the earlier port in place, which
// is why the second expectation repeats the first.
TEST_F(LegacyDebugCentralTest, UartDebugPort) {
  centre_.SetBtUartDebugPort("/dev/ttySAC16");
  EXPECT_EQ(centre_.UartDebugPort(), "/dev/logbuffer_tty16");
  centre_.SetBtUartDebugPort("/dev/ttyUART");
  EXPECT_EQ(centre_.UartDebugPort(), "/dev/logbuffer_tty16");
  EXPECT_TRUE(capture_.Contains("SetBtUartDebugPort: cannot found uart port!"));
}

// Shows that clean-up comes after output: all four coredumps appear in the text, and yet the two
// oldest are gone from the directory afterwards.
TEST_F(LegacyDebugCentralTest, DumpListsFilesThenKeepsTheNewestTwoCoredumps) {
  root_.WriteFile("/data/vendor/ssrdump/crashinfo_bt_1.txt", "crash text");
  // Files are made in the order 0 to 3, so 2 and 3 are the newest. Without the pause between them
  // their times could be equal and the choice of survivors would be open.
  for (int i = 0; i < 4; ++i) {
    const std::string name = "/data/vendor/ssrdump/coredump/coredump_bt_" + std::to_string(i) +
                             ".bin";
    root_.WriteFile(name, "dump " + std::to_string(i));
    usleep(20000);  // distinct change times
  }
  // A raw dump despite its .txt ending: its two bytes are expected as the text "01ab". It is
  // written last, yet coredumps 2 and 3 both survive, so it does not take one of the two places
  // kept for them.
  root_.WriteFile("/data/vendor/ssrdump/coredump/coredump_bt_socdump_x.txt",
                  std::string("\x01\xAB", 2));
  const std::string text = DumpText();
  EXPECT_NE(text.find("Controller Firmware Information"), std::string::npos);
  EXPECT_NE(text.find("Debugfs:dev/logbuffer_btlpm\n"), std::string::npos);
  // The test creates no such node under the temporary root; the dump notes the failed read and
  // carries on with the later sections.
  EXPECT_NE(text.find("Fail to read debugfs: dev/logbuffer_btwakelock1"), std::string::npos);
  EXPECT_NE(text.find("BEGIN of LogFile: crashinfo_bt_1.txt\n\n" + std::string(45, '*') +
                      "\ncrash text\n"),
            std::string::npos);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(text.find("END of LogFile: coredump_bt_" + std::to_string(i) + ".bin"),
              std::string::npos);
  }
  EXPECT_NE(text.find("\n01ab\n"), std::string::npos);  // raw dumps as hex
  EXPECT_NE(text.find("*   Begin Of Bluetooth Activities Reports   *"), std::string::npos);
  const std::string dir = root_.HostPath("/data/vendor/ssrdump/coredump/");
  EXPECT_FALSE(std::filesystem::exists(dir + "coredump_bt_0.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir + "coredump_bt_1.bin"));
  EXPECT_TRUE(std::filesystem::exists(dir + "coredump_bt_2.bin"));
  EXPECT_TRUE(std::filesystem::exists(dir + "coredump_bt_3.bin"));
}

// Walks through the decision between a visible crash (true) and a silent recovery (false). With
// code 0x90 a connected client or a running Thread daemon is enough for true, and having neither
// gives false. Code 0x20, code 0x7F in sniffer mode and a listed hardware stage give false even
// with both present.
TEST_F(LegacyDebugCentralTest, SsrCrashDecisions) {
  conf::Config& config = conf::Config::Get();
  struct Case {
    const char* name;
    uint8_t code;
    bool client;
    bool thread_daemon;
    const char* sniffer;
    const char* revision;
    bool crash;
  };
  const Case kCases[] = {
      {"major fault is always silent", 0x20, true, true, "false", "MP", false},
      {"client connected", 0x90, true, false, "false", "MP", true},
      {"no client", 0x90, false, false, "false", "MP", false},
      {"no client, Thread daemon running", 0x90, false, true, "false", "MP", true},
      {"big hammer in sniffer mode", 0x7F, true, true, "true", "MP", false},
      {"big hammer", 0x7F, true, false, "false", "MP", true},
      {"old hardware stage", 0x90, true, true, "false", "EVT1", false},
  };
  // Set once for all rows: the rows with revision "MP" do not match the list, so it affects just
  // the "EVT1" row.
  config.HwStageWithOldChipFwNoLongerSupport = {"EVT1"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    centre_.HasClientConnectWith(c.client);
    centre_.SetThreadDaemonRunning([&c] { return c.thread_daemon; });
    android::base::SetProperty("vendor.wifi.sniffer.start", c.sniffer);
    android::base::SetProperty("ro.boot.hardware.revision", c.revision);
    EXPECT_EQ(centre_.report_ssr_crash(c.code), c.crash);
  }
  // The installed callback holds a reference to the loop's row, so it must be removed before
  // anything can call it after the loop. The list and the client flag are put back for the tests
  // that follow.
  centre_.SetThreadDaemonRunning(nullptr);
  config.HwStageWithOldChipFwNoLongerSupport.clear();
  centre_.HasClientConnectWith(false);
}

class LegacyFatalReportTest : public LegacyDebugCentralTest {
 protected:
  // Runs the report in a child; its stderr carries the notification and log.
  bluetooth_hal::debug::testing::ChildResult Report(uint8_t code, bool client, bool acl) {
    // The report kills the process that makes it, so it must not run in the test's own. Whatever
    // the checks need has to leave the child through its output or its end signal.
    return RunInChild([&] {
      DebugCentral& centre = DebugCentral::Get();
      // A vector filled here would be lost with the child, so the event is printed as hex to
      // stderr, where the parent can search for it.
      centre.SetNotifyCallback([](const std::vector<uint8_t>& event) {
        std::string hex;
        for (uint8_t byte : event) hex += android::base::StringPrintf("%02x ", byte);
        fprintf(stderr, "stack got: %s\n", hex.c_str());
      });
      centre.HasClientConnectWith(client);
      if (acl) {
        // A Connection Complete event: length 0x0B covers the status 0, the handle 1, the six
        // address bytes, the link type and the encryption byte. Logging it makes the activities
        // logger see a connected device, which removes "_NoImpactUser" from the crash function's
        // name.
        BtActivitiesLogger::Get().LogActivities(
            kEventReceived, {0x03, 0x0B, 0x00, 0x01, 0x00, 1, 2, 3, 4, 5, 6, 0x01, 0x00});
      }
      centre.ReportBqrError(code, "test failure");
    });
  }
};

TEST_F(LegacyFatalReportTest, EndsTheProcessAsTheDecisionSays) {
  android::base::SetProperty("ro.boot.hardware.revision", "MP");
  android::base::SetProperty("vendor.wifi.sniffer.start", "false");
  struct Case {
    const char* name;
    uint8_t code;
    bool client;
    bool acl;
    int signal;
    const char* text;
  };
  // Silent outcomes end in SIGKILL and visible ones in SIGABRT. For the latter the text is the
  // name of the crash function chosen by code, or the general message when the code has none, as
  // with 0x17.
  const Case kCases[] = {
      {"silent major fault", 0x20, true, true, SIGKILL, "silent recover!"},
      {"no client", 0x90, false, false, SIGKILL, "silent recover!"},
      {"user connected", 0x90, true, true, SIGABRT, "HostOpenUserial:"},
      {"no user connected", 0x90, true, false, SIGABRT, "HostOpenUserial_NoImpactUser:"},
      {"co-processor code", 0xC6, true, false, SIGABRT, "ChreOzfMemoryAllocationError_NoImpactUser"},
      {"code without a crash function", 0x17, true, true, SIGABRT,
       "ControllerRootInflammed (error_code: 0x17) - HCI Command Timeout (BtCmd)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto result = Report(c.code, c.client, c.acl);
    EXPECT_TRUE(result.KilledBy(c.signal)) << result.output;
    // The stack is told before the process ends, in the silent cases too. The length byte 04
    // counts 58, 05, 00 and the error code, which comes last.
    EXPECT_NE(result.output.find(android::base::StringPrintf("stack got: ff 04 58 05 00 %02x",
                                                             c.code)),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find(c.text), std::string::npos) << result.output;
    // The abort message gives the code in decimal, so 0x90 is looked for as 144, while the event
    // above shows it in hex.
    if (c.signal == SIGABRT) {
      EXPECT_NE(result.output.find("Bluetooth HAL crash with error code 0, vendor error code " +
                                   std::to_string(c.code) + ", extra info: test failure"),
                std::string::npos);
    }
  }
}

// Fixes the number of crash functions and some exact texts; 0x97 has no text of its own and gets
// the fallback. Adding a crash function means raising the count here.
TEST(LegacyErrorCodeTest, Texts) {
  EXPECT_EQ(CrashFunctionCount(), 61u);
  EXPECT_EQ(get_error_code_string(0xC6), "Ozf Memoy Allocation Error (BtChre)");
  EXPECT_EQ(get_error_code_string(0x90), "Host Open Userial Error (BtHal)");
  EXPECT_EQ(get_error_code_string(0x97), "Undefined error code");
}

}  // namespace
}  // namespace android::hardware::bluetooth::V1_1::velkhost::debug

#include "bthal/legacy/hci/shim.h"
#include "bthal/legacy/testing/fake_coprocessor_side.h"

namespace android::hardware::bluetooth::V1_1::velkhost::debug {
namespace {

TEST_F(LegacyDebugCentralTest, MonitorWatchersOnTheCoprocessorLink) {
  android::base::SetProperty("persist.vendor.bluetooth.uart_path_override", "ukt");
  hci::testing::FakeCoprocessorSide side;
  std::vector<std::vector<uint8_t>> to_stack;
  hci::HciFlowControl* flow = hci::shim::InitializeHciHandle(
      [&](const std::vector<uint8_t>& e) { to_stack.push_back(e); }, nullptr, nullptr, nullptr,
      nullptr);
  ASSERT_NE(flow, nullptr);
  centre_.StartMonitor(flow);
  EXPECT_FALSE(capture_.Contains("Start Netlink monitor thread."));
  // The opcode travels low byte first, so 42 20 is 0x2042. The logged length of 6 counts the two
  // header bytes as well as the four that the event's own length field covers.
  side.DeliverEvent({0x0E, 0x04, 0x01, 0x42, 0x20, 0x00});
  EXPECT_TRUE(capture_.Contains("Command Complete Event of LE_SET_EXTENDED_SCAN_ENABLE, "
                                "opcode:2042"));
  EXPECT_TRUE(capture_.Contains("HCI Event 0xe Opcode 0x2042 Length 6 unhandled by "
                                "LeSetExtentedScanEnableEvent"));
  side.DeliverEvent({0x10, 0x01, 0x00});  // observed, still reaches the stack
  // The scan completion and this event both arrived, so the watchers look at events without
  // consuming them.
  EXPECT_EQ(to_stack.size(), 2u);
  const std::string dump = DumpText();
  EXPECT_EQ(dump.find("Debugfs:"), std::string::npos);

  // Clearing the capture after stopping matters: the lines from the first delivery would otherwise
  // satisfy the search and hide whether the watcher is gone.
  centre_.StopMonitor();
  capture_.Clear();
  side.DeliverEvent({0x0E, 0x04, 0x01, 0x42, 0x20, 0x00});
  EXPECT_FALSE(capture_.Contains("LE_SET_EXTENDED_SCAN_ENABLE"));
  // The stack callback refers to the local vector, so the link is closed while that vector still
  // exists.
  hci::shim::Deinitialize();
}

}  // namespace
}  // namespace android::hardware::bluetooth::V1_1::velkhost::debug
