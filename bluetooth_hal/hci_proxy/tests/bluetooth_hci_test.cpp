/*
 * Runs the HAL core end to end against a simulated controller, with a recording callback playing
 * the Bluetooth stack. Commands and data enter through the Send methods, cross the router and the
 * simulated UART, and the answers come back as packets that the recorder keeps. The core and the
 * router are reached through process-wide accessors, so the fixture cleans the router up after its
 * tests. Start-up and replies do not complete within the call that triggers them, so tests poll
 * for them; a result checked without polling must be in place when the call returns. Captured log
 * lines are the evidence for refusals and drops.
 */
#include "bluetooth_hal/hci_proxy/bluetooth_hci.h"

#include <android-base/file.h>
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <mutex>
#include <vector>

#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/debug/testing/child_process.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci_proxy/testing/hci_test_environment.h"
#include "bluetooth_hal/util/testing/recording_kill.h"
#include "platform/logcapture/log_capture.h"

namespace bluetooth_hal::hci {
namespace {

namespace sim = platform::sim;
using testing::Eventually;

// The stack: records statuses and packets as they arrived (with indicator).
class RecordingStack : public BluetoothHciCallback {
 public:
  void InitializationComplete(BluetoothHciStatus status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    statuses_.push_back(status);
  }
  void HciEventReceived(const HalPacket& packet) override { Add(packet); }
  void AclDataReceived(const HalPacket& packet) override { Add(packet); }
  void ScoDataReceived(const HalPacket& packet) override { Add(packet); }
  void IsoDataReceived(const HalPacket& packet) override { Add(packet); }

  // Returns a copy made under the lock, so a test can poll and compare while callbacks are still
  // adding entries.
  std::vector<BluetoothHciStatus> Statuses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
  }
  std::vector<std::vector<uint8_t>> Packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
  }

 private:
  // All four packet kinds share one list in arrival order. The kind can still be told from the
  // first byte, because the indicator is kept.
  void Add(const HalPacket& packet) {
    std::lock_guard<std::mutex> lock(mutex_);
    packets_.push_back(packet.bytes());
  }
  // Guards both lists: callbacks may append from another thread while the test thread polls.
  std::mutex mutex_;
  std::vector<BluetoothHciStatus> statuses_;
  std::vector<std::vector<uint8_t>> packets_;
};

using util::testing::RecordingKill;

class BluetoothHciTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(env_.controller.ok()); }
  // GoogleTest calls this before it destroys the fixture's members, so the router stops while the
  // simulated controller and kernel nodes still exist. It also ends the session of tests that
  // finish without closing it.
  void TearDown() override { HciRouter::GetRouter().Cleanup(); }

  bool Running() { return HciRouter::GetRouter().GetHalState() == HalState::kRunning; }

  // Opens a session and waits until the stack has been told the result, which must be exactly one
  // kSuccess. The HAL must already be running by then, so callers can send at once. A failed
  // ASSERT here leaves only this helper; the calling test carries on.
  void OpenSession(const std::shared_ptr<RecordingStack>& stack) {
    ASSERT_TRUE(hci_.Initialize(stack));
    ASSERT_TRUE(Eventually([&] { return !stack->Statuses().empty(); }));
    EXPECT_EQ(stack->Statuses(), std::vector<BluetoothHciStatus>{BluetoothHciStatus::kSuccess});
    EXPECT_TRUE(Running());
  }

  // Declared before the log capture, so it is built first and destroyed last. The capture
  // therefore starts only once the sandbox and the configuration are in place.
  testing::HciTestEnvironment env_;
  platform::testing::LogCapture capture_;
  BluetoothHci& hci_ = BluetoothHci::GetHci();
};

TEST_F(BluetoothHciTest, SessionCarriesTrafficBothWaysAndASecondSessionWorks) {
  for (int session = 0; session < 2; ++session) {
    SCOPED_TRACE(session);
    auto stack = std::make_shared<RecordingStack>();
    OpenSession(stack);

    hci_.SendHciCommand(HalPacket(sim::HciReset()));
    // Handle bytes 0x01 0x00, then the little-endian length 0x0001, then the single payload byte
    // 0xAA.
    hci_.SendAclData(HalPacket{0x02, 0x01, 0x00, 0x01, 0x00, 0xAA});
    ASSERT_TRUE(Eventually([&] { return stack->Packets().size() == 1; }));
    EXPECT_EQ(stack->Packets()[0], sim::CommandComplete(sim::opcode::kReset, 0));
    // The same shape in the other direction. The 0x20 in the second handle byte holds flag bits
    // above the 12-bit handle, which is still 0x001; the packet must arrive with these bits
    // unchanged.
    env_.controller.SendToHost({0x02, 0x01, 0x20, 0x01, 0x00, 0x55});
    ASSERT_TRUE(Eventually([&] { return stack->Packets().size() == 2; }));
    EXPECT_EQ(stack->Packets()[1], (std::vector<uint8_t>{0x02, 0x01, 0x20, 0x01, 0x00, 0x55}));
    // Each session puts three packets on the line: the bring-up's own HCI Reset, the Reset sent
    // above and the ACL packet. The simulator's list keeps growing across sessions, so the wait is
    // for 3 and then 6.
    ASSERT_TRUE(env_.controller.WaitForReceived(static_cast<size_t>(session + 1) * 3));
    EXPECT_EQ(env_.controller.Received().back(),
              (std::vector<uint8_t>{0x02, 0x01, 0x00, 0x01, 0x00, 0xAA}));

    EXPECT_TRUE(hci_.Close());
    // Checked without polling: the shutdown and the rfkill write must be done when Close returns.
    EXPECT_EQ(HciRouter::GetRouter().GetHalState(), HalState::kShutdown);
    EXPECT_EQ(env_.nodes.BluetoothRfkillState(), "0");
  }
  EXPECT_EQ(capture_.Count("Initialization Complete!"), 2u);

  // A close without a session changes nothing.
  EXPECT_TRUE(hci_.Close());
  EXPECT_EQ(HciRouter::GetRouter().GetHalState(), HalState::kShutdown);
}

TEST_F(BluetoothHciTest, SendsAreRecordedUnderTheirAnchors) {
  auto stack = std::make_shared<RecordingStack>();
  OpenSession(stack);
  hci_.SendHciCommand(HalPacket(sim::HciReset()));
  hci_.SendAclData(HalPacket{0x02, 0x01, 0x00, 0x00, 0x00});
  hci_.SendScoData(HalPacket{0x03, 0x01, 0x00, 0x00});
  hci_.SendIsoData(HalPacket{0x05, 0x01, 0x00, 0x00, 0x00, 0x00});
  // This overwrites the Reset as the latest entry under the command anchor. With only two bytes
  // there is no full opcode, so the line shows 0x0000 instead of reading past the end.
  hci_.SendHciCommand(HalPacket{0x01, 0x03});  // too short to carry an opcode
  const struct {
    debug::AnchorType anchor;
    const char* text;
  } kCases[] = {
      {debug::AnchorType::kSendHciCommand, "SendHciCommand: 0x0000 - 2 bytes"},
      {debug::AnchorType::kSendAclData, "SendAclData: 5 bytes"},
      {debug::AnchorType::kSendScoData, "SendScoData: 4 bytes"},
      {debug::AnchorType::kSendIsoData, "SendIsoData: 6 bytes"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.text);
    auto line = debug::DebugCentral::Get().GetAnchorLog(row.anchor);
    ASSERT_TRUE(line.has_value());
    EXPECT_NE(line->text.find(row.text), std::string::npos) << line->text;
  }
  // The anchor keeps only the newest command, so the earlier Reset is looked up in the running
  // log. Its bytes 0x03 0x0c read little-endian as opcode 0x0c03, and the 4 bytes are indicator,
  // two opcode bytes and a zero length.
  bool reset_seen = false;
  for (const auto& entry : debug::DebugCentral::Get().GetHalLogs()) {
    reset_seen |= entry.text.find("SendHciCommand: 0x0c03 - 4 bytes") != std::string::npos;
  }
  EXPECT_TRUE(reset_seen);
}

TEST_F(BluetoothHciTest, SecondInitializeIsRefusedAndLeavesTheSessionAlone) {
  auto stack = std::make_shared<RecordingStack>();
  OpenSession(stack);
  auto intruder = std::make_shared<RecordingStack>();
  // The refusal is told twice, by the return value and by a status to the refused callback, and
  // both are there when the call returns.
  EXPECT_FALSE(hci_.Initialize(intruder));
  EXPECT_TRUE(capture_.Contains("The HAL has already been initialized!"));
  EXPECT_EQ(intruder->Statuses(),
            std::vector<BluetoothHciStatus>{BluetoothHciStatus::kAlreadyInitialized});
  EXPECT_EQ(stack->Statuses(), std::vector<BluetoothHciStatus>{BluetoothHciStatus::kSuccess});
  EXPECT_TRUE(Running());

  hci_.SendHciCommand(HalPacket(sim::HciReset()));
  // The answer must go to the first stack, which shows that the refused call did not replace the
  // registered callback.
  ASSERT_TRUE(Eventually([&] { return stack->Packets().size() == 1; }));
  EXPECT_TRUE(intruder->Packets().empty());
}

TEST_F(BluetoothHciTest, MalformedPacketsFromTheStackNeverReachTheController) {
  auto stack = std::make_shared<RecordingStack>();
  OpenSession(stack);
  // The bring-up has already sent its own traffic, so the check at the end counts from here.
  const size_t before = env_.controller.Received().size();
  struct Row {
    // A pointer to the Send method, so that each row enters through its own entry point and can
    // pair a method with the wrong packet type.
    void (BluetoothHci::*send)(const HalPacket&);
    HalPacket packet;
  };
  // The rows cover missing headers, lengths larger than the payload, a surplus byte and a wrong
  // indicator. For example, 0x01 0x03 0x0c 0xff promises 255 parameter bytes and carries none. In
  // the last row the length field is 0x4001; its low 14 bits give 1, yet no payload byte follows.
  const Row kRows[] = {
      {&BluetoothHci::SendHciCommand, HalPacket{}},
      {&BluetoothHci::SendHciCommand, HalPacket{0x01}},
      {&BluetoothHci::SendHciCommand, HalPacket{0x01, 0x03, 0x0c}},
      {&BluetoothHci::SendHciCommand, HalPacket{0x01, 0x03, 0x0c, 0xff}},
      {&BluetoothHci::SendHciCommand, HalPacket{0x01, 0x03, 0x0c, 0x00, 0x00}},
      {&BluetoothHci::SendHciCommand, HalPacket{0x02, 0x01, 0x00, 0x00, 0x00}},  // not a command
      {&BluetoothHci::SendAclData, HalPacket{0x02, 0x01, 0x00, 0x05, 0x00, 0xAA}},
      {&BluetoothHci::SendAclData, HalPacket{0x02, 0x01, 0x00}},
      {&BluetoothHci::SendScoData, HalPacket{0x03, 0x01, 0x00, 0x02, 0xAA}},
      {&BluetoothHci::SendIsoData, HalPacket{0x05, 0x01, 0x00, 0x00}},
      {&BluetoothHci::SendIsoData, HalPacket{0x05, 0x01, 0x00, 0x01, 0x40}},  // 14-bit length 1
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.packet.ToString());
    // Without clearing, the line logged for an earlier row would satisfy the check for this one.
    capture_.Clear();
    (hci_.*row.send)(row.packet);
    EXPECT_TRUE(capture_.Contains("Refusing a malformed packet from the stack", android::base::ERROR));
  }
  // The line stays in step: the next command is answered.
  hci_.SendHciCommand(HalPacket(sim::ReadLocalVersion()));
  ASSERT_TRUE(Eventually([&] { return stack->Packets().size() == 1; }));
  EXPECT_EQ(HalPacket(stack->Packets()[0]).GetCommandOpcodeFromGeneratedEvent(),
            sim::opcode::kReadLocalVersion);
  const auto received = env_.controller.Received();
  // Exactly one new packet: none of the rows put even a well-formed fragment on the line that the
  // controller could have read as a packet.
  ASSERT_EQ(received.size(), before + 1);
  EXPECT_EQ(received.back(), sim::ReadLocalVersion());
}

TEST_F(BluetoothHciTest, CloseAfterHeavyTrafficLeavesTheNextSessionACleanLine) {
  for (int session = 0; session < 3; ++session) {
    SCOPED_TRACE(session);
    auto stack = std::make_shared<RecordingStack>();
    OpenSession(stack);
    // One round is 1026 bytes of ACL, 244 of SCO and 16388 of ISO, indicator and header included.
    // Four rounds queue 70632 bytes, so Close is likely to come while the line is still busy.
    for (int i = 0; i < 4; ++i) {
      hci_.SendAclData(HalPacket(sim::AclPacket(0x0001, sim::Bytes(1021, 0xA5))));
      hci_.SendScoData(HalPacket(sim::ScoPacket(0x0002, sim::Bytes(240, 0x5A))));
      hci_.SendIsoData(HalPacket(sim::IsoPacket(0x0003, sim::Bytes(0x3FFF, 0x01))));  // 16388 bytes
    }
    EXPECT_TRUE(hci_.Close());  // the last packets may still be on the line
    // H4 framing has no way to resynchronise. A receiver left inside a cut-off packet would take
    // the first bytes of the next session as the missing payload, so the simulated controller has
    // to start afresh too.
    env_.controller.PowerCycle();  // what the rfkill switch did

    stack = std::make_shared<RecordingStack>();
    OpenSession(stack);
    hci_.SendHciCommand(HalPacket(sim::ReadLocalVersion()));
    // The count must be exactly one: nothing left over from the closed session may reach the new
    // stack.
    ASSERT_TRUE(Eventually([&] { return stack->Packets().size() == 1; }));
    EXPECT_EQ(HalPacket(stack->Packets()[0]).GetCommandOpcodeFromGeneratedEvent(),
              sim::opcode::kReadLocalVersion);
    EXPECT_TRUE(hci_.Close());
    env_.controller.PowerCycle();
  }
}

TEST_F(BluetoothHciTest, PacketsBeforeRunningOrAfterCloseAreRefused) {
  // The bring-up holds at its HCI Reset until the controller answers.
  env_.controller.Expect(sim::opcode::kReset).NoReply();
  auto stack = std::make_shared<RecordingStack>();
  ASSERT_TRUE(hci_.Initialize(stack));
  hci_.SendHciCommand(HalPacket(sim::WriteLoopbackMode(0x01)));
  hci_.SendAclData(HalPacket(sim::AclPacket(0x0001, {1, 2})));
  // The bring-up moves on while the packets are being sent, so each may meet either state. Only
  // the sum is fixed: two packets, two refusals.
  EXPECT_EQ(capture_.Count("Refusing a packet while the HAL is Init") +
                capture_.Count("Refusing a packet while the HAL is PreFirmwareDownload"),
            2u);
  ASSERT_TRUE(env_.controller.WaitForReceived(1));
  // Supplies the withheld answer by hand, which lets the bring-up go on to Running.
  env_.controller.SendToHost(sim::CommandComplete(sim::opcode::kReset, 0));
  ASSERT_TRUE(Eventually([&] { return Running(); }));
  // The early packets were dropped rather than queued for later. Only the bring-up's Reset
  // arrived, and the loopback mode kept its value of 0.
  EXPECT_EQ(env_.controller.ReceivedOpcodes(), std::vector<uint16_t>{sim::opcode::kReset});
  EXPECT_EQ(env_.controller.Received().size(), 1u);
  EXPECT_EQ(env_.controller.LoopbackMode(), 0);

  EXPECT_TRUE(hci_.Close());
  hci_.SendHciCommand(HalPacket(sim::ReadLocalVersion()));
  EXPECT_TRUE(capture_.Contains("SendHciCommand: Refusing a packet while the HAL is Shutdown"));
  EXPECT_EQ(env_.controller.Received().size(), 1u);
}

TEST_F(BluetoothHciTest, UnexpectedPacketsAreDropped) {
  auto stack = std::make_shared<RecordingStack>();
  // Before a session there is no callback to deliver to, so even an event packet is logged and
  // dropped.
  hci_.DispatchPacketToStack(HalPacket{0x04, 0x0e, 0x00});
  EXPECT_TRUE(capture_.Contains("bluetooth_hci_callback is null! packet="));

  OpenSession(stack);
  // An unknown indicator, a command, which only travels towards the controller, and an empty
  // packet that has no type at all.
  for (const HalPacket& packet :
       {HalPacket{0x70, 0x01, 0x02}, HalPacket{0x01, 0x03, 0x0c, 0x00}, HalPacket{}}) {
    SCOPED_TRACE(packet.ToString());
    capture_.Clear();
    hci_.DispatchPacketToStack(packet);
    EXPECT_TRUE(capture_.Contains("Unexpected packet type: ", android::base::ERROR));
  }
  EXPECT_TRUE(stack->Packets().empty());
}

TEST_F(BluetoothHciTest, FailedRouterStartIsReportedAndAllowsANewSession) {
  // No UART: the transport cannot open. The stack hears of it as a root
  // inflammation (vendor error 0x90); with Bluetooth not yet enabled the HAL
  // restarts silently.
  RecordingKill kill;
  unlink(env_.root.HostPath("/dev/ttySAC16").c_str());
  auto stack = std::make_shared<RecordingStack>();
  // Returns true although the start failed; the stack learns of the failure through its callback,
  // before the call returns.
  EXPECT_TRUE(hci_.Initialize(stack));
  EXPECT_TRUE(capture_.Contains("Failed to initialize HciRouter!"));
  EXPECT_EQ(stack->Statuses(),
            std::vector<BluetoothHciStatus>{BluetoothHciStatus::kInitializationError});
  // A vendor event (0xFF) whose length byte 4 covers 0x58, 0x05, 0x00 and the error code 0x90.
  EXPECT_EQ(stack->Packets(), (std::vector<std::vector<uint8_t>>{
                                  {0x04, 0xFF, 0x04, 0x58, 0x05, 0x00, 0x90}}));
  EXPECT_TRUE(capture_.Contains("ReportBqrError: Silent recover!"));
  EXPECT_EQ(kill.Kills(), (std::vector<std::pair<pid_t, int>>{{getpid(), SIGKILL}}));

  // The failed session holds nothing: the next stack is not refused.
  auto next = std::make_shared<RecordingStack>();
  // The UART is still missing, so this start cannot succeed either. The point is only that it gets
  // past the already-initialized check.
  EXPECT_TRUE(hci_.Initialize(next));
  EXPECT_FALSE(capture_.Contains("The HAL has already been initialized!"));
}

TEST_F(BluetoothHciTest, ServiceDeathClosesTheSession) {
  RecordingKill kill;
  hci_.HandleServiceDied();
  EXPECT_TRUE(capture_.Contains("HandleServiceDied: called but callback is null"));

  auto stack = std::make_shared<RecordingStack>();
  OpenSession(stack);
  hci_.HandleServiceDied();
  EXPECT_TRUE(capture_.Contains("HandleServiceDied: Bluetooth service died!"));
  EXPECT_EQ(HciRouter::GetRouter().GetHalState(), HalState::kShutdown);
  // No coredump was taken in this session, so the death closes it without restarting the process.
  EXPECT_TRUE(kill.Kills().empty());

}

// After a coredump the whole HAL restarts: observed in a child, whose own
// restart timer is far off.
// The whole session runs in the child, so the parent has no thread that
// could hold a lock across the fork.
TEST(BluetoothHciRestartTest, ServiceDeathAfterACoredumpKillsTheProcess) {
  // Created in the parent, so the child works in an existing sandbox and builds only the remaining
  // parts of the environment itself.
  platform::testing::TempRoot root;
  root.MakeDir("/data/vendor/ssrdump/coredump");
  const auto child = debug::testing::RunInChild([] {
    testing::HciTestEnvironment::Setup setup;
    sim::SimKernelNodes nodes;
    sim::SimBtController controller;
    auto stack = std::make_shared<RecordingStack>();
    BluetoothHci& hci = BluetoothHci::GetHci();
    // Separate exit codes tell a failed start (10) from a status that never came (11); neither can
    // pass for the expected SIGKILL.
    if (!controller.ok() || !hci.Initialize(stack)) _exit(10);
    if (!Eventually([&] { return !stack->Statuses().empty(); })) _exit(11);
    auto& central = static_cast<debug::DebugCentralImpl&>(debug::DebugCentral::Get());
    // Set before the coredump is generated. With the timer an hour away, a prompt SIGKILL can only
    // come from the service-death path.
    central.SetRestartDelay(std::chrono::hours(1));
    central.GenerateCoredump(debug::CoredumpErrorCode::kControllerHwError, 0);
    hci.HandleServiceDied();
  });
  EXPECT_TRUE(child.KilledBy(SIGKILL)) << child.output;
  EXPECT_NE(child.output.find("Restart Bluetooth HAL after coredump is generated"),
            std::string::npos)
      << child.output;
}

TEST_F(BluetoothHciTest, TerminationClosesAndKillsOnce) {
  RecordingKill kill;
  auto stack = std::make_shared<RecordingStack>();
  OpenSession(stack);
  // Called directly, so the shutdown and the recorded kill can be checked without waiting.
  hci_.HandleSignal(SIGTERM);
  EXPECT_TRUE(capture_.Contains("HandleSignal: Received signal: 15"));
  EXPECT_EQ(HciRouter::GetRouter().GetHalState(), HalState::kShutdown);
  EXPECT_EQ(kill.Kills(), (std::vector<std::pair<pid_t, int>>{{getpid(), SIGKILL}}));

  // A repeated signal must not close or kill again, so the count of kills stays at one.
  hci_.HandleSignal(SIGTERM);
  EXPECT_TRUE(capture_.Contains("HandleSignal: Signal is already handled, Skip."));
  EXPECT_EQ(kill.Kills().size(), 1u);
}

TEST_F(BluetoothHciTest, SigtermReachesTheHandlerThread) {
  RecordingKill kill;
  BluetoothHci::InstallSigtermHandler();
  raise(SIGTERM);
  // The log line and the kill are waited for separately, since the line can appear before the kill
  // has been recorded.
  ASSERT_TRUE(Eventually([&] { return capture_.Contains("HandleSignal: Received signal: 15"); }));
  ASSERT_TRUE(Eventually([&] { return kill.Kills().size() == 1; }));
}

TEST_F(BluetoothHciTest, DumpWritesTheDebugLog) {
  // Placed before the dump so that there is an earlier coredump file for it to append.
  env_.root.WriteFile("/data/vendor/ssrdump/coredump/coredump_bt_2024-01-02_03-04-05.bin",
                      "earlier coredump");
  auto stack = std::make_shared<RecordingStack>();
  OpenSession(stack);
  const std::string path = env_.root.path() + "/dump.txt";
  android::base::unique_fd fd(open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600));
  ASSERT_GE(fd.get(), 0);
  hci_.Dump(fd.get());
  std::string content;
  ASSERT_TRUE(android::base::ReadFileToString(path, &content));
  EXPECT_NE(content.find("Initializing Bluetooth HAL, cb="), std::string::npos);
  EXPECT_NE(content.find("Dump: Dump debug log"), std::string::npos);
  // Every section, in order, then the coredump files.
  size_t at = 0;
  // Each search starts where the previous marker was found, so a section that is present but out
  // of order fails as well.
  for (const char* marker :
       {"\u2551 BEGIN of Bluetooth HAL DUMP\n", "\u2551\tAnchor Log\n",
        ": [OUT] Initialize\n", "\u2551\tBluetooth HAL Log\n",
        "\u2551\tDebugfs: /dev/logbuffer_tty16\n", "\u2551\tDebugfs: /dev/logbuffer_btlpm\n",
        "\u2551 END of Bluetooth HAL DUMP\n",
        "\u2551 BEGIN of LogFile: coredump_bt_2024-01-02_03-04-05.bin\n", "earlier coredump"}) {
    const size_t found = content.find(marker, at);
    ASSERT_NE(found, std::string::npos) << marker << "\n" << content;
    at = found;
  }
}

TEST(BluetoothHciStatusTest, TranslatesToPlatformNumbers) {
  // The two numberings agree for 0 and 1 only: 2 becomes 3 and 7 becomes 4, so a plain cast would
  // report wrong statuses.
  const std::pair<uint8_t, int> kCases[] = {{0, 0}, {1, 1}, {2, 3}, {7, 4}};
  for (const auto& [status, expected] : kCases) {
    SCOPED_TRACE(status);
    EXPECT_EQ(ToPlatformHciStatus(static_cast<BluetoothHciStatus>(status)), expected);
  }
}

}  // namespace
}  // namespace bluetooth_hal::hci
