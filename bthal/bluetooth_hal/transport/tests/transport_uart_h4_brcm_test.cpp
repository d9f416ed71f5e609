/*
 * Runs PowerControl against rfkill nodes in a temporary root and checks the return value together
 * with the node's content, the coexistence messages and the log. The fixture collects messages
 * through the transport's static coordinator. The tests go from a full on and off cycle to the
 * type match, then to a state node that cannot be opened and one that opens but refuses the byte.
 */
#include "bthal/bluetooth_hal/transport/transport_uart_h4_brcm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>

#include "platform/logcapture/log_capture.h"
#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/bt_controller/sim_kernel_nodes.h"

namespace bluetooth_hal::transport {
namespace {

using Messages = std::vector<BtRegOnMessage>;

class TransportUartH4BrcmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The coordinator is static and captures this fixture, so TearDown must clear it, or a later
    // power change would call into a destroyed object.
    TransportUartH4Brcm::SetRegOnCoordinator([this](BtRegOnMessage message) {
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(message);
    });
  }
  void TearDown() override { TransportUartH4Brcm::SetRegOnCoordinator(nullptr); }

  Messages TakeMessages() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the list also empties it, so the next expectation sees only messages sent after this
    // call.
    return std::exchange(messages_, {});
  }

  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  std::mutex mutex_;
  Messages messages_;
};

TEST_F(TransportUartH4BrcmTest, SwitchesTheBluetoothRfkillBetweenCoexistenceMessages) {
  platform::sim::SimKernelNodes nodes;  // rfkill0 wlan, rfkill1 bluetooth
  TransportUartH4Brcm transport;
  EXPECT_EQ(transport.GetInstanceTransportType(), static_cast<TransportType>(101));

  EXPECT_TRUE(transport.PowerControl(true));
  EXPECT_EQ(nodes.BluetoothRfkillState(), "1");
  // Index 0 has its type read and rejected, so nothing is written to its state and only the node
  // at index 1 changes.
  EXPECT_EQ(nodes.WlanRfkillState(), "");
  EXPECT_EQ(TakeMessages(),
            (Messages{BtRegOnMessage::kCmdBtBeforeRegOn, BtRegOnMessage::kCmdBtAfterRegOn}));
  EXPECT_TRUE(capture_.Contains(
      "GetRfkillStatePath: rfkill candidate /sys/class/rfkill/rfkill0/type is [wlan]."));
  EXPECT_TRUE(capture_.Contains("GetRfkillStatePath: Use rfkill /sys/class/rfkill/rfkill1/state.",
                                android::base::INFO, "bluetooth_hal.transport.uart_h4_brcm"));

  EXPECT_TRUE(transport.PowerControl(false));
  EXPECT_EQ(nodes.BluetoothRfkillState(), "0");
  EXPECT_EQ(TakeMessages(),
            (Messages{BtRegOnMessage::kCmdBtBeforeRegOff, BtRegOnMessage::kCmdBtAfterRegOff}));
}

TEST_F(TransportUartH4BrcmTest, OnlyABluetoothTypeIsSwitched) {
  struct Case {
    const char* type;
    bool matches;
  };
  // The transport strips one trailing newline and then compares the whole word, so "bluetooth2"
  // fails although it starts with the right letters. An empty type file reads as zero bytes and is
  // skipped.
  const Case cases[] = {{"bluetooth\n", true}, {"bluetooth", true}, {"bluetooth2\n", false},
                        {"wlan\n", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    platform::testing::TempRoot root;
    root.WriteFile("/sys/class/rfkill/rfkill0/type", c.type);
    root.WriteFile("/sys/class/rfkill/rfkill0/state", "");
    // Without this, a line logged by an earlier case could satisfy Contains for the current one.
    capture_.Clear();
    TransportUartH4Brcm transport;
    // Finding no Bluetooth switch counts as success, so the result is true for each case and only
    // the node and the messages tell them apart.
    EXPECT_TRUE(transport.PowerControl(true));
    std::string state;
    ASSERT_TRUE(platform::ReadPathToString("/sys/class/rfkill/rfkill0/state", &state));
    EXPECT_EQ(state, c.matches ? "1" : "");
    EXPECT_EQ(TakeMessages().size(), c.matches ? 2u : 0u);
    if (!c.matches) {
      EXPECT_TRUE(
          capture_.Contains("PowerControl: Power sequence is not controlled by Bluetooth HAL."));
      // Only rfkill0 exists here, so an unmatched search ends at the failed open of index 1.
      EXPECT_TRUE(capture_.Contains("Open(/sys/class/rfkill/rfkill1/type): "));
    }
  }
}

TEST_F(TransportUartH4BrcmTest, UnopenableStateFails) {
  root_.WriteFile("/sys/class/rfkill/rfkill0/type", "bluetooth\n");
  root_.MakeDir("/sys/class/rfkill/rfkill0/state");  // a folder cannot be written
  TransportUartH4Brcm transport;
  EXPECT_FALSE(transport.PowerControl(true));
  EXPECT_TRUE(capture_.Contains(
      "PowerControl: Unable to open rfkill state {/sys/class/rfkill/rfkill0/state}: ",
      android::base::ERROR));
  // The open fails before the first message is due, so the handler hears nothing about a change
  // that never began.
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(TransportUartH4BrcmTest, FailedWriteStillSendsTheAfterMessage) {
  root_.WriteFile("/sys/class/rfkill/rfkill0/type", "bluetooth\n");
  root_.MakeDir("/sys/class/rfkill/rfkill0");
  // A state node that takes no byte.
  ASSERT_EQ(symlink("/dev/full", root_.HostPath("/sys/class/rfkill/rfkill0/state").c_str()), 0);
  TransportUartH4Brcm transport;
  // /dev/full can be opened for writing, but a write to it fails with ENOSPC, which takes
  // PowerControl past the open and into its write failure path.
  EXPECT_FALSE(transport.PowerControl(false));
  EXPECT_EQ(TakeMessages(),
            (Messages{BtRegOnMessage::kCmdBtBeforeRegOff, BtRegOnMessage::kCmdBtAfterRegOff}));
  // Expecting ENOSPC also checks that the write's error survives the callback and the close that
  // come after it.
  EXPECT_TRUE(capture_.Contains("PowerControl: Failed to change rfkill state: " +
                                    std::string(strerror(ENOSPC)) + " (" +
                                    std::to_string(ENOSPC) + ")",
                                android::base::ERROR, "bluetooth_hal.transport.uart_h4_brcm"));
}

}  // namespace
}  // namespace bluetooth_hal::transport
