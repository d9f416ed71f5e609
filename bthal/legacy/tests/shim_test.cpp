/*
 * Checks how the shim picks a userial type from the configured priority list, the trunk group,
 * boot properties and the path override, and what the rest of the shim then allows. SetUp puts the
 * shared config and the properties into a known state, each test changes a few inputs, and free
 * functions such as GetUserialType give the answer. Captured log lines show which branch was taken
 * where the return value alone would not.
 */
#include "bthal/legacy/hci/shim.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>

#include "bthal/legacy/conf/config.h"
#include "bthal/legacy/testing/fake_coprocessor_side.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace android::hardware::bluetooth::hci::shim {
namespace {

using android::base::SetProperty;

class ShimSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Get() hands out the one shared object that the tests edit in place, so a copy is kept here
    // and assigned back in TearDown.
    saved_ = conf::Config::Get();
    conf::Config::Get().BtOffloadCap = {"UKT"};
    conf::Config::Get().BtOffloadTrunkGroup = "Enabled";
    SetProperty("persist.vendor.bluetooth.uart_path_override", "default");
    SetProperty("bluetooth.uart.fallback", "false");
    SetProperty("ro.boot.cdt_hwid", "");
    SetProperty("ro.boot.bt_mode", "");
  }
  void TearDown() override { conf::Config::Get() = saved_; }

  platform::testing::LogCapture capture_;
  testing::FakeCoprocessorSide side_;
  conf::Config saved_;
};

TEST_F(ShimSelectionTest, Table) {
  struct Case {
    const char* name;
    std::vector<int32_t> priority;
    const char* trunk;
    const char* hwid;
    const char* bt_mode;
    const char* override_path;
    int expected;
  };
  // Rows are priority list, inputs, result. With {7, 0} the invalid 7 is passed over and 0 is
  // taken; with {2} and the trunk group off nothing is left, which gives 3. An override beats the
  // list in both directions.
  const Case kCases[] = {
      {"co-processor first", {2, 1}, "Enabled", "", "", "default", 2},
      {"board in APC mode", {2, 1}, "Enabled", "0x000712", "apc", "default", 1},
      {"trunk group off", {2}, "Disabled", "", "", "default", 3},
      {"invalid type skipped", {7, 0}, "Enabled", "", "", "default", 0},
      {"override wins", {1}, "Enabled", "0x000712", "apc", "ukt", 2},
      {"override to the UART", {2}, "Enabled", "", "", "apc", 1},
      {"old system-on-chip", {2, 1}, "Enabled", "0x000400", "", "default", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    conf::Config::Get().UserialTypePriority = c.priority;
    conf::Config::Get().BtOffloadTrunkGroup = c.trunk;
    SetProperty("ro.boot.cdt_hwid", c.hwid);
    SetProperty("ro.boot.bt_mode", c.bt_mode);
    SetProperty("persist.vendor.bluetooth.uart_path_override", c.override_path);
    EXPECT_EQ(GetUserialType(), c.expected);
  }
  // The log covers the whole loop, so these lines show that some row reached each message, not
  // which one.
  EXPECT_TRUE(capture_.Contains("ERROR: Select userial type fail, no match userial type."));
  EXPECT_TRUE(capture_.Contains("ERROR: Hardware config is not ready for ukt, current is apc"));
  EXPECT_TRUE(
      capture_.Contains("Warning: Invalid userial type, try to select next userial type"));
}

TEST_F(ShimSelectionTest, UartFallbackNarrowsToTheFallbackType) {
  conf::Config::Get().UserialTypePriority = {2, 1};
  // Type 2 heads the list, so a result of 1 can only come from the fallback.
  SetProperty("bluetooth.uart.fallback", "true");
  EXPECT_EQ(GetUserialType(), 1);
}

TEST_F(ShimSelectionTest, BatchesNeedTheCoprocessorLink) {
  EXPECT_EQ(SendBatch(nullptr, 0, false), 0u);
  // Zero alone could also mean an empty batch; the message shows the refusal.
  EXPECT_TRUE(capture_.Contains("SendBatch unsupported without UKT passthrough"));
}

TEST_F(ShimSelectionTest, PowerPinAndRequiredRate) {
  EXPECT_TRUE(do_need_ukt_ctrl_bt_power_pin());
  conf::Config::Get().UktPowerPinCtrlCheckEnable = true;
  // With the check enabled, a revision found in this list turns the answer to false: EVT1 is
  // listed, MP is not.
  conf::Config::Get().HwStageDoesNotCtrlPowerPinFromUkt = {"EVT1"};
  SetProperty("ro.boot.hardware.revision", "EVT1");
  EXPECT_FALSE(do_need_ukt_ctrl_bt_power_pin());
  SetProperty("ro.boot.hardware.revision", "MP");
  EXPECT_TRUE(do_need_ukt_ctrl_bt_power_pin());
  EXPECT_EQ(RequiredBaudRate(), 4000000u);
}

}  // namespace
}  // namespace android::hardware::bluetooth::hci::shim
