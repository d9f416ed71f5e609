/*
 * Exercises the debug centre by sending controller events through a flow control, then reading the
 * dump files that appear under a temporary root. The centre is a process-wide object, so the
 * fixture starts a monitoring cycle before each test and undoes its hooks and flags after it.
 * Within a cycle the first trigger fixes a timestamp; that stamp names the core dump, the crash
 * information, the snoop log backups and the raw controller dumps, which is how the tests find
 * them. Killing the process is replaced by a counter, except in the test that lets a child process
 * die.
 */
#include <android-base/file.h>
#include <android-base/properties.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "bluetooth_hal/debug/testing/child_process.h"
#include "bthal/legacy/conf/config.h"
#include "bthal/legacy/debug/debug_central.h"
#include "bthal/legacy/hci/hci_flow_control.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/netlink_kernel/sim_netlink_kernel.h"

namespace android::hardware::bluetooth::V1_1::velkhost::debug {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kCoredumpDir[] = "/data/vendor/ssrdump/coredump";
constexpr char kSsrDir[] = "/data/vendor/ssrdump";
constexpr char kSnoopLog[] = "/data/vendor/bluetooth/btsnoop_hci_vnd.log";

// A vendor event FF len sub ... of `size` bytes, length byte consistent.
Bytes Vendor(uint8_t sub_event, size_t size, std::initializer_list<uint8_t> from_3 = {}) {
  // The size is that of the whole event, so the length byte is two less: 3 bytes with sub-event
  // 0x1B are FF 01 1B. Bytes not given stay 0, and given bytes beyond the size are dropped, which
  // is how cut-off events are made.
  Bytes event(size, 0);
  event[0] = 0xFF;
  if (size > 1) event[1] = static_cast<uint8_t>(size - 2);
  if (size > 2) event[2] = sub_event;
  size_t at = 3;
  for (uint8_t byte : from_3) {
    if (at < size) event[at++] = byte;
  }
  return event;
}
Bytes Bqr(uint8_t id, size_t size, std::initializer_list<uint8_t> from_4 = {}) {
  // The report id goes into byte 3, so the caller's bytes begin at 4: id 0x05 in 6 bytes with 0x00
  // and 0x90 gives FF 04 58 05 00 90.
  Bytes event = Vendor(0x58, size, {id});
  size_t at = 4;
  for (uint8_t byte : from_4) {
    if (at < size) event[at++] = byte;
  }
  return event;
}

// The centre's handlers behind a flow control of the UART link: what the
// stack received, and the files under a temporary root.
class LegacyCrashDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.MakeDir("/data/vendor/bluetooth");
    root_.MakeDir(kCoredumpDir);
    android::base::SetProperty("persist.vendor.bluetooth.uart_path_override", "apc");
    android::base::SetProperty("ro.boot.hardware.revision", "MP");
    // Without a client a root inflammation event starts no dump, so the dump tests need this on.
    centre_.HasClientConnectWith(true);
    centre_.SetKillForTesting([this] { ++kills_; });
    centre_.StartMonitor(&flow_);
  }
  void TearDown() override {
    // The cycle ends while flow_ still exists, and the hooks are cleared because they refer to the
    // fixture or to locals of a test, which the centre outlives.
    centre_.StopMonitor();
    centre_.SetKillForTesting(nullptr);
    centre_.SetRestartCleanup(nullptr);
    centre_.HasClientConnectWith(false);
    conf::Config::Get().BqrEnergyReportLogging = false;
  }

  // Names in a device folder that begin with `prefix`, sorted.
  std::vector<std::string> Files(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> names;
    if (DIR* d = opendir(root_.HostPath(dir).c_str())) {
      while (dirent* entry = readdir(d)) {
        if (std::string(entry->d_name).starts_with(prefix)) names.push_back(entry->d_name);
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Read(const std::string& device_path) {
    std::string content;
    android::base::ReadFileToString(root_.HostPath(device_path), &content);
    return content;
  }
  std::string Coredump() {
    // The 2 is the first digit of the year, which keeps out the socdump and chredump files in the
    // same folder. Two matching files give an empty text just as none does, so a check on the text
    // also fails on a second dump.
    const auto names = Files(kCoredumpDir, "coredump_bt_2");
    return names.size() == 1 ? Read(std::string(kCoredumpDir) + "/" + names[0]) : "";
  }
  std::string Joined(const std::vector<Bytes>& events) {
    std::string text;
    for (const Bytes& e : events) text.append(e.begin(), e.end());
    return text;
  }

  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  platform::sim::SimNetlinkKernel kernel_;
  std::vector<Bytes> to_stack_;
  // Built after to_stack_, which its callback fills, and so destroyed before it.
  hci::HciFlowControl flow_{[this](const Bytes& e) { to_stack_.push_back(e); }, nullptr, nullptr,
                            nullptr, nullptr};
  DebugCentral& centre_ = DebugCentral::Get();
  int kills_ = 0;
};

TEST_F(LegacyCrashDumpTest, VendorEventsReachTheStackAsTheirKindSays) {
  struct Case {
    const char* name;
    Bytes event;
    bool to_stack;
    const char* log;
  };
  // A null log means that no text is required. The log does not decide the route: RF statistics 9
  // and 10 leave the same text, yet only 9 reaches the stack. Sizes matter too, since root
  // inflammation needs byte 4 for its code and byte 5 for the vendor code, so 4 and 5 bytes both
  // count as too short.
  const Case kCases[] = {
      {"no sub-event byte", Vendor(0, 2), true, "Invalid length of VS event!"},
      {"sub-event 0x1B", Vendor(0x1B, 3), false, nullptr},
      {"sub-event 0x6A", Vendor(0x6A, 3), false, nullptr},
      {"other sub-event", Vendor(0x40, 3), true, nullptr},
      {"quality report without id", Vendor(0x58, 3), true, "Invalid length of BQR event!"},
      {"link quality", Bqr(0x01, 10), true, nullptr},
      {"LE audio link quality", Bqr(0x07, 10), true, nullptr},
      {"root inflammation without codes", Bqr(0x05, 4), true, "Invalid length of BQR event!"},
      {"root inflammation without vendor code", Bqr(0x05, 5), true,
       "Invalid length of BQR event!"},
      {"energy report, logging off", Bqr(0x06, 10), false, nullptr},
      {"RF statistics 9", Bqr(0x09, 10), true, "not support version"},
      {"RF statistics 10", Bqr(0x0A, 10), false, "not support version"},
      {"controller health 11", Bqr(0x0B, 10), false, "Error: Vdr BQR supp ver"},
      {"controller health 12", Bqr(0x0C, 10), false, "Error: Vdr BQR supp ver"},
      {"vendor quality", Bqr(0x10, 5), true, "Invalid vendor specific quality id"},
      {"UART dump", Bqr(0x15, 10), false, "ParseUartDumpEvtpacket.size() error"},
      {"vendor trace", Bqr(0x20, 5, {9}), true, "Invalid vendor report id:"},
      {"unknown report", Bqr(0x33, 5), true, "handle_bqr_event: Unhandle BQR event 51"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    to_stack_.clear();
    capture_.Clear();
    flow_.OnEvent(c.event);
    EXPECT_EQ(to_stack_.size(), c.to_stack ? 1u : 0u);
    if (c.log != nullptr) {
      EXPECT_TRUE(capture_.Contains(c.log)) << capture_.Dump();
    }
  }
  EXPECT_TRUE(Files(kCoredumpDir, "").size() <= 2);  // "." and ".."
  EXPECT_EQ(centre_.CoredumpTimestamp(), "");

  conf::Config::Get().BqrEnergyReportLogging = true;
  to_stack_.clear();
  flow_.OnEvent(Bqr(0x06, 10));
  EXPECT_EQ(to_stack_.size(), 1u);
}

TEST_F(LegacyCrashDumpTest, HardwareErrorWritesOneDumpPerMonitoringCycle) {
  root_.WriteFile(kSnoopLog, "snoop");
  flow_.OnEvent({0x10, 0x01, 0x42});
  EXPECT_EQ(to_stack_.size(), 1u);
  EXPECT_TRUE(capture_.Contains("Error code=42"));
  const std::string stamp = centre_.CoredumpTimestamp();
  ASSERT_EQ(stamp.size(), 19u);  // YYYY-MM-DD_HH-MM-SS
  const std::string dump = Coredump();
  EXPECT_TRUE(dump.starts_with("DUMP REASON: ControllerHwError (BtFw) - occurred at " + stamp +
                               "\n" + std::string(45, '=') + "\nController Firmware Information"))
      << dump;
  EXPECT_NE(dump.find("operator(): Received Hardware error event!"), std::string::npos);
  EXPECT_NE(dump.find("Debugfs:dev/logbuffer_btlpm"), std::string::npos);
  struct stat info{};
  stat(root_.HostPath(std::string(kCoredumpDir) + "/coredump_bt_" + stamp + ".bin").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0444u);
  const std::string crashinfo = Read(std::string(kSsrDir) + "/crashinfo_bt_" + stamp + ".txt");
  EXPECT_NE(crashinfo.find("crash_reason: ControllerHwError (BtFw)\ncrash_count: "),
            std::string::npos);
  EXPECT_TRUE(crashinfo.ends_with("\ntimestamp: " + stamp + "\n")) << crashinfo;

  capture_.Clear();
  // Another error in the same cycle starts no second dump. Stopping the monitor ends the cycle and
  // empties the stamp.
  flow_.OnEvent({0x10, 0x01, 0x43});
  EXPECT_FALSE(capture_.Contains("Starting to generate Bluetooth ssrdump files"));
  centre_.StopMonitor();
  EXPECT_EQ(centre_.CoredumpTimestamp(), "");
}

TEST_F(LegacyCrashDumpTest, ConcurrentTriggersStartOneDump) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Each thread also adds a record and reads the log back, so the dump is written while records
    // come in from other threads.
    threads.emplace_back([this, i] {
      centre_.UpdateRecord(0x60, "racer " + std::to_string(i));
      centre_.start_crash_dump(i % 2 == 0, "racer " + std::to_string(i));
      (void)centre_.dump_hal_log();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(capture_.Count("Starting to generate Bluetooth ssrdump files"), 1u);
  EXPECT_EQ(Files(kCoredumpDir, "coredump_bt_2").size(), 1u);
}

TEST_F(LegacyCrashDumpTest, RootInflammationDumpsOnlyWhenWorthACrash) {
  root_.WriteFile(kSnoopLog, "snoop log");
  root_.WriteFile(std::string(kSnoopLog) + ".last", "older snoop log");
  centre_.HasClientConnectWith(false);
  // Bytes 4 and 5 hold the codes, logged together as 0x0090. With no client the event is logged
  // but neither passed on nor dumped.
  flow_.OnEvent(Bqr(0x05, 6, {0x00, 0x90}));
  EXPECT_TRUE(to_stack_.empty());
  EXPECT_TRUE(capture_.Contains("handle_bqr_event: Received Root Inflammation event! (0x0090)"));
  EXPECT_EQ(centre_.CoredumpTimestamp(), "");

  centre_.HasClientConnectWith(true);
  flow_.OnEvent(Bqr(0x05, 6, {0x00, 0x90}));
  EXPECT_EQ(to_stack_.size(), 1u);
  const std::string stamp = centre_.CoredumpTimestamp();
  EXPECT_TRUE(Coredump().starts_with(
      "DUMP REASON: ControllerRootInflammed (vendor_error: 0x90) - Host Open Userial Error "
      "(BtHal) - occurred at "));
  // The stamp goes at the very end of the name, after .log for the current file and after
  // .log.last for the older one.
  EXPECT_EQ(Read("/data/vendor/bluetooth/backup_btsnoop_hci_vnd.log_" + stamp), "snoop log");
  EXPECT_EQ(Read("/data/vendor/bluetooth/backup_btsnoop_hci_vnd.log.last_" + stamp),
            "older snoop log");
}

TEST_F(LegacyCrashDumpTest, DebugInfoFragmentsBuildOneDumpThenRestart) {
  root_.WriteFile(kSnoopLog, "snoop");
  bool cleaned = false;
  centre_.SetRestartCleanup([&] { cleaned = true; });
  // One byte under the 9-byte fragment below, the shortest one taken here; it leaves neither a
  // stamp nor bytes in the dump.
  const Bytes short_fragment = Vendor(0x57, 8);
  flow_.OnEvent(short_fragment);
  EXPECT_TRUE(capture_.Contains("Invalid length of debug info event!"));
  EXPECT_EQ(centre_.CoredumpTimestamp(), "");

  // Byte 5 is 0 in the first two fragments and 1 in the third, and only after the third do the
  // cleanup and the restart follow.
  const std::vector<Bytes> fragments = {Vendor(0x57, 12, {1, 2, 0, 7}),
                                        Vendor(0x57, 10, {3, 4, 0, 8}),
                                        Vendor(0x57, 9, {5, 6, 1, 9})};
  flow_.OnEvent(fragments[0]);
  flow_.OnEvent(fragments[1]);
  EXPECT_EQ(kills_, 0);
  const std::string stamp = centre_.CoredumpTimestamp();
  EXPECT_TRUE(Coredump().starts_with("DUMP REASON: Debug Info Event (BtFw) - occurred at "));
  flow_.OnEvent(fragments[2]);
  EXPECT_TRUE(to_stack_.empty());
  // The file holds the fragments as whole events, headers included, 12 + 10 + 9 = 31 bytes; the
  // rejected one is not in it.
  EXPECT_EQ(Read(std::string(kCoredumpDir) + "/coredump_bt_socdump_" + stamp + ".bin"),
            Joined(fragments));
  EXPECT_EQ(Read("/data/vendor/bluetooth/backup_btsnoop_hci_vnd.log_" + stamp), "snoop");
  EXPECT_TRUE(capture_.Contains("handle_debug_info_event: restart bthal service for recovery!"));
  EXPECT_TRUE(cleaned);
  EXPECT_EQ(kills_, 1);
}

TEST_F(LegacyCrashDumpTest, ControllerAndCoprocessorDumpData) {
  const Bytes firmware = Bqr(0x13, 8, {1, 2, 3, 4});
  // No root inflammation came first, which is only logged: the data is still written, under a
  // stamp that this event starts.
  flow_.OnEvent(firmware);
  EXPECT_TRUE(capture_.Contains("did not receive Root Inflammation event before FW Dump!"));
  const std::string stamp = centre_.CoredumpTimestamp();
  EXPECT_EQ(Read(std::string(kCoredumpDir) + "/coredump_bt_socdump_" + stamp + ".bin"),
            Joined({firmware}));

  // Bytes 4 and 5 are tested only where the segment holds them.
  const std::vector<Bytes> segments = {Bqr(0x14, 5, {0x5A}), Bqr(0x14, 9, {0x01, 0x02, 0x03}),
                                       Bqr(0x14, 7, {0x5A, 0x00, 0x11})};
  // Each segment is added to one file as a whole event, whatever its bytes 4 and 5 say: 5 + 9 + 7
  // = 21 bytes, the total logged below.
  for (const Bytes& segment : segments) flow_.OnEvent(segment);
  EXPECT_TRUE(to_stack_.empty());
  EXPECT_EQ(Read(std::string(kCoredumpDir) + "/coredump_bt_chredump_" + stamp + ".bin"),
            Joined(segments));
  EXPECT_TRUE(capture_.Contains("handle_bqr_chre_debug_data_dump: total written 21 bytes"));
}

TEST_F(LegacyCrashDumpTest, ForcedCoredumpWhenTheControllerStaysSilent) {
  // Opcodes come low byte first: 5B FD is the one looked for, 03 0C is another, and a single byte
  // is too short to tell. The match is also written to the log read below.
  EXPECT_FALSE(centre_.IsControllerDebugDumpOpcode({0x03, 0x0C, 0x00}));
  EXPECT_FALSE(centre_.IsControllerDebugDumpOpcode({0x5B}));
  EXPECT_TRUE(centre_.IsControllerDebugDumpOpcode({0x5B, 0xFD, 0x00}));
  EXPECT_NE(centre_.dump_hal_log().find(
                "IsControllerDebugDumpOpcode: Sending Controller Debug Info command!"),
            std::string::npos);
  // What the timer runs a second later (called here, the timer goes with it).
  sigval self{};
  // The static callback gets the centre through this pointer, as a POSIX timer hands its sigval
  // over.
  self.sival_ptr = &centre_;
  DebugCentral::ForceGetCoredumpTimeout(self);
  EXPECT_TRUE(capture_.Contains("ForceGetCoredumpTimeout: delete force_coredump_timer"));
  const std::string stamp = centre_.CoredumpTimestamp();
  EXPECT_TRUE(Coredump().starts_with("DUMP REASON: Force Collect Coredump (BtFw) - occurred at "));
  EXPECT_TRUE(Files(kSsrDir, "crashinfo_bt_").empty());
}

TEST_F(LegacyCrashDumpTest, FatalReportWritesTheDumpBeforeItEnds) {
  centre_.StopMonitor();  // no monitor thread across the fork
  // The child must really end, so the counting hook is taken out before the fork.
  centre_.SetKillForTesting(nullptr);
  const auto result = bluetooth_hal::debug::testing::RunInChild(
      [&] { centre_.ReportBqrError(0x90, "cannot open"); });
  EXPECT_TRUE(result.KilledBy(SIGABRT)) << result.output;
  // The child writes to the same folders, but its memory is its own: the parent's centre has no
  // stamp, so the file is found by its prefix.
  const auto names = Files(kSsrDir, "crashinfo_bt_");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(Read(std::string(kSsrDir) + "/" + names[0])
                .find("crash_reason: ControllerRootInflammed (error_code: 0x90) - Host Open "
                      "Userial Error (BtHal)"),
            std::string::npos);
  EXPECT_TRUE(Coredump().starts_with("DUMP REASON: ControllerRootInflammed (error_code: 0x90)"));
}

TEST_F(LegacyCrashDumpTest, HealthTrackingIsSerialised) {
  const std::string path = DebugCentral::kHealthLogPath;
  std::string lines;
  for (int i = 0; i < 4990; ++i) lines += "line\n";
  root_.WriteFile(path, lines);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this] {
      // 8 threads times 10 calls make 80 lines on top of the 4990.
      for (int i = 0; i < 10; ++i) centre_.HealthTrack("tracked");
    });
  }
  for (auto& thread : threads) thread.join();
  // 10 fill the log to 5000, one rotation, 70 in the new log.
  const std::string last = Read(path + ".last");
  const std::string current = Read(path);
  EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 5000);
  EXPECT_EQ(std::count(current.begin(), current.end(), '\n'), 70);
  size_t complete = 0;
  for (size_t at = current.find(" - tracked\n"); at != std::string::npos;
       at = current.find(" - tracked\n", at + 1)) {
    // Each full ending counts once. 70 of them for 70 newlines means that each line in the new log
    // kept its ending whole.
    ++complete;
  }
  EXPECT_EQ(complete, 70u);
}

}  // namespace
}  // namespace android::hardware::bluetooth::V1_1::velkhost::debug
