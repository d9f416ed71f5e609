/*
 * Checks the hardware control object against files in a temporary root that stand in for kernel
 * nodes: the rfkill power switch, the low-power-mode nodes, the UART debug node and the battery
 * level. The object is a singleton, so what one test leaves set is visible to the next. Low-power
 * calls write to the nodes between LpmSetup and LpmTeardown, and one test runs them against each
 * other from two threads.
 */
#include "bthal/legacy/hci/bt_hw_control.h"

#include <android-base/file.h>
#include <android-base/properties.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/logcapture/log_capture.h"
#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/bt_controller/sim_kernel_nodes.h"

namespace android::hardware::bluetooth::hwcontrol {
namespace {

class BtHwControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.MakeDir("/data/vendor/bluetooth");
    android::base::SetProperty("persist.vendor.bluetooth.uart_path_override", "apc");
  }
  // The power test installs a callback that refers to a local vector. It has to be removed before
  // the singleton is used again.
  void TearDown() override { hw_.SetCoexCoordinator(nullptr); }

  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  BtHwControl& hw_ = BtHwControl::Get();
};

// With just a wlan switch present, the request counts as a success although nothing is switched.
TEST_F(BtHwControlTest, WithoutABluetoothSwitchPowerIsNotOurs) {
  root_.WriteFile("/sys/class/rfkill/rfkill0/type", "wlan\n");
  EXPECT_TRUE(hw_.PowerControl(true));
  EXPECT_TRUE(capture_.Contains("PowerControl: Power sequence is not controlled by Bluetooth HAL"));
}

TEST_F(BtHwControlTest, PowerGoesThroughTheBluetoothSwitchAroundTheCoexistenceDriver) {
  platform::sim::SimKernelNodes nodes;
  std::vector<int> messages;
  hw_.SetCoexCoordinator([&](BtHwControl::CoexMessage m) { messages.push_back(m); });
  EXPECT_TRUE(hw_.PowerControl(true));
  EXPECT_EQ(nodes.BluetoothRfkillState(), "1");
  // The wlan switch exists here too and must stay untouched.
  EXPECT_EQ(nodes.WlanRfkillState(), "");
  EXPECT_TRUE(hw_.PowerControl(false));
  EXPECT_EQ(nodes.BluetoothRfkillState(), "0");
  // Two messages for each change of power, in this order: 5 and 6 for on, 3 and 4 for off.
  EXPECT_EQ(messages, (std::vector<int>{5, 6, 3, 4}));
}

TEST_F(BtHwControlTest, LowPowerModeNodes) {
  platform::sim::SimKernelNodes nodes;
  EXPECT_TRUE(hw_.LpmWakeUp());  // never set up: nothing written
  EXPECT_EQ(nodes.LpmWaking(), "");
  // Setup enables low-power mode and also marks the host as awake, so no separate wake-up is
  // needed.
  ASSERT_TRUE(hw_.LpmSetup());
  EXPECT_EQ(nodes.LpmEnable(), "1");
  EXPECT_EQ(nodes.LpmWaking(), "1");
  EXPECT_TRUE(hw_.LpmSuspend());
  EXPECT_EQ(nodes.LpmWaking(), "0");
  EXPECT_TRUE(hw_.LpmWakeUp());
  EXPECT_EQ(nodes.LpmWaking(), "1");
  hw_.LpmTeardown();
  EXPECT_EQ(nodes.LpmEnable(), "0");
  EXPECT_FALSE(hw_.IsLpmOpen());
}

TEST_F(BtHwControlTest, TeardownNeverClosesTheNodeUnderAnIdleTimerWrite) {
  platform::sim::SimKernelNodes nodes;
  // The idle timer suspends on its own thread while the stack closes and
  // opens again; a file opened right after a close gets the node's number.
  const std::string other = root_.HostPath("/data/vendor/bluetooth/other.txt");
  std::atomic<bool> stop{false};
  std::thread timer([&] {
    while (!stop) hw_.LpmSuspend();
  });
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(hw_.LpmSetup());
    hw_.LpmTeardown();
    // The lowest free descriptor number is handed out, so this file tends to take over the one
    // just closed. Append mode keeps whatever a late suspend writes, and the check after the loop
    // finds it.
    close(open(other.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  }
  stop = true;
  timer.join();
  std::string content;
  ASSERT_TRUE(android::base::ReadFileToString(other, &content));
  EXPECT_EQ(content, "");
  // The other outcome of a race, a write to a number that is closed and not yet reused, would fail
  // and leave this message.
  EXPECT_FALSE(capture_.Contains("LpmSuspend: Unable to suspend LPM"));
}

TEST_F(BtHwControlTest, UartSwitchesAndUnsupportedRate) {
  // The node must exist beforehand, since the test reads back what was written to it.
  root_.WriteFile("/sys/devices/platform/155d0000.serial/uart_dbg", "");
  EXPECT_TRUE(hw_.UartSkipSuspend(true));
  std::string written;
  platform::ReadPathToString("/sys/devices/platform/155d0000.serial/uart_dbg", &written);
  EXPECT_EQ(written, "8");
  hw_.BaudrateChange(9600000);
  EXPECT_TRUE(capture_.Contains("BaudrateChange: Baud rate (9600000) unsupported"));
  std::string level;
  root_.WriteFile("/sys/class/power_supply/battery/capacity", "87\n");
  EXPECT_TRUE(hw_.GetBatteryPercentage(level));
  // The level is passed on as read, including the newline, so a caller that needs a number has to
  // allow for it.
  EXPECT_EQ(level, "87\n");
}

}  // namespace
}  // namespace android::hardware::bluetooth::hwcontrol
