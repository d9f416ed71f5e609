/*
 * Runs the monitors between the router and a simulated controller and checks what they log, what
 * they pass on to the stack and what they leave on disk. The fixture tests inject controller
 * events in the test process and look at the stack, the connection table and the snoop log. The
 * restart tests bring up a whole HAL in a forked child, because a coredump ends the process, and
 * the parent reads the result from the exit status, stderr and the files. Commands and events pass
 * through asynchronously, so replies are awaited before anything that depends on them is checked.
 */
#include "bluetooth_hal/debug/debug_monitor.h"

#include <android-base/properties.h>
#include <android-base/file.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>


#include "bluetooth_hal/bqr/testing/bqr_packets.h"
#include "bluetooth_hal/debug/bluetooth_activities.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/debug/testing/btsnoop_reader.h"
#include "bluetooth_hal/debug/testing/child_process.h"
#include "bluetooth_hal/debug/vnd_snoop_logger.h"
#include "bluetooth_hal/hci/testing/fake_stack.h"
#include "bluetooth_hal/hci/testing/sim_router_test.h"
#include "bluetooth_hal/hci_proxy/testing/hci_test_environment.h"
#include "bluetooth_hal/util/testing/held_kill.h"

namespace bluetooth_hal::debug {
namespace {

using namespace std::chrono_literals;
namespace sim = platform::sim;
using hci::HalPacket;
using util::testing::Eventually;

constexpr uint16_t kVendorCapability = 0xFD53;

// Handles and addresses travel low byte first: 0x0040 is sent as 40 00, and the bytes 11 to 66 are
// the address 66:55:44:33:22:11.
sim::Packet ConnectionComplete(uint8_t status, uint16_t handle) {
  return sim::HciEvent(0x03, {status, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8),
                              0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x01, 0x00});
}

sim::Packet DisconnectionComplete(uint8_t status, uint16_t handle) {
  return sim::HciEvent(0x05, {status, static_cast<uint8_t>(handle),
                              static_cast<uint8_t>(handle >> 8), 0x13});
}

// Builds an event of the given parameter size, zero where nothing is set. The size must be at
// least 12, because the address is written to bytes 6 to 11.
sim::Packet LeConnectionComplete(uint8_t sub_event, uint8_t status, uint16_t handle,
                                 size_t parameters) {
  sim::Bytes bytes(parameters, 0);
  bytes[0] = sub_event;
  bytes[1] = status;
  bytes[2] = static_cast<uint8_t>(handle);
  bytes[3] = static_cast<uint8_t>(handle >> 8);
  // Gives the address bytes b6 to bb, a pattern the privacy check of the connection test can
  // search for.
  for (size_t i = 6; i < 12; ++i) bytes[i] = static_cast<uint8_t>(0xB0 + i);
  return sim::HciEvent(0x3E, bytes);
}

// The framework's diagnostics over the router and the simulated controller,
// as the HCI service starts them.
class DebugMonitorTest : public hci::testing::SimRouterTest<hci::testing::FakeStack> {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running on a controller that never opened.
    ASSERT_TRUE(controller_.ok());
    root_.MakeDir("/data/vendor/bluetooth");
    root_.MakeDir("/data/vendor/ssrdump/coredump");
    // The folders and snoop properties are in place before the monitors start and the chip comes
    // up, so the logging is already configured when the session begins.
    android::base::SetProperty("persist.bluetooth.vendor.btsnoop", "true");
    android::base::SetProperty("persist.bluetooth.btsnooplogmode", "full");
    hci::testing::HciTestEnvironment::Setup setup;
    StartDebugMonitors();
    BringUp();
  }
};

TEST_F(DebugMonitorTest, QualityReportsAreLoggedAndStillReachTheStack) {
  sim::Bytes capability(9, 0);
  // Bytes 7 and 8 carry the version: 01 03 is read as 5 here, while 01 00 in the restart test is
  // read as 3.
  capability[7] = 0x01, capability[8] = 0x03;  // version 5
  // The reply has to be set up before the command is sent.
  controller_.Expect(kVendorCapability).Reply(sim::CommandComplete(kVendorCapability, 0, capability));
  router_.Send(HalPacket(sim::HciReset()));  // the stack enables Bluetooth
  router_.Send(HalPacket(sim::HciCommand(kVendorCapability)));
  // Waits for both command replies. The log check after it has no wait of its own and relies on
  // the monitor seeing the reply before the stack does.
  ASSERT_TRUE(Eventually([&] { return stack_->Commands().size() == 2; }));
  EXPECT_TRUE(capture_.Contains("BQR supported version is 5"));

  const std::vector<uint8_t> report = bqr::testing::BqrEventBytes(1, 83);
  FromController(report);
  EXPECT_TRUE(capture_.Contains("BqrLinkQualityEventV5: Monitoring, Handle: 0x"));
  // The report must arrive byte for byte. It is at the front because the marker that ends the
  // delivery comes after it.
  EXPECT_EQ(stack_->Packets().front(), report);
}

TEST_F(DebugMonitorTest, DebugInfoEventsAreKeptFromTheStack) {
  // Even an event too short to be used is withheld, so the stack can't mistake it for something
  // meant for it.
  FromController({0x04, 0xFF, 0x05, 0x57, 0x00, 0x00, 0x01, 0x02});
  EXPECT_EQ(stack_->Packets().size(), 1u);  // the marker only
  EXPECT_TRUE(capture_.Contains("Invalid length of debug info event!"));
}

TEST_F(DebugMonitorTest, ConnectionsAreTrackedFromWholeEventsOnly) {
  auto& activities = BluetoothActivities::Get();
  // The transport must ask the same object that the monitor fills, or it would see no connections.
  EXPECT_EQ(transport::ConnectionTracker::GetTracker(), &activities);

  FromController(ConnectionComplete(0, 0x0040));
  FromController(LeConnectionComplete(0x0A, 0, 0x0041, 31));
  FromController(LeConnectionComplete(0x01, 0x3E, 0x0042, 19));  // failed: nothing
  FromController({0x04, 0x3E, 0x04, 0x01, 0x00, 0x00, 0x00});    // truncated: not handle 0
  EXPECT_TRUE(activities.IsConnected(0x0040));
  EXPECT_TRUE(activities.IsConnected(0x0041));
  EXPECT_FALSE(activities.IsConnected(0x0042));
  EXPECT_FALSE(activities.IsConnected(0x0000));
  EXPECT_EQ(activities.GetConnectionHandleCount(), 2u);
  EXPECT_TRUE(capture_.Contains(
      "Connect Complete 0x03, connection handle: 0x0040, BD address: XX:XX:XX:XX:22:11."));
  EXPECT_TRUE(capture_.Contains("LE Connection Complete 0x0a, connection handle: 0x0041"));
  // A failed connection must leave no trace in the log either, not only in the table.
  EXPECT_FALSE(capture_.Contains("0x0042"));

  // A disconnection with an error status means the link is still up, so the handle must stay.
  FromController(DisconnectionComplete(0x0C, 0x0040));
  EXPECT_TRUE(activities.IsConnected(0x0040));
  FromController(DisconnectionComplete(0, 0x0040));
  FromController(DisconnectionComplete(0, 0x0041));
  EXPECT_FALSE(activities.HasConnectedDevice());
  // The disconnection event carries no address, so the one printed was remembered from the
  // connection, and it is masked in the same way.
  EXPECT_TRUE(capture_.Contains(
      "Disconnect Complete 0x05, connection handle: 0x0040, BD address: XX:XX:XX:XX:22:11."));
  // No log line, and no line of the ring the dumps print, shows the whole
  // address, as text or as packet bytes.
  for (const char* whole : {"66:55:44:33:22:11", "11 22 33 44 55 66", "b6 b7 b8 b9 ba bb"}) {
    // The first two forms are the classic address as text and as packet bytes, the third is the LE
    // address as packet bytes.
    EXPECT_FALSE(capture_.Contains(whole)) << whole;
    for (const LogEntry& entry : DebugCentral::Get().GetHalLogs()) {
      EXPECT_EQ(entry.text.find(whole), std::string::npos) << entry.text;
    }
  }

  FromController(ConnectionComplete(0, 0x0043));
  // No disconnection event is sent for 0x0043, so the close itself has to clear the table.
  router_.Close();  // the chip closes: every connection is gone
  EXPECT_FALSE(activities.HasConnectedDevice());
}

TEST_F(DebugMonitorTest, TheSessionIsInTheVendorSnoopLog) {
  router_.Send(HalPacket(sim::HciReset()));
  ASSERT_TRUE(Eventually([&] { return stack_->Commands().size() == 1; }));
  router_.Close();
  // Records are written in the background, so the file is read only after the close and once the
  // logger has nothing left to write.
  static_cast<VndSnoopLoggerImpl&>(VndSnoopLogger::GetLogger()).WaitForIdle();

  // The newest file is the stack session's (Running opened it).
  const auto logs = testing::SnoopLogsOldestFirst(root_.HostPath("/data/vendor/bluetooth"));
  // Guards logs.back(), which is undefined for an empty list.
  ASSERT_FALSE(logs.empty());
  const auto records = testing::ReadBtsnoop(logs.back());
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ((*records)[0].data, sim::HciReset());
  // In btsnoop flags bit 0 is the direction and bit 1 marks commands and events: 2 is a command
  // sent to the controller, and the 3 below is an event received from it.
  EXPECT_EQ((*records)[0].flags, 2u);
  EXPECT_EQ((*records)[1].data, sim::CommandComplete(sim::opcode::kReset, 0));
  EXPECT_EQ((*records)[1].flags, 3u);
}

// A whole HAL in a child: the simulated controller, the router with the
// diagnostics started and a stack that has enabled Bluetooth. `act` then
// drives it; the child waits for the restart (100 ms after a coredump, held
// until `act` returns) unless `act` exits. Exit codes name the step that
// failed.
using HalActor =
    std::function<void(sim::SimBtController&, hci::HciRouter&, hci::testing::FakeStack&)>;

void RunHalUntilRestart(const HalActor& act) {
  // Created first, so a restart during bring-up or inside `act` can't end the child before its
  // steps are done.
  util::testing::HeldKill kill;
  hci::testing::HciTestEnvironment::Setup setup;
  sim::SimKernelNodes nodes;
  sim::SimBtController controller;
  static_cast<DebugCentralImpl&>(DebugCentral::Get()).SetRestartDelay(100ms);
  StartDebugMonitors();
  auto& router = hci::HciRouter::GetRouter();
  auto stack = std::make_shared<hci::testing::FakeStack>();
  // Exit codes 10 to 12 belong to the bring-up. The actors use 13 and up, so a code tells which
  // side failed.
  if (!controller.ok() || !router.Initialize(stack)) _exit(10);
  if (!Eventually([&] { return router.GetHalState() == HalState::kRunning; })) _exit(11);
  router.Send(HalPacket(sim::HciReset()));
  if (!Eventually([&] { return stack->Commands().size() == 1; })) _exit(12);
  act(controller, router, *stack);
  kill.Release();
  // The objects above stay alive while the child waits. If no restart was due, the alarm from
  // RunInChild ends it with a different signal.
  pause();
}

// Returns the content, not the path, of the first match. Directory order is unspecified, so the
// prefix must fit a single file. No match gives an empty string.
std::string OnlyFile(const std::string& dir, const std::string& prefix) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) {
      std::string content;
      android::base::ReadFileToString(entry.path().string(), &content);
      return content;
    }
  }
  return "";
}

TEST(DiagnosticsRestartTest, ControllerRootInflammationWritesACoredumpThenRestarts) {
  // Created in the parent, so the files outlive the child and can be read after it has been
  // killed.
  platform::testing::TempRoot root;
  root.MakeDir("/data/vendor/ssrdump/coredump");
  const auto child = testing::RunInChild([] {
    RunHalUntilRestart([](sim::SimBtController& controller, hci::HciRouter& router,
                          hci::testing::FakeStack& stack) {
      sim::Bytes capability(9, 0);
      capability[7] = 0x01;  // version 3
      controller.Expect(kVendorCapability)
          .Reply(sim::CommandComplete(kVendorCapability, 0, capability));
      router.Send(HalPacket(sim::HciCommand(kVendorCapability)));
      // The reply must be through before the event is sent, so that the version is known by then.
      if (!Eventually([&] { return stack.Commands().size() == 2; })) _exit(13);
      controller.SendToHost({0x04, 0xFF, 0x05, 0x58, 0x05, 0x00, 0x10, 0xAB});
      // Handled after the event, so after its coredump was written.
      controller.SendToHost(sim::HardwareError(0x42));
      // The emptiness test comes first because back() is undefined on an empty list.
      if (!Eventually([&] {
            return !stack.Packets().empty() && stack.Packets().back() == sim::HardwareError(0x42);
          })) {
        _exit(14);
      }
    });
  });
  EXPECT_TRUE(child.KilledBy(SIGKILL)) << child.output;
  EXPECT_NE(child.output.find("Received a root inflammation event! BqrRootInflammationEvent: Root "
                              "Inflammation, Error Code:0x00, Vendor Error Code:0x10"),
            std::string::npos)
      << child.output;
  EXPECT_NE(child.output.find("Restarting Bluetooth HAL!"), std::string::npos);
  const std::string coredump =
      OnlyFile(root.HostPath("/data/vendor/ssrdump/coredump"), "coredump_bt_");
  EXPECT_NE(coredump.find("DUMP REASON: Controller Root Inflammed (vendor_error: 0x10) - Firmware "
                          "Crash due to Hard Fault (BtFw)"),
            std::string::npos)
      << coredump;
  EXPECT_NE(coredump.find("\u2551\tBluetooth HAL Log\n"), std::string::npos);
}

TEST(DiagnosticsRestartTest, ControllerDebugDumpGoesToTheSocdumpNotTheStack) {
  platform::testing::TempRoot root;
  root.MakeDir("/data/vendor/ssrdump/coredump");
  const auto child = testing::RunInChild([] {
    RunHalUntilRestart([](sim::SimBtController& controller, hci::HciRouter& router,
                          hci::testing::FakeStack& stack) {
      // Restart late enough to look at what the stack got.
      static_cast<DebugCentralImpl&>(DebugCentral::Get()).SetRestartDelay(1h);
      // The controller stays silent on this command, and the test plays the dump events itself.
      controller.Expect(DebugMonitor::kDebugInfoOpcode).NoReply();
      router.Send(HalPacket(sim::HciCommand(DebugMonitor::kDebugInfoOpcode)));
      if (!Eventually([&] {
            return controller.ReceivedOpcodes().back() == DebugMonitor::kDebugInfoOpcode;
          })) {
        _exit(15);
      }
      controller.SendToHost({0x04, 0xFF, 0x06, 0x57, 0x00, 0x00, 0x11, 0x12, 0x13});
      controller.SendToHost({0x04, 0xFF, 0x06, 0x57, 0x00, 0x01, 0x21, 0x22, 0x23});
      controller.SendToHost(sim::HardwareError(0x42));  // reaches the stack after both
      // Packets keep their order, so a dump event that got through would be at the stack before
      // the hardware error, and the comparison below would fail with 14.
      if (!Eventually([&] { return !stack.Packets().empty(); })) _exit(13);
      // Exits inside the actor, so the held kill is never released and the parent expects exit
      // code 0 instead of a signal.
      _exit(stack.Packets() == std::vector<sim::Packet>{sim::HardwareError(0x42)} ? 0 : 14);
    });
  });
  EXPECT_TRUE(child.ExitedWith(0)) << child.output;
  EXPECT_NE(child.output.find("Debug Info command detected!"), std::string::npos) << child.output;
  EXPECT_NE(child.output.find("Last soc dump fragment has been received."), std::string::npos);
  // The length is given because the data contains zero bytes: without it the string would end
  // after 04 FF 06 57. Two fragments of 9 bytes make 18.
  EXPECT_EQ(OnlyFile(root.HostPath("/data/vendor/ssrdump/coredump"), "coredump_bt_socdump_"),
            std::string("\x04\xFF\x06\x57\x00\x00\x11\x12\x13"
                        "\x04\xFF\x06\x57\x00\x01\x21\x22\x23",
                        18));
  EXPECT_NE(OnlyFile(root.HostPath("/data/vendor/ssrdump/coredump"), "coredump_bt_2")
                .find("DUMP REASON: Debug Info Event (BtFw)"),
            std::string::npos);
}

}  // namespace
}  // namespace bluetooth_hal::debug
