/*
 * Feeds small configuration files through the parser under a temporary root and checks the
 * resulting fields, log lines, system properties and kernel node. Most tests go through Load,
 * which writes the base and overlay files and runs Startup on a new Config; the base is applied
 * first and the overlay over it. Property values can outlast a test, so the fixture puts back the
 * two that the results depend on. The last test instead loads sample files from the host tree in
 * two steps to see the values between base and overlay.
 */
#include "bthal/legacy/conf/config.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/logcapture/log_capture.h"
#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/bt_controller/sim_kernel_nodes.h"

namespace android::hardware::bluetooth::conf {
namespace {

using android::base::GetProperty;
using android::base::SetProperty;

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests below set this to userdebug and the fallback to true, so both start each test at known
    // values.
    SetProperty("ro.build.type", "user");
    SetProperty("bluetooth.uart.fallback", "false");
  }

  Config Load(const std::string& base, const std::string& overlay = "") {
    // An empty string means the file is not written at all rather than written empty. A second
    // Load in one test replaces the base but leaves an earlier overlay in place.
    if (!base.empty()) root_.WriteFile(Config::kConfigPath, base);
    if (!overlay.empty()) root_.WriteFile(Config::kOverlayPath, overlay);
    Config config;
    config.Startup();
    return config;
  }

  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
};

TEST_F(ConfigTest, WithoutFilesEveryDefaultHolds) {
  const Config config = Load("");
  EXPECT_FALSE(config.FastDownloadDisable);
  EXPECT_EQ(config.BigHammerBtRegOnDelay, 100);
  EXPECT_EQ(config.UartPort, "/dev/ttySAC16");
  EXPECT_EQ(config.UserialTypePriority, std::vector<int32_t>{1});
  EXPECT_EQ(config.UserialTypeFallback, 1);
  EXPECT_EQ(config.MaxOzfRecoveryTimeInSeconds, 15);
  EXPECT_EQ(config.MinOzfDisconnectionIntervalInSeconds, 3600);
  EXPECT_EQ(config.KernelRxWakelockTimeInMilliseconds, 0u);
  EXPECT_TRUE(config.BtOffloadCap.empty());
  EXPECT_FALSE(config.is_user_debug_or_eng_build);
  EXPECT_EQ(capture_.Count("not found"), 2u);
  EXPECT_TRUE(capture_.Contains("config file >/vendor/etc/bluetooth/bt_vendor.conf< not found"));
  EXPECT_TRUE(capture_.Contains("is_user_debug_or_eng_build: build_type : user"));
  EXPECT_FALSE(capture_.Contains("missing value"));
}

TEST_F(ConfigTest, OverlayWinsAndOddLinesAreHandled) {
  const Config config = Load(
      "# comment\n"
      "UartPort = /dev/ttyBASE1\n"
      "  # FastDownloadDisable = 1\n"  // a key "#" outside the table
      "BtOffloadTrunkGroup=Enabled\n"
      "CsCalibrationTableName = table with spaces \t \n"
      "BtOffloadCap = UKT-APC\n"
      "HwStageWithOldChipFwNoLongerSupport = EVT1--DVT\n"
      "MaxOzfRecoveryTimeInSeconds = 4294967297\n"
      "BigHammerBtRegOnDelay = abc\n",
      "UartPort=/dev/ttyOVERLAY2\n");
  // Both files set this key, and the overlay is read last. Keys that only the base holds keep the
  // base's value.
  EXPECT_EQ(config.UartPort, "/dev/ttyOVERLAY2");
  EXPECT_FALSE(config.FastDownloadDisable);
  EXPECT_EQ(config.BtOffloadTrunkGroup, "Enabled");
  EXPECT_EQ(config.CsCalibrationTableName, "table with spaces");
  EXPECT_EQ(config.BtOffloadCap, (std::vector<std::string>{"UKT", "APC"}));
  EXPECT_EQ(config.HwStageWithOldChipFwNoLongerSupport,
            (std::vector<std::string>{"EVT1", "", "DVT"}));
  EXPECT_EQ(config.MaxOzfRecoveryTimeInSeconds, 1);  // 2^32 + 1 cut to 32 bits
  // Text without digits gives 0 and so replaces the default of 100 instead of leaving it.
  EXPECT_EQ(config.BigHammerBtRegOnDelay, 0);
}

TEST_F(ConfigTest, ValueForms) {
  struct Case {
    const char* line;
    bool fast_download_disable;
    bool sar_ble_non_connection;
    std::vector<int32_t> priority;
  };
  // The two flags parse differently: FastDownloadDisable takes 1, even with letters after it, as
  // well as lower-case true, while SarBleNonConnection ignores 1 and takes true. Lists are cut at
  // each dash, and the empty item in 2--1 becomes 0. A field that the line does not name keeps its
  // default, false or {1}.
  const Case kCases[] = {
      {"FastDownloadDisable = 1", true, false, {1}},
      {"FastDownloadDisable = true", true, false, {1}},
      {"FastDownloadDisable = 1abc", true, false, {1}},
      {"FastDownloadDisable = yes", false, false, {1}},
      {"FastDownloadDisable = True", false, false, {1}},
      {"FastDownloadDisable = 0", false, false, {1}},
      {"SarBleNonConnection = 1", false, false, {1}},
      {"SarBleNonConnection = true", false, true, {1}},
      {"UserialTypePriority = 2-1", false, false, {2, 1}},
      {"UserialTypePriority = 2--1", false, false, {2, 0, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const Config config = Load(std::string(c.line) + "\n");
    EXPECT_EQ(config.FastDownloadDisable, c.fast_download_disable);
    EXPECT_EQ(config.SarBleNonConnection, c.sar_ble_non_connection);
    EXPECT_EQ(config.UserialTypePriority, c.priority);
  }
}

TEST_F(ConfigTest, MalformedLineIsSkippedWithItsNumberAndTheRestApplies) {
  const Config config = Load("UartPort = /dev/ttyA7\nSkipUnimplementedPacket\nAccelBtDisable = 1\n");
  EXPECT_TRUE(capture_.Contains("vnd_load_conf: missing value for name: SkipUnimplementedPacket",
                                android::base::WARNING));
  // The number counts from 1, and the key without a value is the second line; the lines on either
  // side still take effect.
  EXPECT_TRUE(capture_.Contains("skipped line 2 of /vendor/etc/bluetooth/bt_vendor.conf"));
  EXPECT_FALSE(config.SkipUnimplementedPacket);
  EXPECT_EQ(config.UartPort, "/dev/ttyA7");
  EXPECT_TRUE(config.AccelBtDisable);
}

TEST_F(ConfigTest, LongLineIsReadAsTwoLines) {
  // 255 characters fill the first read; the rest starts a line of its own.
  std::string line = "UartPort = /dev/" + std::string(255 - 16, 'x');
  // No newline stands between the two keys: the first part is 16 characters plus 239 x, exactly
  // 255, and so the second key begins the next read.
  line += "AccelBtDisable = 1\n";
  const Config config = Load(line);
  // The 11 characters of key, spaces and equals sign are not part of the value, which leaves 244.
  EXPECT_EQ(config.UartPort.size(), 255u - 11u);
  EXPECT_TRUE(config.AccelBtDisable);
}

TEST_F(ConfigTest, PropertyKeysSetProperties) {
  // Cleared first, so the value seen below can only come from the load.
  SetProperty("persist.bluetooth.opus.enabled", "");
  Load("BtOpusEnabled = true\nLdacDefaultQualityMode = 2\n");
  EXPECT_EQ(GetProperty("persist.bluetooth.opus.enabled", ""), "true");
  EXPECT_EQ(GetProperty("persist.bluetooth.a2dp_ldac.default_quality_mode", ""), "2");
  EXPECT_TRUE(capture_.Contains("StoreConfigValue: set persist.bluetooth.opus.enabled: true"));
}

TEST_F(ConfigTest, BqrEventMaskOnlyOnDebugBuilds) {
  SetProperty("persist.bluetooth.bqr.event_mask", "false");
  Load("BqrEventMaskValueUpdate = 3\n");
  EXPECT_EQ(GetProperty("persist.bluetooth.bqr.event_mask", ""), "false");
  SetProperty("ro.build.type", "userdebug");
  // A new Config reads the build type again, so the same file now replaces the property, which
  // still holds false from above.
  Load("BqrEventMaskValueUpdate = 3\n");
  EXPECT_EQ(GetProperty("persist.bluetooth.bqr.event_mask", ""), "3");
  EXPECT_TRUE(capture_.Contains("StoreConfigValue: bqr.event_mask: false is not default value!"));
  EXPECT_TRUE(capture_.Contains("StoreConfigValue: set to default bqr.event_mask: 3"));
}

TEST_F(ConfigTest, RxWakelockTimeGoesToTheKernel) {
  platform::sim::SimKernelNodes nodes;
  Load("KernelRxWakelockTimeInMilliseconds = 250\n");
  std::string written;
  ASSERT_TRUE(platform::ReadPathToString("/proc/bluetooth/sleep/wakelock_ctrl", &written));
  EXPECT_EQ(written, "250\n");
}

TEST_F(ConfigTest, UartFallbackNarrowsThePriority) {
  Config config = Load("UserialTypePriority = 2-1\nUserialTypeFallback = 1\n");
  EXPECT_EQ(config.GetUserialTypePriority(), (std::vector<int32_t>{2, 1}));
  SetProperty("bluetooth.uart.fallback", "true");
  // The property is looked up on each call, not fixed at load: the same object now answers with
  // the fallback type alone.
  EXPECT_EQ(config.GetUserialTypePriority(), std::vector<int32_t>{1});
  config.UserialTypeFallback = 5;  // outside 0 to 2: the list stands
  EXPECT_EQ(config.GetUserialTypePriority(), (std::vector<int32_t>{2, 1}));
}

TEST_F(ConfigTest, SplitEndsAnItemAtEverySeparator) {
  char text[] = "a--b-";
  // A trailing separator closes b without adding an empty item, while two in a row give one
  // between them.
  EXPECT_EQ(Config::Split(text), (std::vector<std::string>{"a", "", "b"}));
}

}  // namespace
}  // namespace android::hardware::bluetooth::conf

namespace android::hardware::bluetooth::conf {
namespace {

TEST(HostConfigTest, SamplesOfTheHostRootParse) {
  platform::testing::LogCapture capture;
  const std::string previous = platform::PathRoot();
  platform::SetPathRoot(HOST_ROOT_DIR);
  Config config;
  config.LoadConfig(Config::kConfigPath);
  // Copied here because the second load replaces the whole list with the overlay's.
  const std::vector<int32_t> base_priority = config.UserialTypePriority;
  config.LoadConfig(Config::kOverlayPath);
  // The path root is global, so it goes back before the checks and later tests do not read the
  // host tree.
  platform::SetPathRoot(previous);
  EXPECT_FALSE(capture.Contains("missing value"));
  EXPECT_FALSE(capture.Contains("not found"));
  EXPECT_EQ(base_priority, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(config.UserialTypePriority, std::vector<int32_t>{1});  // the overlay's
  EXPECT_EQ(config.UartPort, "/dev/ttySAC16");
  EXPECT_EQ(config.BtOffloadCap, std::vector<std::string>{"UKT"});
  EXPECT_EQ(config.HwStageDoesNotCtrlPowerPinFromUkt,
            (std::vector<std::string>{"EVT1.0", "EVT1.1"}));
  EXPECT_TRUE(config.SkipUnimplementedPacket);
  EXPECT_TRUE(config.BqrEnergyReportLogging);
  EXPECT_TRUE(config.SarBackOffHighResolution);
  EXPECT_EQ(config.KernelRxWakelockTimeInMilliseconds, 500u);
}

}  // namespace
}  // namespace android::hardware::bluetooth::conf
