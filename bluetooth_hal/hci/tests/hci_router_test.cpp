/*
 * Runs the HCI router against a simulated controller on a UART and checks what the controller, the
 * stack and the clients each receive, along with states, wakelock votes and log lines. BringUp
 * makes the controller receive one HCI Reset, so the received counts in later checks include it.
 * In FakeStack, completions of the stack's own commands land in Commands() and other packets in
 * Packets(). Results arrive from other threads, so tests poll with Eventually, and wait a short
 * fixed time before checking that something did not happen. ControllerGoneTest adds the cases
 * where the UART closes under the router.
 */
#include "bluetooth_hal/hci/hci_router.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "bluetooth_hal/chip/async_chip_provisioner.h"
#include "bluetooth_hal/chip/testing/fake_chip_provisioner.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/hci/hci_router_client_agent.h"
#include "bluetooth_hal/hci/testing/fake_stack.h"
#include "bluetooth_hal/hci/testing/monitoring_client.h"
#include "bluetooth_hal/hci/testing/sim_router_test.h"
#include "bluetooth_hal/util/power/wakelock.h"

namespace bluetooth_hal::hci {
namespace {

using namespace std::chrono_literals;
namespace sim = platform::sim;
using sim::Bytes;
using sim::Packet;
using testing::FakeStack;
using testing::MonitoringClient;
using util::testing::Eventually;

class HciRouterTest : public testing::SimRouterTest<FakeStack> {
 protected:
  void SetUp() override {
    // A controller that failed to start would make later waits time out with a less useful
    // message, so it is checked first.
    ASSERT_TRUE(controller_.ok());
    ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
        R"({"low_power_mode_enabled": false, "transport_type_priority": [1]})"));
    // The factory has to be set before Initialize, because bring-up runs through the provisioner
    // it supplies.
    chip::AsyncChipProvisioner::SetProvisionerFactory(
        [] { return MakeRouterClient<chip::testing::FakeChipProvisioner>(); });
  }
};

TEST_F(HciRouterTest, BringsTheControllerUpToRunning) {
  BringUp();
  // The exact list also proves that no state is skipped or reported twice. The initial Shutdown is
  // not reported, since it is not a change.
  EXPECT_EQ(stack_->States(),
            (std::vector<HalState>{HalState::kInit, HalState::kPreFirmwareDownload,
                                   HalState::kFirmwareDownloading,
                                   HalState::kFirmwareDownloadCompleted, HalState::kFirmwareReady,
                                   HalState::kBtChipReady, HalState::kRunning}));
  EXPECT_EQ(controller_.ReceivedOpcodes(), std::vector<uint16_t>{sim::opcode::kReset});
  EXPECT_EQ(nodes_.BluetoothRfkillState(), "1");
  EXPECT_EQ(controller_.HostBaudRate(), 4000000u);
  EXPECT_TRUE(HciRouterClientAgent::GetAgent().IsBluetoothChipReady());

  // Once Running, a second Initialize is refused with false. During bring-up the same call returns
  // true, as InitializeWhileBringUpRunsReportsInitializing checks.
  EXPECT_FALSE(router_.Initialize(stack_));
  EXPECT_TRUE(capture_.Contains("HciRouter has already initialized!"));

  router_.Close();
  EXPECT_EQ(router_.GetHalState(), HalState::kShutdown);
  // Close switches the chip's power off again through rfkill, undoing the "1" seen after bring-up.
  EXPECT_EQ(nodes_.BluetoothRfkillState(), "0");
}

TEST_F(HciRouterTest, OneCommandOutstandingAtATime) {
  BringUp();
  // Without a reply the Reset stays at the front of the TX queue, which holds back the command
  // sent after it.
  controller_.Expect(sim::opcode::kReset).NoReply();
  router_.Send(HalPacket(sim::HciReset()));
  router_.Send(HalPacket(sim::ReadLocalVersion()));
  // Two are the Reset from bring-up and the one sent here.
  ASSERT_TRUE(controller_.WaitForReceived(2));
  // The log shows the four bytes of Read Local Version: the packet type, opcode 0x1001 low byte
  // first, and a zero length. Waiting for it proves that the TX worker has already handled the
  // second command.
  ASSERT_TRUE(Eventually([&] { return capture_.Contains("command queued: (4)[01 01 10 00]"); }));
  // Nothing signals that a command was held back, so this gives a wrongly sent one time to arrive
  // before the check.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(controller_.ReceivedOpcodes(),
            (std::vector<uint16_t>{sim::opcode::kReset, sim::opcode::kReset}));

  // The controller is busy for as long as a command is outstanding.
  auto& wakelock = util::power::Wakelock::GetWakelock();
  EXPECT_TRUE(wakelock.IsWakeSourceAcquired(util::power::WakeSource::kHciBusy));
  // The late completion takes the Reset off the queue and lets Read Local Version out, which the
  // simulator answers by itself. That makes the two completions awaited next.
  controller_.SendToHost(sim::CommandComplete(sim::opcode::kReset, 0));
  ASSERT_TRUE(Eventually([&] { return stack_->Commands().size() == 2; }));
  // The vote goes when the queue empties, in a TX task of its own, so it can still be held for a
  // moment after the stack has the last completion.
  ASSERT_TRUE(Eventually(
      [&] { return !wakelock.IsWakeSourceAcquired(util::power::WakeSource::kHciBusy); }));
  EXPECT_EQ(controller_.ReceivedOpcodes().back(), sim::opcode::kReadLocalVersion);
  const auto commands = stack_->Commands();
  EXPECT_EQ(commands[0], sim::CommandComplete(sim::opcode::kReset, 0));
  EXPECT_EQ(HalPacket(commands[1]).GetCommandOpcodeFromGeneratedEvent(),
            sim::opcode::kReadLocalVersion);
  EXPECT_TRUE(HciRouterClientAgent::GetAgent().IsBluetoothEnabled());
}

TEST_F(HciRouterTest, NoAckCommandGoesAtOnceAndReleasesNothing) {
  BringUp();
  controller_.Expect(sim::opcode::kReset).NoReply();
  router_.Send(HalPacket(sim::HciReset()));
  // This opcode does not wait in the command queue, so it reaches the controller while the Reset
  // is still unanswered.
  router_.Send(HalPacket(sim::HciCommand(0xFD5B, {0x01})));
  // Three are the bring-up Reset, the unanswered Reset and this command.
  ASSERT_TRUE(controller_.WaitForReceived(3));
  EXPECT_EQ(controller_.ReceivedOpcodes().back(), 0xFD5B);
  // Its (unexpected) completion goes to the stack as a plain packet.
  ASSERT_TRUE(Eventually([&] { return stack_->Packets().size() == 1; }));
  EXPECT_EQ(stack_->Packets()[0], sim::CommandComplete(0xFD5B, 0x01));
  // The number is 0xFD5B in decimal. The front of the queue is the Reset, so the event matches no
  // outstanding command and finds no callback.
  EXPECT_TRUE(capture_.Contains(
      "Unexpected command complete or command status event! opcode=64859"));
  // The Reset is still in flight: the stray completion must not be credited to it.
  EXPECT_TRUE(stack_->Commands().empty());
}

TEST_F(HciRouterTest, CommandStatusReleasesAndTheLaterCompleteGoesToTheStack) {
  BringUp();
  // The Command Status takes the Reset off the queue. The Command Complete then finds nothing
  // outstanding, so it reaches the stack as a plain packet instead of a second completion.
  controller_.Expect(sim::opcode::kReset)
      .Reply(sim::CommandStatus(sim::opcode::kReset, 0))
      .Reply(sim::CommandComplete(sim::opcode::kReset, 0));
  router_.Send(HalPacket(sim::HciReset()));
  ASSERT_TRUE(Eventually([&] { return stack_->Packets().size() == 1; }));
  EXPECT_EQ(stack_->Commands(),
            std::vector<Packet>{sim::CommandStatus(sim::opcode::kReset, 0)});
  EXPECT_EQ(stack_->Packets(),
            std::vector<Packet>{sim::CommandComplete(sim::opcode::kReset, 0)});
}

TEST_F(HciRouterTest, LoopbackCommandEventReleasesTheCommandInFlight) {
  BringUp();
  router_.Send(HalPacket(sim::WriteLoopbackMode(0x01)));
  ASSERT_TRUE(Eventually([&] { return stack_->Packets().size() == 2; }));  // Connection Complete x2
  // In local loopback every command comes back as a Loopback Command event.
  std::vector<Packet> sent;
  // Thirty commands are more than the TX worker's queue size of 10, and their parameters grow from
  // 0 to 29 bytes, so the byte comparison in Completes() runs on many lengths.
  for (uint8_t i = 0; i < 30; ++i) {
    sent.push_back(sim::HciCommand(0x0C13, Bytes(i, i)));  // Write Local Name, growing
    router_.Send(HalPacket(sent.back()));
  }
  // 31 in total: the completion of Write Loopback Mode and one returned event for each of the 30
  // commands.
  ASSERT_TRUE(Eventually([&] { return stack_->Commands().size() == 1 + sent.size(); }))
      << stack_->Commands().size();
  const auto commands = stack_->Commands();
  EXPECT_EQ(commands[0], sim::CommandComplete(sim::opcode::kWriteLoopbackMode, 0));
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    // Index 0 holds the loopback mode completion, hence the offset of one. Matching order shows
    // that each event released the command it carried.
    EXPECT_EQ(commands[i + 1], sim::LoopbackCommand(sent[i]));
  }
  ASSERT_TRUE(Eventually([&] {
    return !util::power::Wakelock::GetWakelock().IsWakeSourceAcquired(
        util::power::WakeSource::kHciBusy);
  }));
  EXPECT_FALSE(capture_.Contains("Unexpected command complete or command status event!"));

  // A Loopback Command event that carries another command releases nothing.
  controller_.Expect(sim::opcode::kReadLocalVersion)
      .Reply(sim::LoopbackCommand(sim::HciCommand(sim::opcode::kReadLocalVersion, {0x01})));
  // The reply has the right opcode but one extra parameter byte. After its 3-byte header it
  // carries 4 bytes, while the command has 3 after its type byte, so Completes() rejects it and
  // the command stays in flight.
  router_.Send(HalPacket(sim::ReadLocalVersion()));
  router_.Send(HalPacket(sim::ReadBdAddr()));
  ASSERT_TRUE(Eventually([&] { return capture_.Contains("command queued: (4)[01 09 10 00]"); }));
  // The third packet is the rejected event, after the two Connection Completes from entering
  // loopback.
  ASSERT_TRUE(Eventually([&] { return stack_->Packets().size() == 3; }));
  std::this_thread::sleep_for(30ms);
  // Read BD ADDR must still be waiting behind the unreleased command.
  EXPECT_EQ(controller_.ReceivedOpcodes().back(), sim::opcode::kReadLocalVersion);
}

TEST_F(HciRouterTest, InterceptedCompletionStillReleasesTheNextCommand) {
  BringUp();
  // Registered after BringUp, so the client does not see the completion of the bring-up Reset, and
  // exactly one is expected below.
  auto client = MakeRouterClient<MonitoringClient>(
      HciCommandCompleteEventMonitor(sim::opcode::kReset), MonitorMode::kIntercept);
  router_.Send(HalPacket(sim::HciReset()));
  router_.Send(HalPacket(sim::ReadLocalVersion()));
  ASSERT_TRUE(Eventually([&] { return stack_->Commands().size() == 1; }));
  // Only Read Local Version's completion reaches the stack.
  EXPECT_EQ(HalPacket(stack_->Commands()[0]).GetCommandOpcodeFromGeneratedEvent(),
            sim::opcode::kReadLocalVersion);
  EXPECT_EQ(client->Seen(), std::vector<Packet>{sim::CommandComplete(sim::opcode::kReset, 0)});
}

// Counts the completions of the commands it sent.
class CommandSendingClient : public HciRouterClient {
 public:
  // The counter belongs to the caller and must outlive the client, since the test reads it after
  // destroying the client.
  explicit CommandSendingClient(std::atomic<int>* completions) : completions_(completions) {}
  // Completions arrive on a router thread while the test thread reads the count, hence the atomic.
  void OnCommandCallback(const HalPacket&) override { ++*completions_; }
  void OnBluetoothChipReady() override {}
  void OnBluetoothChipClosed() override {}
  void OnBluetoothEnabled() override {}
  void OnBluetoothDisabled() override {}
  void OnMonitorPacketCallback(MonitorMode, const HalPacket&) override {}

 private:
  std::atomic<int>* const completions_;
};

TEST_F(HciRouterTest, ClientGoneBeforeItsCommandCompletesIsNotCalled) {
  BringUp();
  std::atomic<int> completions = 0;
  auto client = MakeRouterClient<CommandSendingClient>(&completions);
  controller_.Expect(sim::opcode::kReadLocalVersion).NoReply();
  ASSERT_TRUE(client->SendCommand(HalPacket(sim::ReadLocalVersion())));
  // Destroying the client before the command was sent would test a different case, so the test
  // waits until the controller has it.
  ASSERT_TRUE(controller_.WaitForReceived(2));
  client.reset();

  // The completion still releases the queue for the next command.
  controller_.SendToHost(sim::CommandComplete(sim::opcode::kReadLocalVersion, 0));
  // The NoReply covered the first Read Local Version; this one is answered. Its completion
  // reaching the stack proves that the orphaned command no longer blocks the queue.
  router_.Send(HalPacket(sim::ReadLocalVersion()));
  ASSERT_TRUE(Eventually([&] { return stack_->Commands().size() == 1; }));
  EXPECT_EQ(completions, 0);
}

TEST_F(HciRouterTest, InterceptedCommandNeverReachesTheController) {
  BringUp();
  // Outgoing packets are offered to clients before they are written, so an interceptor of this
  // direction can stop a command on its way out.
  auto client = MakeRouterClient<MonitoringClient>(
      HciMonitor(HciMonitorType::kCommand, sim::opcode::kReadLocalVersion,
                 PacketDirection::kHostToController),
      MonitorMode::kIntercept);
  router_.Send(HalPacket(sim::ReadLocalVersion()));
  ASSERT_TRUE(Eventually([&] { return client->Seen().size() == 1; }));
  std::this_thread::sleep_for(30ms);
  // The single Reset is the one from bring-up.
  EXPECT_EQ(controller_.ReceivedOpcodes(), std::vector<uint16_t>{sim::opcode::kReset});
}

TEST_F(HciRouterTest, DataPassesBothWays) {
  BringUp();
  const Packet acl = sim::AclPacket(0x0001, {1, 2, 3});
  const Packet sco = sim::ScoPacket(0x0002, {4});
  const Packet iso = sim::IsoPacket(0x0003, {5, 6});
  // Data packets do not wait for a command completion, so the three go out back to back and must
  // keep their order.
  for (const Packet& packet : {acl, sco, iso}) EXPECT_TRUE(router_.Send(HalPacket(packet)));
  ASSERT_TRUE(controller_.WaitForReceived(4));
  EXPECT_EQ(controller_.Received(), (std::vector<Packet>{sim::HciReset(), acl, sco, iso}));
  for (const Packet& packet : {acl, sco, iso}) controller_.SendToHost(packet);
  ASSERT_TRUE(Eventually([&] { return stack_->Packets().size() == 3; }));
  EXPECT_EQ(stack_->Packets(), (std::vector<Packet>{acl, sco, iso}));
}

TEST_F(HciRouterTest, InitializeWhileBringUpRunsReportsInitializing) {
  // The unanswered Reset holds bring-up at PreFirmwareDownload, leaving a stable point at which to
  // call Initialize again.
  controller_.Expect(sim::opcode::kReset).NoReply();
  ASSERT_TRUE(router_.Initialize(stack_));
  ASSERT_TRUE(Eventually([&] { return controller_.ReceivedOpcodes().size() == 1; }));
  // The second call returns true but starts nothing new: it logs a warning and the state stays
  // where it was.
  EXPECT_TRUE(router_.Initialize(stack_));
  EXPECT_TRUE(capture_.Contains("HciRouter is initializing!", android::base::WARNING));
  EXPECT_EQ(router_.GetHalState(), HalState::kPreFirmwareDownload);
}

TEST_F(HciRouterTest, WithoutAStackTheStateStaysAtChipReady) {
  for (HalState state : {HalState::kInit, HalState::kPreFirmwareDownload,
                         HalState::kFirmwareDownloading, HalState::kFirmwareDownloadCompleted,
                         HalState::kFirmwareReady, HalState::kBtChipReady}) {
    // The states are applied by hand in bring-up order and Initialize is not called, so there is
    // no stack to go on to Running for.
    router_.UpdateHalState(state);
  }
  EXPECT_EQ(router_.GetHalState(), HalState::kBtChipReady);
  EXPECT_TRUE(capture_.Contains(
      "Bluetooth HAL state changed: FirmwareReady (5) -> BtChipReady (6)"));
}

// The controller's side of the UART closes mid-session: the data path ends
// once, a running stack hears of it and the HAL leaves Running.
class ControllerGoneTest : public HciRouterTest {
 protected:
  void ExpectSessionEnded() {
    ASSERT_TRUE(Eventually([&] { return router_.GetHalState() == HalState::kShutdown; }))
        << capture_.Dump();
    EXPECT_EQ(stack_->States().back(), HalState::kShutdown);
    // The router makes up this Hardware Error itself, as the controller can no longer send one,
    // and it must be the last packet the stack gets.
    EXPECT_EQ(stack_->Packets().back(), sim::HardwareError(0x00));
    EXPECT_TRUE(capture_.Contains("Transport closed while in use, shutting down.",
                                  android::base::ERROR));
    // The reader stopped at the first end of file instead of spinning on it.
    EXPECT_EQ(capture_.Count("TerminateDataPath: UART closed by the controller side."), 1u);
    EXPECT_LE(capture_.Count("Unexpected EOF reading the packet type!"), 1u);
    // With a command outstanding the vote was held when the UART closed, so it has to be dropped
    // without a completion.
    EXPECT_FALSE(util::power::Wakelock::GetWakelock().IsWakeSourceAcquired(
        util::power::WakeSource::kHciBusy));
  }
};

TEST_F(ControllerGoneTest, WhileIdle) {
  BringUp();
  controller_.Disconnect();
  ExpectSessionEnded();
  EXPECT_TRUE(stack_->Commands().empty());

  // The stack closes: the transport is cleaned up as usual.
  router_.Close();
  EXPECT_EQ(router_.GetHalState(), HalState::kShutdown);
  EXPECT_EQ(nodes_.BluetoothRfkillState(), "0");
  // The count is still one after Close, so an orderly close is not reported as another lost
  // transport.
  EXPECT_EQ(capture_.Count("Transport closed while in use"), 1u);
}

// During bring-up the provisioner is stopped first, so no state it would
// still report moves the HAL on from Shutdown; the waiting stack hears of the
// failed start through the state.
TEST_F(ControllerGoneTest, DuringBringUp) {
  controller_.Expect(sim::opcode::kReset).NoReply();
  ASSERT_TRUE(router_.Initialize(stack_));
  // The disconnect has to come after the Reset has arrived, or it could hit before bring-up was
  // waiting for the reply.
  ASSERT_TRUE(controller_.WaitForReceived(1));
  controller_.Disconnect();
  // ExpectSessionEnded does not fit here, since it requires a Hardware Error and this stack must
  // not get one.
  ASSERT_TRUE(Eventually([&] { return router_.GetHalState() == HalState::kShutdown; }))
      << capture_.Dump();
  EXPECT_EQ(stack_->States(),
            (std::vector<HalState>{HalState::kInit, HalState::kPreFirmwareDownload,
                                   HalState::kShutdown}));
  EXPECT_TRUE(stack_->Packets().empty());  // no stack session yet: no Hardware Error
  EXPECT_EQ(capture_.Count("TerminateDataPath: UART closed by the controller side."), 1u);
}

TEST_F(ControllerGoneTest, WithACommandOutstanding) {
  BringUp();
  controller_.Expect(sim::opcode::kReadLocalVersion).NoReply();
  router_.Send(HalPacket(sim::ReadLocalVersion()));
  router_.Send(HalPacket(sim::HciReset()));  // queued behind it
  ASSERT_TRUE(controller_.WaitForReceived(2));
  // Makes sure that one command is in flight and another is queued when the UART closes, so both
  // kinds of loss are covered.
  ASSERT_TRUE(Eventually([&] { return capture_.Contains("command queued: "); }));
  controller_.Disconnect();
  ExpectSessionEnded();
  EXPECT_TRUE(stack_->Commands().empty());
  // Later sends go nowhere and start nothing.
  EXPECT_TRUE(router_.Send(HalPacket(sim::HciReset())));

  // Started again without a close, on a controller that is back: the lost
  // transport is cleaned up first.
  sim::SimBtController replacement;
  // The replacement has to be listening before BringUp, which opens the transport again.
  ASSERT_TRUE(replacement.ok());
  BringUp();
  // A single Reset shows that the commands lost with the first controller are not sent again to
  // the new one.
  EXPECT_EQ(replacement.ReceivedOpcodes(), std::vector<uint16_t>{sim::opcode::kReset});
  router_.Send(HalPacket(sim::ReadLocalVersion()));
  ASSERT_TRUE(Eventually([&] { return stack_->Commands().size() == 1; }));
  router_.Close();  // before the replacement goes away
}

TEST_F(HciRouterTest, PacketsWhileShutDownAreDropped) {
  // Calls the transport's entry point on the implementation directly, since with no bring-up there
  // is no open UART to deliver a packet.
  auto* impl = static_cast<HciRouterImpl*>(&router_);
  impl->OnTransportPacketReady(HalPacket(sim::HardwareError(0)));
  EXPECT_TRUE(capture_.Contains("OnTransportPacketReady: Hal is not ready to receive packets.",
                                android::base::WARNING));
  EXPECT_TRUE(stack_->Packets().empty());
}

}  // namespace
}  // namespace bluetooth_hal::hci
