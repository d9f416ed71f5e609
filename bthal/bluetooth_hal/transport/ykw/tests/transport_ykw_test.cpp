/*
 * Runs TransportYkw from end to end against a simulated controller, co-processor ring and bridge.
 * Packets go in through Send and are checked where the bridge forwards them or the controller
 * receives them, and answers come back through Router. Control messages recorded by the bridge
 * show the order of power, baud rate and batch requests. Much of this happens on other threads, so
 * the tests wait for a count before they read a recorded list.
 */
#include "bthal/bluetooth_hal/transport/ykw/transport_ykw.h"

#include <gtest/gtest.h>

#include "bthal/hci/testing/fast_timing.h"

#include <condition_variable>
#include <mutex>

#include "bthal/bluetooth_hal/transport/ykw/testing/sim_ukt_bt_bridge.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/bt_controller/sim_bt_controller.h"
#include "platform/sim/ukt_ring/sim_ukt_ring.h"

namespace bluetooth_hal::transport {
namespace {

using namespace std::chrono_literals;
using bt::fbs::Payload_BatchedHciCommands;
using bt::fbs::Payload_NotifyConfig;
using bt::fbs::Payload_SetBaudRate;
using bt::fbs::Payload_SetPower;
using Bytes = std::vector<uint8_t>;
using Helper = android::hardware::bluetooth::hci::YkwApTransportHelper;

// Stands in for the router above the transport. Packets arrive on the helper's receive loop while
// the test thread reads, so the mutex guards both fields and the getters return copies.
class Router : public TransportInterfaceCallback {
 public:
  void OnTransportClosed() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // No notification is needed: Cleanup makes this call itself, so closed() can be read as soon
    // as Cleanup returns.
    closed_ = true;
  }
  void OnTransportPacketReady(const hci::HalPacket& packet) override {
    std::lock_guard<std::mutex> lock(mutex_);
    packets_.emplace_back(packet.begin(), packet.end());
    changed_.notify_all();
  }
  bool WaitForPackets(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before waiting, so packets that came earlier count too. The result
    // is false if fewer than count have arrived after 5 seconds.
    return changed_.wait_for(lock, 5s, [&] { return packets_.size() >= count; });
  }
  std::vector<Bytes> packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
  }
  bool closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Bytes> packets_;
  bool closed_ = false;
};

using android::hardware::bluetooth::hci::testing::FastTiming;

// The member order matters: the temporary root exists before the simulators and the helper and
// goes after them, and bridge_ needs ukt_ built first. Each test's transport is a local, so it is
// destroyed before the helper_ and router_ it refers to.
class TransportYkwTest : public ::testing::Test {
 protected:
  platform::testing::TempRoot root_;
  platform::sim::SimBtController controller_;
  platform::sim::SimUktRing ukt_;
  testing::SimUktBtBridge bridge_{ukt_};
  Helper helper_{FastTiming()};
  Router router_;
};

TEST_F(TransportYkwTest, InitializePowersTheControllerThroughTheCoprocessor) {
  ASSERT_TRUE(controller_.ok());
  ASSERT_TRUE(bridge_.ok());
  TransportYkw transport(helper_);
  EXPECT_EQ(static_cast<int>(transport.GetInstanceTransportType()), 100);
  ASSERT_TRUE(transport.Initialize(&router_));
  EXPECT_TRUE(transport.IsTransportActive());
  // Initialize sends power off and then power on, so two SetPower messages are due before the list
  // is read by index.
  ASSERT_TRUE(bridge_.WaitForControl(Payload_SetPower, 2));
  const auto control = bridge_.ControlMessages();
  ASSERT_GE(control.size(), 3u);
  EXPECT_EQ(control[0].type, Payload_NotifyConfig);
  EXPECT_TRUE(control[0].flag0);  // passthrough
  EXPECT_EQ(control[1].type, Payload_SetPower);
  EXPECT_FALSE(control[1].flag0);
  EXPECT_EQ(control[2].type, Payload_SetPower);
  EXPECT_TRUE(control[2].flag0);

  // HCI Reset reaches the controller; its Command Complete comes back.
  ASSERT_TRUE(transport.Send(hci::HalPacket({0x01, 0x03, 0x0c, 0x00})));
  ASSERT_TRUE(controller_.WaitForReceived(1));
  // The opcode travels low byte first: 03 0c on the wire is 0x0c03.
  EXPECT_EQ(controller_.ReceivedOpcodes().back(), 0x0c03);
  ASSERT_TRUE(router_.WaitForPackets(1));
  const Bytes event = router_.packets()[0];
  // A Command Complete with a status takes seven bytes: type 04, event code 0e, length, command
  // credit, two opcode bytes and the status.
  ASSERT_GE(event.size(), 7u);
  EXPECT_EQ(Bytes(event.begin(), event.begin() + 2), (Bytes{0x04, 0x0e}));

  transport.Cleanup();
  EXPECT_TRUE(router_.closed());
  EXPECT_FALSE(transport.IsTransportActive());
  EXPECT_FALSE(bridge_.ControlMessages().back().flag0);  // SetPower off
}

TEST_F(TransportYkwTest, PacketTypesAndFirmwareBatching) {
  TransportYkw transport(helper_);
  ASSERT_TRUE(transport.Initialize(&router_));
  // Each row pairs a packet given to Send with the bytes expected at the bridge. In the second row
  // 0x99 is no known type, so Send replaces that byte with 0 and keeps the 01 02 after it.
  const std::pair<Bytes, Bytes> rows[] = {
      {{0x7E, 0x01, 0x02}, {0x7E, 0x01, 0x02}},  // the type stays
      {{0x99, 0x01, 0x02}, {0x00, 0x01, 0x02}},  // no type: sent as 0
      {{0x02, 0x01, 0x00, 0x01, 0x00, 0xAA}, {0x02, 0x01, 0x00, 0x01, 0x00, 0xAA}},
  };
  size_t count = 0;
  for (const auto& [packet, forwarded] : rows) {
    SCOPED_TRACE(::testing::PrintToString(packet));
    ASSERT_TRUE(transport.Send(hci::HalPacket(packet)));
    const auto sent = bridge_.ForwardedPackets();
    // Read without a wait, so the packet must be at the bridge when Send returns. count goes up by
    // one per row and is 3 after the loop.
    ASSERT_EQ(sent.size(), ++count);
    EXPECT_EQ(sent.back(), forwarded);
  }

  // Firmware download: the baud rate follows, and even ACL goes as a batch.
  TransportInterface::NotifyHalStateChange(HalState::kPreFirmwareDownload);
  TransportInterface::NotifyHalStateChange(HalState::kFirmwareDownloading);
  ASSERT_TRUE(bridge_.WaitForControl(Payload_SetBaudRate, 2));
  // Two complete vendor commands with opcode 0xfc4c, each with one parameter byte, 00 and then 01.
  // Send must pass them on as one batch with both type bytes in place.
  const Bytes batch = {0x01, 0x4c, 0xfc, 0x01, 0x00, 0x01, 0x4c, 0xfc, 0x01, 0x01};
  ASSERT_TRUE(transport.Send(hci::HalPacket(batch)));
  ASSERT_TRUE(transport.Send(hci::HalPacket({0x02, 0x01, 0x00, 0x00, 0x00})));
  ASSERT_TRUE(bridge_.WaitForControl(Payload_BatchedHciCommands, 2));
  TransportInterface::NotifyHalStateChange(HalState::kFirmwareDownloadCompleted);
  ASSERT_TRUE(bridge_.WaitForControl(Payload_SetBaudRate, 3));
  std::vector<std::pair<uint32_t, uint8_t>> rates;
  std::vector<Bytes> batches;
  for (const auto& message : bridge_.ControlMessages()) {
    if (message.type == Payload_SetBaudRate) rates.emplace_back(message.value, message.rate_class);
    if (message.type == Payload_BatchedHciCommands) batches.push_back(message.commands);
  }
  // One entry for each state change above: 115200 before the download, 4000000 while it runs and
  // 115200 once it is complete. The middle value assumes that IsIvkChip() is false here.
  EXPECT_EQ(rates, (std::vector<std::pair<uint32_t, uint8_t>>{
                       {115200, 1}, {4000000, 1}, {115200, 1}}));
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0], batch);
  ASSERT_TRUE(controller_.WaitForReceived(count + 2));
  // The HAL state belongs to TransportInterface and not to this transport, so it would otherwise
  // carry over into a later test. TransportYkw itself does nothing on kShutdown.
  TransportInterface::NotifyHalStateChange(HalState::kShutdown);
  transport.Cleanup();
}

TEST(TransportYkwFailureTest, WithoutAnAnsweringCoprocessorInitializeFails) {
  platform::testing::TempRoot root;
  // The UKT never answers the pause request.
  platform::sim::SimUktRing mute({.answer_pause = false});
  Helper::Timing timing = FastTiming();
  // Two attempts of 10 ms each keep the expected failure short.
  timing.attempts = 2;
  timing.ready_timeout = 10ms;
  Helper helper(timing);
  std::vector<uint8_t> reported;
  helper.SetErrorReporter([&](uint8_t code, const std::string&) { reported.push_back(code); });
  Router router;
  // Declared after router, so it is destroyed first. That matters because callback_ stays set when
  // PrepareTransport fails, and the destructor's Cleanup then still calls OnTransportClosed on
  // router.
  TransportYkw transport(helper);
  EXPECT_FALSE(transport.Initialize(&router));
  EXPECT_FALSE(transport.IsTransportActive());
  EXPECT_FALSE(helper.IsTransportDead());
  // Two sessions were tried but only one error is reported: the report covers the failed start as
  // a whole, not each attempt. A failed start also does not mark the transport as dead.
  EXPECT_EQ(reported, std::vector<uint8_t>{0xA1});
  EXPECT_EQ(mute.Sessions(), 2);
}

}  // namespace
}  // namespace bluetooth_hal::transport
