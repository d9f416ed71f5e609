// Drives the debug central through its process-wide instance and checks its text dump, its log
// ring, its clients and the coredump files it writes before a restart. A process gets one coredump
// and is then killed, so a test that causes one does it in a forked child and judges it by the
// exit status, the captured stderr and the files left in the temp root. Cases that write no
// coredump stay in the test process, with a recording kill wherever a signal may be sent. The
// central outlives each test, so hooks, properties and configuration set on the way have to be put
// back.
#define LOG_TAG "bluetooth_hal.test"

#include "bluetooth_hal/debug/debug_central.h"

#include <android-base/file.h>
#include <android-base/properties.h>
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/testing/child_process.h"
#include "bluetooth_hal/util/testing/fake_timer_manager.h"
#include "bluetooth_hal/util/testing/held_kill.h"
#include "bluetooth_hal/util/testing/recording_kill.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace bluetooth_hal::debug {
namespace {

using namespace std::chrono_literals;
using testing::RunInChild;
using util::testing::HeldKill;
using util::testing::RecordingKill;
namespace fs = std::filesystem;

// The path as the device sees it, which is also how the log messages print it. To open a file
// there a test must first map the path with root_.HostPath().
constexpr char kCoredumpDir[] = "/data/vendor/ssrdump/coredump";

// A client with a fixed section.
class SectionClient : public DebugClient {
 public:
  explicit SectionClient(Coredump section) : section_(std::move(section)) {}
  // Returns the same single section on every call. Its position decides where it is printed:
  // kBeginning comes ahead of the logs, while kCustomized follows the closing frame unindented and
  // is left out of coredump files.
  std::vector<Coredump> Dump() override { return {section_}; }

 private:
  Coredump section_;
};

// A client that notes the coredump in its own log (its default section).
class LoggingClient : public DebugClient {
 public:
  // The tag of this first line becomes the client's tag: later lines given another tag are still
  // logged as LoggingClient, and the default section takes it as its title.
  LoggingClient() { ClientLog(android::base::INFO, "LoggingClient") << "ready"; }
  void OnGenerateCoredump(CoredumpErrorCode code, uint8_t vendor_error) override {
    // The casts make both values print as numbers, since a uint8_t would be streamed as a
    // character. Code 1 with vendor error 0 gives "coredump 1/0".
    ClientLog(android::base::WARNING, "LoggingClient")
        << "coredump " << static_cast<int>(code) << "/" << static_cast<int>(vendor_error);
  }
};

// Hooks with Bluetooth on that keep what the stack was handed.
class EnabledBluetooth : public DebugCentralHooks {
 public:
  void SendPacketToStack(const hci::HalPacket& packet) override { sent.push_back(packet.bytes()); }
  bool IsBluetoothEnabled() override { return enabled; }
  // Read again at each query, so a test can switch Bluetooth off after the central has been given
  // the hooks.
  bool enabled = true;
  std::vector<std::vector<uint8_t>> sent;
};

// Gives access to SetRestartDelay(), which the tests call on the implementation type. The cast is
// unchecked and holds as long as Get() returns a DebugCentralImpl.
DebugCentralImpl& Central() { return static_cast<DebugCentralImpl&>(DebugCentral::Get()); }

// A file that can't be opened gives an empty string. A search for wanted text then fails as it
// should, but a check that some text is absent would pass, so pair such a check with one for text
// that must be there.
std::string Read(const std::string& host_path) {
  std::string content;
  android::base::ReadFileToString(host_path, &content);
  return content;
}

// Gives each test its own file root with an empty coredump folder, and a capture of the log.
// Locals of a test body, such as debug clients, are destroyed before TearDown runs.
class DebugCentreTest : public ::testing::Test {
 protected:
  void SetUp() override { root_.MakeDir(kCoredumpDir); }
  // The central would otherwise keep the test's hooks and let its Bluetooth state leak into the
  // next test.
  void TearDown() override { DebugCentral::Get().SetHooks(nullptr); }

  std::string DumpToString() {
    const std::string path = root_.path() + "/dump.txt";
    // The dump goes to the top of the root, outside the coredump folder, so DumpFiles() doesn't
    // count it. O_TRUNC keeps a second, shorter dump from ending in the tail of the first. The
    // descriptor stays owned here, and Read() opens the file anew, so the write offset doesn't
    // matter.
    android::base::unique_fd fd(open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0600));
    DebugCentral::Get().Dump(fd.get());
    return Read(path);
  }

  // Names of the files in the coredump folder.
  std::set<std::string> DumpFiles() {
    std::set<std::string> names;
    // The iterator throws when the folder doesn't exist, so don't call this after removing it.
    for (const auto& entry : fs::directory_iterator(root_.HostPath(kCoredumpDir))) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // Returns the host path of the first match in name order, or an empty string when nothing
  // matches; it doesn't check that the match is unique. "coredump_bt_" also matches socdump files,
  // but a digit sorts before the "s", so a timestamped coredump is found first.
  std::string OnlyFile(const std::string& prefix) {
    for (const std::string& name : DumpFiles()) {
      if (name.starts_with(prefix)) return root_.HostPath(std::string(kCoredumpDir) + "/" + name);
    }
    return "";
  }

  // An old file of the folder, last written `age` ago.
  void WriteOldFile(const std::string& name, std::chrono::hours age) {
    const std::string path = root_.WriteFile(std::string(kCoredumpDir) + "/" + name, name);
    // Set after the write, which would otherwise stamp the file with the current time.
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
  }

  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
};

// Checks that every text of `markers` appears in `text`, in that order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& markers) {
  // The search resumes behind the last match, so a repeated marker needs a further occurrence: in
  // "abab" the markers "ab", "ab" match at 0 and 2, and a third one fails.
  size_t at = 0;
  for (const std::string& marker : markers) {
    const size_t found = text.find(marker, at);
    // A failed assertion leaves this helper but not the calling test, whose later checks still
    // run.
    ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << marker << "\n"
                                        << text;
    at = found + marker.size();
  }
}

TEST_F(DebugCentreTest, DumpFramesTheHalLogWithClientSectionsAndCoredumpFiles) {
  // The clients register as they are constructed. This order differs from the printed one: the raw
  // section is registered second, yet it is expected after the end of the frame, so the position
  // counts and not the registration.
  SectionClient early({"Early", "a\nb\n", CoredumpPosition::kBeginning});
  SectionClient raw({"Raw title\n", "raw content\n", CoredumpPosition::kCustomized});
  LoggingClient logging;
  DebugClient silent;  // no tag: contributes nothing
  // This is the node that port ttySAC16 maps to. The other node, /dev/logbuffer_btlpm, is not
  // created, which makes the dump print its failure line in that section.
  root_.WriteFile("/dev/logbuffer_tty16", "uart line 1\nuart line 2\n");
  DebugCentral::Get().SetBtUartDebugPort("/dev/ttySAC16");
  DebugCentral::Get().AddLog(AnchorType::kUartOpen, "open line");
  // With kNone the line is looked for under the general log, whereas the kUartOpen line above is
  // expected under the anchor heading.
  DebugCentral::Get().AddLog(AnchorType::kNone, "ring line");
  root_.WriteFile(std::string(kCoredumpDir) + "/coredump_bt_2024-01-02_03-04-05.bin", "core bytes");
  // Three names that nearly fit: another family, a month of one digit and a stamp without a time.
  // A file is appended to the dump only when its name has the full timestamp form.
  for (const char* name : {"coredump_bt_socdump_2024-01-02_03-04-05.bin",
                           "coredump_bt_2024-1-02_03-04-05.bin", "coredump_bt_2024-01-02.bin"}) {
    root_.WriteFile(std::string(kCoredumpDir) + "/" + name, "other");
  }

  const std::string dump = DumpToString();
  // Ten characters are enough to recognize a frame line, since the marker also matches the start
  // of a longer one.
  const std::string bar = "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550";
  ExpectInOrder(dump, {"\u2554" + bar, "\u2551 BEGIN of Bluetooth HAL DUMP\n", "\u2560" + bar,
                       // A section: rule, title, rule, indented lines, closing bar.
                       "\u2551\t=============================================\n\u2551\tEarly\n"
                       "\u2551\t=============================================\n"
                       "\u2551\t\ta\n\u2551\t\tb\n\u2551\n",
                       "\u2551\tAnchor Log\n", ": open line\n", "\u2551\tBluetooth HAL Log\n",
                       ": ring line\n", "\u2551\tLoggingClient\n", ": ready\n",
                       "\u2551\tDebugfs: /dev/logbuffer_tty16\n", "\u2551\t\tuart line 1\n",
                       "\u2551\tDebugfs: /dev/logbuffer_btlpm\n",
                       "\u2551\t\tFail to read debugfs: /dev/logbuffer_btlpm\n",
                       "\u2551 END of Bluetooth HAL DUMP\n", "\u255A" + bar,
                       "Raw title\nraw content\n",
                       "\u2551 BEGIN of LogFile: coredump_bt_2024-01-02_03-04-05.bin\n",
                       "core bytes", "\u2551 END of LogFile: coredump_bt_2024-01-02_03-04-05.bin\n"});
  EXPECT_EQ(dump.find("socdump"), std::string::npos);
  EXPECT_EQ(dump.find("coredump_bt_2024-1-02"), std::string::npos);
  EXPECT_EQ(dump.find("coredump_bt_2024-01-02.bin"), std::string::npos);
  // A client without a tag would show up as a title line holding nothing but the frame and a tab.
  EXPECT_EQ(dump.find("\u2551\t\n"), std::string::npos);  // the untagged client adds no title
  EXPECT_TRUE(capture_.Contains("Dump: Write bt coredump files to `IBluetoothHci_default.txt`."));
}

TEST_F(DebugCentreTest, DumpWithoutCoredumpFolderStillWritesTheText) {
  // SetUp made the folder, so it has to be removed here. Failing to open it must cost the dump its
  // appended files, not its text.
  fs::remove_all(root_.HostPath(kCoredumpDir));
  EXPECT_NE(DumpToString().find("END of Bluetooth HAL DUMP"), std::string::npos);
  EXPECT_TRUE(capture_.Contains("Failed to open directory: /data/vendor/ssrdump/coredump/"));
}

TEST_F(DebugCentreTest, ClientsRegisterOnceAndKeepTenLogLines) {
  LoggingClient client;
  // The constructor has already registered the client, so this second attempt is refused. A null
  // client is refused too.
  EXPECT_FALSE(DebugCentral::Get().RegisterDebugClient(&client));
  EXPECT_TRUE(capture_.Contains("debug client already registered!", android::base::WARNING));
  EXPECT_FALSE(DebugCentral::Get().RegisterDebugClient(nullptr));
  for (int i = 0; i < 12; ++i) client.ClientLog(android::base::INFO, "ignored") << "line " << i;
  EXPECT_TRUE(capture_.Contains("line 11", android::base::INFO, "LoggingClient"));
  const std::vector<Coredump> sections = client.Dump();
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].title, "LoggingClient");
  // Each kept line ends in one newline, so counting newlines counts lines.
  EXPECT_EQ(std::count(sections[0].content.begin(), sections[0].content.end(), '\n'), 10);
  EXPECT_EQ(sections[0].content.find(": line 1\n"), std::string::npos);
  EXPECT_NE(sections[0].content.find(": line 2\n"), std::string::npos);

  EXPECT_TRUE(DebugCentral::Get().UnregisterDebugClient(&client));
  EXPECT_FALSE(DebugCentral::Get().UnregisterDebugClient(&client));
  EXPECT_TRUE(capture_.Contains("debug client was not registered!", android::base::WARNING));
  DebugCentral::Get().RegisterDebugClient(&client);  // for its destructor
}

TEST_F(DebugCentreTest, UartDebugPortIsTheLogBufferOfTheUartNumber) {
  struct Case {
    const char* port;
    const char* path;
    const char* log;
  };
  // The rows run in order on the same central. The trailing number of the port picks the node, so
  // 16 gives logbuffer_tty16; a port without a number and an empty port leave the earlier path in
  // place, which is why rows two and three still expect 16. The log isn't cleared between rows, so
  // the last row looks for its own path instead of the general text that row one has already
  // logged.
  const Case kCases[] = {{"/dev/ttySAC16", "/dev/logbuffer_tty16", "Serial debug port: "},
                         {"/dev/ttyUART", "/dev/logbuffer_tty16", "Cannot found uart port!"},
                         {"", "/dev/logbuffer_tty16", "UART port is empty!"},
                         {"/dev/ttyHS2", "/dev/logbuffer_tty2", "/dev/logbuffer_tty2."}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.port);
    DebugCentral::Get().SetBtUartDebugPort(c.port);
    EXPECT_EQ(DebugCentral::Get().GetBtUartDebugPort(), c.path);
    EXPECT_TRUE(capture_.Contains(c.log));
  }
}

TEST(BluetoothErrorCodeTest, ReasonTexts) {
  // Code 2 is the one here whose text includes the vendor error, first in hex and then by meaning,
  // with a fallback for a value that has none, such as 0x97. Code 0xFF ignores its vendor error,
  // and an unlisted code is shown in decimal.
  const std::tuple<uint8_t, uint8_t, const char*> kCases[] = {
      {0, 0, "Force Collect Coredump (BtFw)"},
      {2, 0x17, "Controller Root Inflammed (vendor_error: 0x17) - HCI Command Timeout (BtCmd)"},
      {2, 0x97, "Controller Root Inflammed (vendor_error: 0x97) - Undefined error code"},
      {2, 0x90, "Controller Root Inflammed (vendor_error: 0x90) - Host Open Userial Error (BtHal)"},
      {4, 0, "Debug Info Event (BtFw)"},
      {6, 0, "Unknown Error Code <6>"},
      {0xFF, 0x12, "Vendor Error"},
  };
  for (const auto& [code, vendor_error, text] : kCases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(DebugCentral::CoredumpErrorCodeToString(code, vendor_error), text);
  }
}

TEST(BluetoothErrorCodeTest, EachFatalReportNamesItsError) {
  // Fatal messages print the vendor error in decimal while the reason texts use hex, so the
  // command timeout is 23 here and 0x17 there, and the userial error is 144 for 0x90.
  const std::tuple<BqrErrorCode, const char*, const char*> kCases[] = {
      {BqrErrorCode::kHostOpenUserial, "HostOpenUserial:", "vendor error code 144, extra info: x"},
      {BqrErrorCode::kHostHciH4TxError, "HosHcitH4TxError:", "vendor error code 132, extra info: x"},
      {BqrErrorCode::kFirmwareUsageFault, "FirmwareFirmwareUsageFault:", "vendor error code 19,"},
      // No function of its own: LogFatal reports it.
      {BqrErrorCode::kFirmwareHciCommandTimeout, "bluetooth_error_code.cpp:",
       "vendor error code 23, extra info: x"},
  };
  for (const auto& [code, where, message] : kCases) {
    SCOPED_TRACE(where);
    // LogFatal aborts, so each case needs its own process. Had it returned, the child would exit
    // with 0 and the signal check would fail.
    const auto child = RunInChild([code] { LogFatal(code, "x"); });
    EXPECT_TRUE(child.KilledBy(SIGABRT)) << child.output;
    EXPECT_NE(child.output.find(where), std::string::npos) << child.output;
    EXPECT_NE(child.output.find(std::string("] Bluetooth HAL crash with error code 0, ") + message),
              std::string::npos)
        << child.output;
  }
}

// One coredump per process; the restart follows it.
TEST_F(DebugCentreTest, CoredumpIsWrittenOnceThenTheProcessRestarts) {
  LoggingClient client;
  SectionClient raw({"Raw title\n", "raw content\n", CoredumpPosition::kCustomized});
  const auto child = RunInChild([] {
    // Holds back the restart's signal until Release(). Without it the 50 ms could run out before
    // the second request, and the test would no longer show that this request is ignored.
    HeldKill kill;
    Central().SetRestartDelay(50ms);
    DebugCentral::Get().GenerateCoredump(CoredumpErrorCode::kControllerHwError, 0);
    DebugCentral::Get().GenerateCoredump(CoredumpErrorCode::kForceCollectCoredump, 0);
    kill.Release();
    // If no restart comes, the child's alarm ends it with another signal, and the SIGKILL check in
    // the parent fails.
    pause();  // until the restart kills us
  });
  EXPECT_TRUE(child.KilledBy(SIGKILL)) << child.output;
  EXPECT_NE(child.output.find("Restarting Bluetooth HAL!"), std::string::npos);
  EXPECT_NE(child.output.find("Creating coredump file: /data/vendor/ssrdump/coredump/coredump_bt_"),
            std::string::npos);

  // Both requests together must leave one file, which makes the lookup below unambiguous.
  ASSERT_EQ(DumpFiles().size(), 1u);
  const std::string path = OnlyFile("coredump_bt_");
  // Cuts the stamp out of the name: coredump_bt_2024-01-02_03-04-05.bin has the stem
  // coredump_bt_2024-01-02_03-04-05, and dropping the 12 characters of the prefix leaves
  // 2024-01-02_03-04-05. The header in the file must carry the same stamp as its name.
  const std::string stamp = fs::path(path).stem().string().substr(strlen("coredump_bt_"));
  const std::string content = Read(path);
  EXPECT_TRUE(content.starts_with("\u2551\tDUMP REASON: Controller Hw Error (BtFw) - occurred at " +
                                  stamp + "\n\u2551\n"))
      << content;
  EXPECT_NE(content.find("Reason: Controller Hw Error (BtFw)"), std::string::npos);  // the ring
  EXPECT_NE(content.find(": coredump 1/0\n"), std::string::npos);  // client told first
  EXPECT_EQ(content.find("Force Collect"), std::string::npos);
  // Customized sections belong to the text dump and are kept out of the coredump file.
  EXPECT_EQ(content.find("raw content"), std::string::npos);
  struct stat info{};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask strips the file type bits from the mode. Others must be able to read the file, not
  // just its owner.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(DebugCentreTest, EachFamilyKeepsItsNewestThreeFiles) {
  // Three files in both families puts each at its limit, so one new coredump pushes its own family
  // over.
  for (const char* stamp : {"2020-01-01_00-00-01", "2020-01-01_00-00-02", "2020-01-01_00-00-03"}) {
    WriteOldFile(std::string("coredump_bt_") + stamp + ".bin", 24h);
    WriteOldFile(std::string("coredump_bt_socdump_") + stamp + ".bin", 24h);
  }
  // The latest stamp in the name gets the oldest write time, which tells the two orders apart: the
  // file that goes must be chosen by time and not by name.
  fs::last_write_time(root_.HostPath(std::string(kCoredumpDir) +
                                     "/coredump_bt_2020-01-01_00-00-03.bin"),
                      fs::file_time_type::clock::now() - 48h);  // the oldest by time
  // Older than the rest but without the timestamp form, so the cleanup must neither count nor
  // delete it.
  WriteOldFile("coredump_bt_notes.txt", 72h);

  const auto child = RunInChild([] {
    // An hour puts the restart far beyond the end of the child, which therefore returns from the
    // body and exits with 0.
    Central().SetRestartDelay(1h);
    DebugCentral::Get().GenerateCoredump(CoredumpErrorCode::kForceCollectCoredump, 0);
  });
  EXPECT_TRUE(child.ExitedWith(0)) << child.output;
  const std::set<std::string> files = DumpFiles();
  // Three old coredumps and the new one make four, less the deleted one is three; with three
  // socdumps and the notes file that is seven. Treating the socdumps as part of the coredump
  // family would delete more.
  EXPECT_EQ(files.size(), 7u);
  EXPECT_FALSE(files.contains("coredump_bt_2020-01-01_00-00-03.bin"));
  EXPECT_TRUE(files.contains("coredump_bt_2020-01-01_00-00-01.bin"));
  EXPECT_TRUE(files.contains("coredump_bt_socdump_2020-01-01_00-00-03.bin"));
  EXPECT_TRUE(files.contains("coredump_bt_notes.txt"));
  EXPECT_NE(child.output.find("Deleted: /data/vendor/ssrdump/coredump/"
                              "coredump_bt_2020-01-01_00-00-03.bin"),
            std::string::npos);
}

TEST_F(DebugCentreTest, VendorDumpFileHoldsTheDataAfterTheCoredump) {
  const auto child = RunInChild([] {
    Central().SetRestartDelay(1h);
    // The first argument is the start of the file name, not a whole name. The call also writes a
    // coredump, whose reason is the vendor error.
    DebugCentral::Get().GenerateVendorDumpFile("/data/vendor/ssrdump/coredump/vendor_", {1, 2, 3},
                                               0x42);
    // An empty name is refused with a log line and leaves the first dump as it is.
    DebugCentral::Get().GenerateVendorDumpFile("", {}, 0);
  });
  EXPECT_TRUE(child.ExitedWith(0)) << child.output;
  EXPECT_NE(child.output.find("File name is empty!"), std::string::npos);
  EXPECT_EQ(Read(OnlyFile("vendor_")), std::string("\x01\x02\x03"));
  EXPECT_NE(Read(OnlyFile("coredump_bt_")).find("DUMP REASON: Vendor Error"), std::string::npos);
}

TEST_F(DebugCentreTest, ResetWithoutACoredumpOnlyForgetsTheTimestamp) {
  // This can run in the test process because coredumps made in forked children don't change the
  // parent's state. The recording kill would show a restart instead of letting it end the test.
  RecordingKill kill;
  DebugCentral::Get().ResetCoredumpGenerator();
  EXPECT_TRUE(kill.Kills().empty());
  EXPECT_EQ(DebugCentral::Get().GetCoredumpTimestampString(), "");
  EXPECT_FALSE(DebugCentral::Get().IsCoredumpGenerated());
}

TEST_F(DebugCentreTest, ResetAfterACoredumpKillsTheProcess) {
  const auto child = RunInChild([] {
    // The timed restart is an hour away, so the SIGKILL seen below can only come from the reset.
    Central().SetRestartDelay(1h);
    DebugCentral::Get().GenerateCoredump(CoredumpErrorCode::kForceCollectCoredump, 0);
    DebugCentral::Get().ResetCoredumpGenerator();
  });
  EXPECT_TRUE(child.KilledBy(SIGKILL)) << child.output;
  EXPECT_NE(child.output.find("Reset Bluetooth HAL after generating coredump!"), std::string::npos);
}

// A host error reaches the stack as a root-inflammation report; what follows
// depends on the error, the hardware stage and whether Bluetooth is on.
TEST_F(DebugCentreTest, HostErrorsThatRestartSilently) {
  struct Case {
    const char* name;
    BqrErrorCode code;
    bool enabled;
    const char* stage;
  };
  // Each row has one reason to skip the coredump: the error itself, Bluetooth being off, or a
  // hardware stage listed as unsupported. The last two share an error code, so it is their
  // circumstances that count.
  const Case kCases[] = {
      {"major fault", BqrErrorCode::kFirmwareMiscellaneousMajorFault, true, "default"},
      {"Bluetooth off", BqrErrorCode::kHostDownloadFw, false, "default"},
      {"unsupported stage", BqrErrorCode::kHostDownloadFw, true, "proto1"},
  };
  // Asserted because the third row depends on it: were proto1 not listed, that row would no longer
  // test an unsupported stage.
  ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
      R"({"unsupported_hw_stages": ["proto1"]})"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    android::base::SetProperty("ro.boot.hardware.revision", c.stage);
    auto hooks = std::make_shared<EnabledBluetooth>();
    hooks->enabled = c.enabled;
    DebugCentral::Get().SetHooks(hooks);
    // Must exist before the report, whose SIGKILL would otherwise end the test process. A new one
    // per row starts with an empty list, so the check below sees exactly one kill.
    RecordingKill kill;
    DebugCentral::Get().ReportBqrError(c.code, "info");
    const uint8_t value = static_cast<uint8_t>(c.code);
    // The event the stack gets: packet type 0x04, vendor event 0xFF, and a length of 4 for the
    // bytes 0x58, 0x05, the error code 0 and the vendor error.
    EXPECT_EQ(hooks->sent,
              (std::vector<std::vector<uint8_t>>{{0x04, 0xFF, 0x04, 0x58, 0x05, 0x00, value}}));
    EXPECT_EQ(kill.Kills(), (std::vector<std::pair<pid_t, int>>{{getpid(), SIGKILL}}));
    EXPECT_TRUE(capture_.Contains("Silent recover!"));
    EXPECT_TRUE(DumpFiles().empty());
    EXPECT_FALSE(DebugCentral::Get().IsCoredumpGenerated());
    // Otherwise the "Silent recover!" of one row would satisfy the check of the next.
    capture_.Clear();
  }
  EXPECT_NE(DebugCentral::Get().GetHalLogs().back().text.find("info"), std::string::npos);
  // The property and the configuration are global to the process, so later tests would see proto1
  // as the stage.
  android::base::SetProperty("ro.boot.hardware.revision", "default");
  config::HalConfigLoader::GetLoader().LoadConfigFromString("{}");
}

TEST_F(DebugCentreTest, HostErrorWithBluetoothOnWritesACoredumpAndEndsInItsFatalReport) {
  const auto child = RunInChild([] {
    DebugCentral::Get().SetHooks(std::make_shared<EnabledBluetooth>());
    // Unlike the silent cases this writes the coredump first and then aborts in the fatal report,
    // so the child ends by SIGABRT and needs no restart delay.
    DebugCentral::Get().ReportBqrError(BqrErrorCode::kFirmwareHciCommandTimeout, "no reply");
  });
  EXPECT_TRUE(child.KilledBy(SIGABRT)) << child.output;
  EXPECT_NE(child.output.find("Bluetooth HAL crash with error code 0, vendor error code 23, "
                              "extra info: no reply"),
            std::string::npos)
      << child.output;
  EXPECT_NE(Read(OnlyFile("coredump_bt_"))
                .find("DUMP REASON: Controller Root Inflammed (vendor_error: 0x17) - HCI Command "
                      "Timeout (BtCmd)"),
            std::string::npos);
}

hci::HalPacket RootInflammation(uint8_t vendor_error) {
  // The length 5 covers the bytes from 0x58 on: the error code 0, the vendor error at index 6 and
  // one byte of further data.
  return hci::HalPacket({0x04, 0xFF, 0x05, 0x58, 0x05, 0x00, vendor_error, 0xAA});
}

TEST_F(DebugCentreTest, RootInflammationReportsThatWriteNothing) {
  auto hooks = std::make_shared<EnabledBluetooth>();
  DebugCentral::Get().SetHooks(hooks);
  RecordingKill kill;
  // Bluetooth is on here, so it is the vendor error 0x20 that keeps the event from causing a
  // coredump; 0x10 does cause one in the next test.
  DebugCentral::Get().HandleRootInflammationEvent(bqr::BqrRootInflammationEvent(RootInflammation(0x20)));
  EXPECT_TRUE(capture_.Contains("Received Root Inflammation event! (0x0020)."));
  // With a length of 3 the event stops after the error code and has no vendor error to read, so it
  // counts as invalid.
  DebugCentral::Get().HandleRootInflammationEvent(
      bqr::BqrRootInflammationEvent(hci::HalPacket({0x04, 0xFF, 0x03, 0x58, 0x05, 0x00})));
  EXPECT_TRUE(capture_.Contains(
      "Invalid root inflammation event! BqrRootInflammationEvent(Invalid)"));
  // Changes the object the central already holds. The 0x10 event that follows would write a
  // coredump if Bluetooth were on.
  hooks->enabled = false;
  DebugCentral::Get().HandleRootInflammationEvent(bqr::BqrRootInflammationEvent(RootInflammation(0x10)));
  EXPECT_FALSE(DebugCentral::Get().IsCoredumpGenerated());
  EXPECT_TRUE(DumpFiles().empty());
  EXPECT_TRUE(kill.Kills().empty());
}

TEST_F(DebugCentreTest, RootInflammationWithBluetoothOnWritesACoredumpAndRestarts) {
  const auto child = RunInChild([] {
    // The delay is just 20 ms, so the kill is held until the handler has returned with the file
    // complete.
    HeldKill kill;
    Central().SetRestartDelay(20ms);
    DebugCentral::Get().SetHooks(std::make_shared<EnabledBluetooth>());
    DebugCentral::Get().HandleRootInflammationEvent(
        bqr::BqrRootInflammationEvent(RootInflammation(0x10)));
    kill.Release();  // the coredump is written
    pause();
  });
  EXPECT_TRUE(child.KilledBy(SIGKILL)) << child.output;
  // An error reported by the controller ends in the restart, not in the fatal report that a host
  // error leads to.
  EXPECT_EQ(child.output.find("Bluetooth HAL crash"), std::string::npos);
  EXPECT_NE(Read(OnlyFile("coredump_bt_"))
                .find("Controller Root Inflammed (vendor_error: 0x10) - Firmware Crash due to Hard "
                      "Fault (BtFw)"),
            std::string::npos);
}

TEST_F(DebugCentreTest, DebugInfoCommandsForceOneCoredumpASecondAfterTheLast) {
  const auto child = RunInChild([] {
    util::testing::FakeTimerManager timers;
    // A central of its own on a fake clock lets the test place the deadline to the millisecond
    // without waiting.
    DebugCentralImpl central(&timers, 1h);
    central.HandleDebugInfoCommand();
    timers.Advance(500ms);
    central.HandleDebugInfoCommand();
    // The second command at 500 ms moves the deadline from 1000 to 1500. This step reaches 1499,
    // where nothing may have happened yet; had the first deadline stayed, the child would exit
    // with 2. One more millisecond makes it due.
    timers.Advance(999ms);
    if (central.IsCoredumpGenerated()) _exit(2);
    timers.Advance(1ms);
    _exit(central.IsCoredumpGenerated() ? 0 : 3);
  });
  EXPECT_TRUE(child.ExitedWith(0)) << child.output;
  EXPECT_NE(child.output.find("Force a coredump to be generated if it has not been generated for 1 "
                              "second."),
            std::string::npos);
  EXPECT_NE(Read(OnlyFile("coredump_bt_")).find("DUMP REASON: Force Collect Coredump (BtFw)"),
            std::string::npos);
}

TEST_F(DebugCentreTest, DebugInfoEventsAreAppendedToOneSocdump) {
  RecordingKill kill;
  // With a length of 5 this is one byte shorter than the fragments below, and it must be dropped
  // before a file is created.
  DebugCentral::Get().HandleDebugInfoEvent(hci::HalPacket({0x04, 0xFF, 0x05, 0x57, 0, 0, 1, 2}));
  EXPECT_TRUE(capture_.Contains("Invalid length of debug info event!"));
  EXPECT_TRUE(DumpFiles().empty());

  // The two fragments differ in the byte at index 5, which is 0 here and 1 in the one that is
  // taken as the last.
  const hci::HalPacket first({0x04, 0xFF, 0x06, 0x57, 0x00, 0x00, 0x11, 0x12, 0x13});
  const hci::HalPacket last({0x04, 0xFF, 0x06, 0x57, 0x00, 0x01, 0x21, 0x22, 0x23});
  const auto child = RunInChild([&] {
    Central().SetRestartDelay(1h);
    DebugCentral::Get().HandleDebugInfoEvent(first);
    DebugCentral::Get().HandleDebugInfoEvent(last);
  });
  EXPECT_TRUE(child.ExitedWith(0)) << child.output;
  EXPECT_NE(child.output.find("Last soc dump fragment has been received."), std::string::npos);
  EXPECT_NE(child.output.find("Restart Bluetooth HAL service for recovery!"), std::string::npos);
  // The file holds the whole packets, headers included, in order of arrival.
  std::string expected(first.begin(), first.end());
  expected.append(last.begin(), last.end());
  EXPECT_EQ(Read(OnlyFile("coredump_bt_socdump_")), expected);
  // The digit starts the year of the stamp and so keeps the socdump file from matching.
  EXPECT_NE(Read(OnlyFile("coredump_bt_2")).find("DUMP REASON: Debug Info Event (BtFw)"),
            std::string::npos);
}

}  // namespace
}  // namespace bluetooth_hal::debug
