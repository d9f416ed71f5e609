/*
 * Feeds hand-built HCI events and state notifications straight into the process-wide client agent,
 * without starting a router, and checks the callbacks that registered clients record. A client
 * made with MakeRouterClient is registered by the time the test gets it, and leaves the agent when
 * it is destroyed. Bluetooth counts as enabled after a successful HCI Reset completion that
 * arrives in Running, so tests reach that state before dispatching one. The agent outlives each
 * test, so the fixture moves it to Shutdown on both sides.
 */
#include "bluetooth_hal/hci/hci_router_client_agent.h"

#include <gtest/gtest.h>

#include "bluetooth_hal/hci/hci_router_client.h"
#include "platform/logcapture/log_capture.h"

namespace bluetooth_hal::hci {
namespace {

// The opcode goes out low byte first, so 0x0c03 becomes 03 0c. The length byte is 4: the command
// count, two opcode bytes and the status, which is the last byte.
HalPacket CommandComplete(uint16_t opcode, uint8_t status) {
  return HalPacket{0x04, 0x0e, 0x04, 0x01, static_cast<uint8_t>(opcode),
                   static_cast<uint8_t>(opcode >> 8), status};
}
// Here the status comes before the command count and the opcode, at index 3 instead of index 6 as
// in a Command Complete. A parser that used one layout for both would misread the result.
HalPacket CommandStatus(uint16_t opcode, uint8_t status) {
  return HalPacket{0x04, 0x0f, 0x04, status, 0x01, static_cast<uint8_t>(opcode),
                   static_cast<uint8_t>(opcode >> 8)};
}
constexpr uint16_t kReset = 0x0c03;

// Records the callbacks it gets, in order.
class RecordingClient : public HciRouterClient {
 public:
  RecordingClient() : name_("client") {}
  void OnCommandCallback(const HalPacket&) override { events.push_back("command"); }
  // This entry includes name_, so an expected "client ready" also proves that the constructor had
  // finished before the agent called in.
  void OnBluetoothChipReady() override { events.push_back(name_ + " ready"); }
  void OnBluetoothChipClosed() override { events.push_back("closed"); }
  void OnBluetoothEnabled() override { events.push_back("enabled"); }
  void OnBluetoothDisabled() override { events.push_back("disabled"); }
  void OnMonitorPacketCallback(MonitorMode mode, const HalPacket&) override {
    // The mode is logged as its number: 1 for kMonitor and 2 for kIntercept.
    events.push_back("monitor " + std::to_string(static_cast<int>(mode)));
  }
  std::vector<std::string> events;

 private:
  // Set by the constructor: a callback reaching a half-built client would see
  // an empty name (or call a pure virtual function).
  std::string name_;
};

class HciRouterClientAgentTest : public ::testing::Test {
 protected:
  // The agent is a singleton, so a state left by another test would change which callbacks the
  // next transition produces.
  void SetUp() override { MoveTo(HalState::kShutdown); }
  void TearDown() override { MoveTo(HalState::kShutdown); }

  // Notifies a change from whatever the agent recorded.
  void MoveTo(HalState state) {
    // The new state comes first and the old one second. The agent accepts Running as the old state
    // here although it may have recorded another one; an old state that lags behind the record
    // ends the process, as the death test shows.
    agent_.NotifyHalStateChange(state, HalState::kRunning);
  }
  void BringUpToRunning() {
    MoveTo(HalState::kBtChipReady);
    // The old state has to match the step before. Reaching Running does not enable Bluetooth by
    // itself; that still takes a Reset completion.
    agent_.NotifyHalStateChange(HalState::kRunning, HalState::kBtChipReady);
  }

  HciRouterClientAgent& agent_ = HciRouterClientAgent::GetAgent();
  platform::testing::LogCapture capture_;
};

TEST_F(HciRouterClientAgentTest, LateClientIsBroughtUpToDateWhenRegistered) {
  BringUpToRunning();
  agent_.DispatchPacketToClients(CommandComplete(kReset, 0));
  ASSERT_TRUE(agent_.IsBluetoothEnabled());

  auto client = MakeRouterClient<RecordingClient>();
  // Both transitions happened before the client existed, so these entries were replayed during
  // registration, in the order a client present from the start would have seen.
  EXPECT_EQ(client->events, (std::vector<std::string>{"client ready", "enabled"}));
  EXPECT_TRUE(client->IsBluetoothChipReady());
  EXPECT_FALSE(client->RegisterClient());  // already registered
}

TEST_F(HciRouterClientAgentTest, DestroyedClientsAreNotCalled) {
  auto client = MakeRouterClient<RecordingClient>();
  client.reset();
  BringUpToRunning();  // would reach a destroyed client
  // This message is logged when an unknown client is unregistered, so its absence shows that the
  // destroyed client was still on the agent's list when it left.
  EXPECT_FALSE(capture_.Contains("callback was not registered!"));
  RecordingClient unregistered_probe;  // never registered: unregistering is a no-op
}

TEST_F(HciRouterClientAgentTest, ResetCompletionEnablesBluetoothOnlyWhileRunning) {
  auto client = MakeRouterClient<RecordingClient>();
  MoveTo(HalState::kBtChipReady);
  // The event reports success, but the state is BtChipReady, so it must not enable anything.
  agent_.DispatchPacketToClients(CommandComplete(kReset, 0));
  EXPECT_FALSE(agent_.IsBluetoothEnabled());

  agent_.NotifyHalStateChange(HalState::kRunning, HalState::kBtChipReady);
  agent_.DispatchPacketToClients(CommandComplete(kReset, 0x0c));  // failed reset
  // A successful completion of some other command must not be taken for a Reset.
  agent_.DispatchPacketToClients(CommandComplete(0x1001, 0));
  EXPECT_FALSE(agent_.IsBluetoothEnabled());
  // A Command Status with status 0 counts as a completed Reset too.
  agent_.DispatchPacketToClients(CommandStatus(kReset, 0));
  EXPECT_TRUE(agent_.IsBluetoothEnabled());
  // A single "enabled" shows that the three earlier events triggered no callback.
  EXPECT_EQ(client->events, (std::vector<std::string>{"client ready", "enabled"}));
}

TEST_F(HciRouterClientAgentTest, StateChangesFanOut) {
  auto client = MakeRouterClient<RecordingClient>();
  BringUpToRunning();
  agent_.DispatchPacketToClients(CommandComplete(kReset, 0));
  client->events.clear();

  // Falling back from Running to BtChipReady disables Bluetooth but keeps the chip ready, so no
  // "closed" is expected.
  agent_.NotifyHalStateChange(HalState::kBtChipReady, HalState::kRunning);
  EXPECT_EQ(client->events, std::vector<std::string>{"disabled"});
  EXPECT_TRUE(agent_.IsBluetoothChipReady());

  agent_.NotifyHalStateChange(HalState::kRunning, HalState::kBtChipReady);
  // The fall back cleared the enabled state, so a new Reset completion is needed before the
  // shutdown can report "disabled" again.
  agent_.DispatchPacketToClients(CommandComplete(kReset, 0));
  client->events.clear();
  agent_.NotifyHalStateChange(HalState::kShutdown, HalState::kRunning);
  // The order matters: clients hear that the chip closed before they hear that Bluetooth is
  // disabled.
  EXPECT_EQ(client->events, (std::vector<std::string>{"closed", "disabled"}));
  EXPECT_FALSE(agent_.IsBluetoothChipReady());
  EXPECT_FALSE(agent_.IsBluetoothEnabled());
}

TEST_F(HciRouterClientAgentTest, EveryClientSeesThePacketAndTheHighestModeWins) {
  auto observer = MakeRouterClient<RecordingClient>();
  auto interceptor = MakeRouterClient<RecordingClient>();
  // This monitor matches Command Complete events whatever their opcode, while the interceptor's
  // matches those for Reset alone.
  ASSERT_TRUE(observer->RegisterMonitor(
      HciMonitor(HciMonitorType::kEvent, 0x0e, PacketDirection::kControllerToHost),
      MonitorMode::kMonitor));
  ASSERT_TRUE(interceptor->RegisterMonitor(HciCommandCompleteEventMonitor(kReset),
                                           MonitorMode::kIntercept));
  EXPECT_EQ(agent_.DispatchPacketToClients(CommandComplete(kReset, 0)), MonitorMode::kIntercept);
  // The agent is still in Shutdown, so the successful Reset adds no "enabled" entry. The observer
  // gets the packet although another client intercepts it.
  EXPECT_EQ(observer->events, std::vector<std::string>{"monitor 1"});
  EXPECT_EQ(interceptor->events, std::vector<std::string>{"monitor 2"});
  // Opcode 0x1001 matches the observer alone, so the highest mode drops from kIntercept to
  // kMonitor.
  EXPECT_EQ(agent_.DispatchPacketToClients(CommandComplete(0x1001, 0)), MonitorMode::kMonitor);
}

TEST_F(HciRouterClientAgentTest, MonitorRegistrationRules) {
  auto client = MakeRouterClient<RecordingClient>();
  const HciMonitor to_host(HciMonitorType::kEvent, 0x0e, PacketDirection::kControllerToHost);
  const HciMonitor to_controller(HciMonitorType::kEvent, 0x0e,
                                 PacketDirection::kHostToController);
  EXPECT_FALSE(client->RegisterMonitor(to_host, MonitorMode::kNone));
  EXPECT_TRUE(capture_.Contains("RegisterMonitor: Monitor mode cannot be kNone!"));
  EXPECT_TRUE(client->RegisterMonitor(to_host, MonitorMode::kMonitor));
  // Neither the direction nor the mode makes a monitor distinct: the same type and event code
  // count as a duplicate.
  EXPECT_FALSE(client->RegisterMonitor(to_controller, MonitorMode::kIntercept));
  EXPECT_TRUE(capture_.Contains("RegisterMonitor: The same monitor already exist!"));
  EXPECT_TRUE(client->UnregisterMonitor(to_controller));  // the same monitor
  EXPECT_FALSE(client->UnregisterMonitor(to_host));
  EXPECT_TRUE(capture_.Contains("UnregisterMonitor: Monitor not registered!"));
}

TEST_F(HciRouterClientAgentTest, RegistryRefusesDuplicatesAndStrangers) {
  auto client = MakeRouterClient<RecordingClient>();
  EXPECT_FALSE(agent_.RegisterClient(client.get()));
  EXPECT_TRUE(capture_.Contains("RegisterClient: callback already registered!",
                                android::base::WARNING));
  // Built directly instead of through MakeRouterClient, so the agent does not know it.
  RecordingClient stranger;
  EXPECT_FALSE(agent_.UnregisterClient(&stranger));
  EXPECT_TRUE(capture_.Contains("UnregisterClient: callback was not registered!"));
}

using HciRouterClientAgentDeathTest = HciRouterClientAgentTest;

// EXPECT_DEATH runs the call in a child process, so the agent in this process stays in Running and
// TearDown still works. GoogleTest runs suites whose names end in DeathTest before the others.
TEST_F(HciRouterClientAgentDeathTest, BackwardsNotificationEndsTheProcess) {
  BringUpToRunning();
  EXPECT_DEATH(agent_.NotifyHalStateChange(HalState::kFirmwareReady, HalState::kInit),
               "NotifyHalStateChange \\(old_state, current_state_in_client\\) is mismatched! "
               "\\[ old_state\\(Init:1\\) -> new_state\\(FirmwareReady:5\\) \\], "
               "current_state_in_client: Running:7");
}

}  // namespace
}  // namespace bluetooth_hal::hci
