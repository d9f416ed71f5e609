/*
 * Drives the Bluetooth transport helper against a simulated co-processor ring and a bridge that
 * answers its control messages. After preparing a transport, the tests send requests, inject
 * packets, crash the peer or report a fatal error, and compare what reached the ring, the
 * callbacks and the error reporter. The helper works on threads of its own, so results are read
 * only after a wait on the simulators' counts or on the observer. FastTiming keeps the retries
 * short.
 */
#include "bthal/hci/ykw_ap_transport_helper.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>

#include "bthal/hci/testing/fast_timing.h"

#include <condition_variable>
#include <mutex>

#include "bthal/bluetooth_hal/transport/ykw/testing/sim_ukt_bt_bridge.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/ukt_ring/sim_ukt_ring.h"

namespace android::hardware::bluetooth::hci {
namespace {

using namespace std::chrono_literals;
using bluetooth_hal::transport::testing::SimUktBtBridge;
using platform::sim::SimUktRing;
using Bytes = std::vector<uint8_t>;

using android::hardware::bluetooth::hci::testing::FastTiming;

// Error reports and received packets, as the framework would see them.
struct Observer {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<uint8_t, std::string>> errors;
  std::vector<Bytes> events;

  void Error(uint8_t code, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    errors.emplace_back(code, text);
    changed.notify_all();
  }
  void Event(const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(bytes);
    changed.notify_all();
  }
  // Runs the predicate with the mutex held, so it may read errors and events directly but must not
  // lock the mutex itself. Returns false if the condition is still unmet after 5 seconds.
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 5s, done);
  }
};

class YkwApTransportHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    helper_.SetErrorReporter([this](uint8_t code, const std::string& text) {
      observer_.Error(code, text);
    });
  }
  // Picks out HCI packets by the low byte of their kind, 8; control messages start with 39 and are
  // left out.
  std::vector<Bytes> HciMessages() {
    std::vector<Bytes> out;
    for (const auto& message : ukt_.Messages())
      if (!message.payload.empty() && message.payload[0] == 8) out.push_back(message.payload);
    return out;
  }

  platform::testing::TempRoot root_;
  SimUktRing ukt_;
  SimUktBtBridge bridge_{ukt_, "/dev/none"};
  // Declared after the simulated ring and bridge, so it is destroyed first, while its peer still
  // exists.
  YkwApTransportHelper helper_{FastTiming()};
  Observer observer_;
};

TEST_F(YkwApTransportHelperTest, WithoutATransportRequestsWaitOrFail) {
  // Going by its result, this query is true once a transport is installed or being prepared, so it
  // is false here.
  EXPECT_FALSE(helper_.IsTransportDead());
  const Bytes reset = {0x03, 0x0c, 0x00};
  // Held back, not lost: the full length is accepted.
  EXPECT_EQ(helper_.SendHci(0x01, reset.data(), reset.size(), true), reset.size());
  EXPECT_FALSE(helper_.UserialOpen(true));
  EXPECT_FALSE(helper_.IsUserialReady());
  EXPECT_FALSE(helper_.PowerControl(true, false));
  // A batch goes out as a control message, which is not queued without a transport, so 0 bytes are
  // accepted.
  EXPECT_EQ(helper_.SendHciBatch(reset.data(), reset.size(), false), 0u);
  EXPECT_TRUE(ukt_.Messages().empty());
}

TEST_F(YkwApTransportHelperTest, ControlRequestsCarryTheirMessages) {
  ASSERT_TRUE(helper_.PrepareTransport());
  EXPECT_TRUE(helper_.IsTransportDead());
  EXPECT_EQ(android::base::GetProperty("persist.bluetooth.disable.accelerate.bt.on", ""), "false");
  std::vector<int> reg_on;
  helper_.SetRegOnCoordinator([&](int message) { reg_on.push_back(message); });
  ASSERT_TRUE(helper_.PowerControl(true, true));
  // Powering on signals 5 before the message and 6 after it; powering off would give 3 and 4.
  EXPECT_EQ(reg_on, (std::vector<int>{5, 6}));
  ASSERT_TRUE(helper_.LpmEnable(true));
  EXPECT_TRUE(helper_.IsLpmRunning());
  helper_.BaudrateChange(6000000);
  helper_.BaudrateChange(12345);  // refused before any message is built
  helper_.BaudrateChange(115200);
  ASSERT_TRUE(bridge_.WaitForControl(bt::fbs::Payload_SetBaudRate, 2));
  std::vector<std::pair<uint32_t, uint8_t>> rates;
  for (const auto& message : bridge_.ControlMessages()) {
    if (message.type == bt::fbs::Payload_SetBaudRate)
      rates.emplace_back(message.value, message.rate_class);
  }
  // 6000000 goes out as 6144000 with class 2, while 115200 keeps its value with class 1.
  EXPECT_EQ(rates, (std::vector<std::pair<uint32_t, uint8_t>>{{6144000, 2}, {115200, 1}}));
  // Each control message went as a transaction (the ring's version has them).
  for (const auto& message : ukt_.Messages()) EXPECT_EQ(message.type, 1);
  EXPECT_TRUE(helper_.UserialOpen(true));
  EXPECT_TRUE(helper_.IsUserialReady());
  helper_.Deinitialize();
  EXPECT_FALSE(helper_.IsTransportDead());
}

TEST_F(YkwApTransportHelperTest, ReceivedPacketsReachTheirCallbacks) {
  platform::testing::LogCapture logs;
  ASSERT_TRUE(helper_.PrepareTransport());
  helper_.InitializeCallback([this](const Bytes& b) { observer_.Event(b); }, nullptr, nullptr,
                             nullptr, nullptr);
  ukt_.SendToAp({8, 0, 0, 0, 0x0e, 0x01, 0xAA});
  ukt_.SendToAp({8, 0, 0});         // too small
  ukt_.SendToAp({12, 0, 0, 0, 0x5});  // no such kind
  ukt_.SendToAp({8, 0, 0, 0, 0x0f});
  // Packets are handled in order, so once the fourth has been delivered, the second has been
  // logged and the third reported; the checks below need no further wait.
  ASSERT_TRUE(observer_.WaitFor([&] { return observer_.events.size() >= 2; }));
  EXPECT_EQ(observer_.events[0], (Bytes{0x0e, 0x01, 0xAA}));
  EXPECT_EQ(observer_.events[1], Bytes{0x0f});
  EXPECT_TRUE(logs.Contains("Received too small packet: 08 00 00"));
  ASSERT_EQ(observer_.errors.size(), 1u);
  EXPECT_EQ(observer_.errors[0].first, 0xA2);
  EXPECT_EQ(observer_.errors[0].second, "RxLoop: Unimplemented packet type=12 packet=[05 ]");
  helper_.DeinitializeCallback();
}

TEST_F(YkwApTransportHelperTest, AUktCrashRecreatesTheTransportAndReplaysHeldRequests) {
  ASSERT_TRUE(helper_.PrepareTransport());
  ukt_.Crash();
  // While the UKT is gone, a command is held back.
  const Bytes reset = {0x03, 0x0c, 0x00};
  // The second pause belongs to the replacement transport, which is created after the first was
  // removed. The command below therefore finds no transport and is queued, or finds the new one
  // with its UART already restored.
  ASSERT_TRUE(ukt_.WaitForControl(/*pause*/ 0, 2));
  EXPECT_EQ(helper_.SendHci(0x01, reset.data(), reset.size(), true), reset.size());
  // The new transport asks the UKT to restore the UART, then the command goes.
  ASSERT_TRUE(bridge_.WaitForControl(bt::fbs::Payload_RestoreUart));
  // NotifyConfig of the first session, RestoreUart, then the command.
  ASSERT_TRUE(ukt_.WaitForMessages(3));
  ASSERT_EQ(HciMessages().size(), 1u);
  // Kind 8 in four little-endian bytes, 1 for a command, packet type 0x01, then the three bytes of
  // the packet.
  EXPECT_EQ(HciMessages().back(), (Bytes{8, 0, 0, 0, 1, 0x01, 0x03, 0x0c, 0x00}));
  EXPECT_TRUE(observer_.errors.empty());  // no Bluetooth reset
}

TEST_F(YkwApTransportHelperTest, AUartThatCannotBeRestoredResetsBluetooth) {
  ASSERT_TRUE(helper_.PrepareTransport());
  bridge_.SetRestoreState(bt::fbs::RestoreState_kUninitialized);
  ukt_.Crash();
  ASSERT_TRUE(observer_.WaitFor([&] { return !observer_.errors.empty(); }));
  EXPECT_EQ(observer_.errors[0].first, 0xA3);
  EXPECT_EQ(observer_.errors[0].second,
            "PrepareTransportAsync: CHRE BT UART not safe to restore ... exiting");
  // An uninitialized UART is the one state that is asked again, so three requests go out before
  // the helper gives up.
  EXPECT_TRUE(bridge_.WaitForControl(bt::fbs::Payload_RestoreUart, 3));
}

TEST_F(YkwApTransportHelperTest, AnInternalHaltRestoresTheTransportInPlace) {
  ASSERT_TRUE(helper_.PrepareTransport());
  ukt_.SendControl({5, 0x21});  // the UKT reports a fatal error
  // The second sync comes from the transport built while the restore holds the transport lock
  // exclusively, so SendHci below blocks until the restore has ended.
  ASSERT_TRUE(ukt_.WaitForControl(/*sync*/ 2, 2));
  // Senders wait for the new transport instead of failing or queueing.
  const Bytes reset = {0x03, 0x0c, 0x00};
  EXPECT_EQ(helper_.SendHci(0x01, reset.data(), reset.size(), true), reset.size());
  ASSERT_EQ(HciMessages().size(), 1u);
  EXPECT_EQ(ukt_.Sessions(), 2);
  // No UART restore, no Bluetooth reset.
  EXPECT_TRUE(bridge_.ControlMessages().size() == 1u);  // the first NotifyConfig
  EXPECT_TRUE(observer_.errors.empty());
}

TEST(YkwApTransportHelperPrepareTest, AFailedPreparationIsReported) {
  platform::testing::TempRoot root;
  YkwApTransportHelper::Timing timing = FastTiming();
  // No simulated ring exists, so both attempts fail, yet the error is reported once, after the
  // last of them.
  timing.attempts = 2;
  timing.ready_timeout = 5ms;
  YkwApTransportHelper helper(timing);
  std::vector<std::pair<uint8_t, std::string>> errors;
  helper.SetErrorReporter([&](uint8_t code, const std::string& text) {
    errors.emplace_back(code, text);
  });
  EXPECT_FALSE(helper.PrepareTransport());
  EXPECT_FALSE(helper.IsTransportDead());
  EXPECT_EQ(errors, (std::vector<std::pair<uint8_t, std::string>>{
                        {0xA1, "Prepare CHRE YKW transport failed!"}}));
  EXPECT_EQ(android::base::GetProperty("persist.bluetooth.disable.accelerate.bt.on", ""), "true");
}

}  // namespace
}  // namespace android::hardware::bluetooth::hci

namespace android::hardware::bluetooth::hci {
namespace {

TEST(YkwApTransportHelperLifetimeTest, GoingAwayDuringARestoreWaitsForTheReplayItStarts) {
  platform::testing::TempRoot root;
  SimUktRing ukt;
  SimUktBtBridge bridge{ukt, "/dev/none"};
  {
    // The inner scope ends the helper's life before the ring's and the bridge's. Destroying a
    // std::thread that is still joinable ends the process, so leaving this scope also checks that
    // no task was left unjoined.
    YkwApTransportHelper helper(testing::FastTiming());
    ASSERT_TRUE(helper.PrepareTransport());
    ukt.Crash();
    ASSERT_TRUE(ukt.WaitForControl(/*pause*/ 0, 2));
    // Held back for the replay the restore starts when it ends.
    const Bytes reset = {0x03, 0x0c, 0x00};
    EXPECT_EQ(helper.SendHci(0x01, reset.data(), reset.size(), true), reset.size());
  }  // destroyed while the restore may still run: it and its replay are joined
}

}  // namespace
}  // namespace android::hardware::bluetooth::hci
