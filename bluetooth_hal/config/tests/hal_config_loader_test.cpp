/*
 * Checks the loader of the HAL's JSON configuration: its defaults, how later loads overlay earlier
 * ones, what it rejects, and how it works with system properties. Tests preset fake properties or
 * write files under a temporary root, load from a string or from the default path, then read the
 * getters, the log or the list of property writes. Properties act in both directions: the fallback
 * switch and the build type change what the loader does, while the event mask and the LDAC quality
 * mode are pushed out to properties during a load.
 */
#include "bluetooth_hal/config/hal_config_loader.h"

#include <android-base/file.h>
#include <gtest/gtest.h>

#include "bluetooth_hal/util/testing/fake_android_base_wrapper.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace bluetooth_hal::config {
namespace {

using transport::TransportType;
using Types = std::vector<TransportType>;
using Strings = std::vector<std::string>;

// The JSON lists use these numbers, so [101, 1] reads back as this type followed by kUartH4.
constexpr TransportType kVendorUart = static_cast<TransportType>(101);
constexpr TransportType kCoprocessor = static_cast<TransportType>(100);

// Holds the surroundings but no loader, so a test can preset properties and write files first and
// then build as many loaders as it needs.
class HalConfigLoaderTest : public ::testing::Test {
 protected:
  util::testing::FakeAndroidBaseWrapper properties_;
  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
};

// Shared by the tests for a missing file and for an empty object, since both must end with the
// same values. A changed default has to be changed here and in the dump test.
void ExpectDefaults(HalConfigLoader& loader) {
  EXPECT_FALSE(loader.IsFastDownloadEnabled());
  EXPECT_FALSE(loader.IsSarBackoffHighResolutionEnabled());
  EXPECT_EQ(loader.GetBtRegOnDelayMs(), 100);
  EXPECT_EQ(loader.GetBtUartDevicePort(), "/dev/ttySAC16");
  // The firmware loader's test without a transport relies on this default list of [1] too.
  EXPECT_EQ(loader.GetTransportTypePriority(), Types{TransportType::kUartH4});
  EXPECT_FALSE(loader.IsAcceleratedBtOnSupported());
  EXPECT_FALSE(loader.IsThreadDispatcherEnabled());
  EXPECT_FALSE(loader.IsBtPowerControlledByLpp());
  EXPECT_TRUE(loader.GetHwStagesWithoutLppControlBtPowerPin().empty());
  EXPECT_TRUE(loader.GetUnsupportedHwStages().empty());
  EXPECT_EQ(loader.GetVendorTransportCrashIntervalSec(), 225);
  EXPECT_FALSE(loader.IsHpUartSkipSuspendSupported());
  EXPECT_FALSE(loader.IsEnergyControllerLoggingSupported());
  EXPECT_FALSE(loader.IsBtHalRestartRecoverySupported());
  EXPECT_FALSE(loader.IsBleNonConnectionSarEnabled());
  EXPECT_EQ(loader.GetKernelRxWakelockTimeMilliseconds(), 0);
  EXPECT_FALSE(loader.IsLowPowerModeSupported());
  EXPECT_EQ(loader.GetLpmEnableProcNode(), "/proc/bluetooth/sleep/lpm");
  EXPECT_EQ(loader.GetLpmWakingProcNode(), "/proc/bluetooth/sleep/btwrite");
  EXPECT_EQ(loader.GetLpmWakelockCtrlProcNode(), "/proc/bluetooth/sleep/wakelock_ctrl");
  EXPECT_EQ(loader.GetRfkillFolderPrefix(), "/sys/class/rfkill/rfkill");
  EXPECT_EQ(loader.GetRfkillTypeBluetooth(), "bluetooth");
  EXPECT_FALSE(loader.IsEnhancedPacketValidationSupported());
}

TEST_F(HalConfigLoaderTest, MissingFileKeepsEveryDefault) {
  HalConfigLoaderImpl loader;
  EXPECT_FALSE(loader.LoadConfig());
  EXPECT_TRUE(capture_.Contains(
      "LoadConfigFromFile: Failed to open json file /vendor/etc/bluetooth/hal_config.json",
      android::base::ERROR, "bluetooth_hal.hal_config"));
  ExpectDefaults(loader);
  // The baud rate takes a transport type as its argument, so it is checked apart from
  // ExpectDefaults.
  for (TransportType type : {TransportType::kUartH4, kCoprocessor, kVendorUart}) {
    EXPECT_EQ(loader.GetUartBaudRate(type), 4000000);
  }
}

TEST_F(HalConfigLoaderTest, EmptyObjectLoadsAndWritesNoProperty) {
  HalConfigLoaderImpl loader;
  // An object without members is valid and returns true, unlike a missing file, though both leave
  // the defaults.
  EXPECT_TRUE(loader.LoadConfigFromString("{}"));
  ExpectDefaults(loader);
  // The settings that are passed on to properties are absent here, and absence must not write an
  // empty value over a property.
  EXPECT_TRUE(properties_.Writes().empty());
}

TEST_F(HalConfigLoaderTest, FullFileSetsEveryValue) {
  // Proto field names and their JSON (lowerCamelCase) names are both accepted.
  root_.WriteFile(kHalConfigPath, R"json({
    "fast_download_enabled": true,
    "sarBackoffHighResolutionEnabled": true,
    "reg_on_delay_ms": 250,
    "uart_device_port": "/dev/ttySAC18",
    "transport_type_priority": [101, 1],
    "accelerated_bt_on_enabled": true,
    "thread_dispatcher_enabled": true,
    "bt_power_controlled_by_lpp": true,
    "hw_stages_without_lpp_control_bt_power_pin": ["EVT1.0", "EVT1.1"],
    "unsupportedHwStages": ["PROTO1.0"],
    "vendor_transport_crash_interval_sec": 60,
    "hp_uart_skip_suspend_enabled": true,
    "energy_controller_logging_enabled": true,
    "self_restart_recovery_enabled": true,
    "ble_non_connection_sar_enabled": true,
    "kernel_rx_wakelock_time_ms": 200,
    "low_power_mode_enabled": true,
    "transport_fallback_type": 1,
    "lpm_enable_proc_node": "/proc/bt/lpm",
    "lpm_waking_proc_node": "/proc/bt/btwrite",
    "lpm_wakelock_ctrl_proc_node": "/proc/bt/wakelock_ctrl",
    "rfkill_folder_prefix": "/sys/class/rfkill/rfk",
    "rfkill_type_bluetooth": "bt",
    "enhanced_packet_validation_supported": true
  })json");
  HalConfigLoaderImpl loader;
  ASSERT_TRUE(loader.LoadConfig());
  // Each value read back below differs from its default, so a field that was not picked up fails
  // its check.
  EXPECT_TRUE(loader.IsFastDownloadEnabled());
  EXPECT_TRUE(loader.IsSarBackoffHighResolutionEnabled());
  EXPECT_EQ(loader.GetBtRegOnDelayMs(), 250);
  EXPECT_EQ(loader.GetBtUartDevicePort(), "/dev/ttySAC18");
  // The order of the list must survive loading. The fallback type of 1 in the file has no effect,
  // as the fallback property is not set.
  EXPECT_EQ(loader.GetTransportTypePriority(), (Types{kVendorUart, TransportType::kUartH4}));
  EXPECT_TRUE(loader.IsAcceleratedBtOnSupported());
  EXPECT_TRUE(loader.IsThreadDispatcherEnabled());
  EXPECT_TRUE(loader.IsBtPowerControlledByLpp());
  EXPECT_EQ(loader.GetHwStagesWithoutLppControlBtPowerPin(), (Strings{"EVT1.0", "EVT1.1"}));
  EXPECT_EQ(loader.GetUnsupportedHwStages(), Strings{"PROTO1.0"});
  EXPECT_EQ(loader.GetVendorTransportCrashIntervalSec(), 60);
  EXPECT_TRUE(loader.IsHpUartSkipSuspendSupported());
  EXPECT_TRUE(loader.IsEnergyControllerLoggingSupported());
  EXPECT_TRUE(loader.IsBtHalRestartRecoverySupported());
  EXPECT_TRUE(loader.IsBleNonConnectionSarEnabled());
  EXPECT_EQ(loader.GetKernelRxWakelockTimeMilliseconds(), 200);
  EXPECT_TRUE(loader.IsLowPowerModeSupported());
  EXPECT_EQ(loader.GetLpmEnableProcNode(), "/proc/bt/lpm");
  EXPECT_EQ(loader.GetLpmWakingProcNode(), "/proc/bt/btwrite");
  EXPECT_EQ(loader.GetLpmWakelockCtrlProcNode(), "/proc/bt/wakelock_ctrl");
  EXPECT_EQ(loader.GetRfkillFolderPrefix(), "/sys/class/rfkill/rfk");
  EXPECT_EQ(loader.GetRfkillTypeBluetooth(), "bt");
  EXPECT_TRUE(loader.IsEnhancedPacketValidationSupported());
  // The loaded state is dumped to the log.
  EXPECT_TRUE(capture_.Contains("GetBtUartDevicePort: \"/dev/ttySAC18\"", android::base::INFO));
}

TEST_F(HalConfigLoaderTest, LoadsOverlayAndEmptyListsKeepThePreviousOne) {
  HalConfigLoaderImpl loader;
  ASSERT_TRUE(loader.LoadConfigFromString(
      R"({"transport_type_priority": [100, 1], "reg_on_delay_ms": 5})"));
  EXPECT_EQ(loader.GetTransportTypePriority(), (Types{kCoprocessor, TransportType::kUartH4}));
  ASSERT_TRUE(loader.LoadConfigFromString(
      R"({"transport_type_priority": [], "unsupported_hw_stages": []})"));
  // An empty list does not clear what an earlier load set, so [100, 1] stays. A later load can
  // replace a list but not empty it.
  EXPECT_EQ(loader.GetTransportTypePriority(), (Types{kCoprocessor, TransportType::kUartH4}));
  EXPECT_EQ(loader.GetBtRegOnDelayMs(), 5);  // absent: not reset to the default
}

TEST_F(HalConfigLoaderTest, UnknownKeysAreIgnored) {
  HalConfigLoaderImpl loader;
  EXPECT_TRUE(loader.LoadConfigFromString(
      R"({"future_feature": {"nested": [1, 2]}, "low_power_mode_enabled": true})"));
  // The known key after the unknown one is still applied, so one unfamiliar setting does not cost
  // the file its others.
  EXPECT_TRUE(loader.IsLowPowerModeSupported());
}

TEST_F(HalConfigLoaderTest, MalformedFilesChangeNothing) {
  // Covers empty and cut-off text, wrong types, a fraction and a number too large for 32 bits
  // (99999999999 is above 2147483647), a top-level array, and bytes that are not valid UTF-8. Some
  // files put a valid value next to the bad one.
  const char* const bad_files[] = {
      "",
      "{",
      "not json",
      R"({"reg_on_delay_ms": "fast"})",
      R"({"reg_on_delay_ms": 1.5})",
      R"({"reg_on_delay_ms": 99999999999})",
      R"({"fast_download_enabled": 2, "reg_on_delay_ms": 7})",
      R"({"low_power_mode_enabled": true, "uart_device_port": ["/dev/a"]})",
      R"({"transport_type_priority": ["uart"]})",
      R"({"unsupported_hw_stages": [1, 2]})",
      R"({"uart_device_port": 5})",
      R"([1, 2, 3])",
      R"({"low_power_mode_enabled": true, "reg_on_delay_ms": 7)",
      "{\"uart_device_port\": \"/dev/tty\xff\xfe\"}",
  };
  HalConfigLoaderImpl loader;
  // 42 is neither the default of 100 nor the 7 found in two of the bad files, so both a return to
  // the defaults and a partly applied file would be noticed.
  ASSERT_TRUE(loader.LoadConfigFromString(R"({"reg_on_delay_ms": 42})"));
  for (const char* content : bad_files) {
    SCOPED_TRACE(content);
    // Each bad file gives the same message, so one left from the previous round would satisfy the
    // check for this one.
    capture_.Clear();
    EXPECT_FALSE(loader.LoadConfigFromString(content));
    EXPECT_TRUE(capture_.Contains("LoadConfigFromString: Failed to parse json file, error: ",
                                  android::base::ERROR))
        << capture_.Dump();
    EXPECT_EQ(loader.GetBtRegOnDelayMs(), 42);
    EXPECT_FALSE(loader.IsFastDownloadEnabled());
    // Two of the files set this to true ahead of their error, so values may be taken over only
    // once the whole text has parsed.
    EXPECT_FALSE(loader.IsLowPowerModeSupported());
    EXPECT_EQ(loader.GetBtUartDevicePort(), "/dev/ttySAC16");
    EXPECT_EQ(loader.GetTransportTypePriority(), Types{TransportType::kUartH4});
  }
  // The parser names the field it rejected.
  capture_.Clear();
  EXPECT_FALSE(loader.LoadConfigFromString(R"({"reg_on_delay_ms": "fast"})"));
  EXPECT_TRUE(capture_.Contains("reg_on_delay_ms")) << capture_.Dump();
}

TEST_F(HalConfigLoaderTest, FallbackTypeOutOfRangeMeansNoFallback) {
  // The fallback is switched on, so the configured list survives only because the type itself is
  // refused.
  properties_.Preset("bluetooth.transport.fallback", "true");
  for (int type : {0, 1000, 5000, -3}) {
    SCOPED_TRACE(type);
    HalConfigLoaderImpl loader;
    ASSERT_TRUE(loader.LoadConfigFromString(
        R"({"transport_type_priority": [100, 1], "transport_fallback_type": )" +
        std::to_string(type) + "}"));
    // A refused type ends up as 1000, which the dump shows: 0, 5000 and -3 all become 1000, and
    // the list is used as configured.
    EXPECT_EQ(loader.GetTransportTypePriority(), (Types{kCoprocessor, TransportType::kUartH4}));
    EXPECT_TRUE(capture_.Contains("  (Fallback Type): 1000"));
  }
}

TEST_F(HalConfigLoaderTest, FallbackReplacesThePriorityWhileEnabled) {
  HalConfigLoaderImpl loader;
  ASSERT_TRUE(loader.LoadConfigFromString(
      R"({"transport_type_priority": [100, 1], "transport_fallback_type": 101})"));
  // A fallback type alone changes nothing while the property is unset.
  EXPECT_EQ(loader.GetTransportTypePriority(), (Types{kCoprocessor, TransportType::kUartH4}));

  // The property is set after the load and the same loader reacts, so it is looked up when the
  // list is asked for, not fixed at load time.
  properties_.Preset("bluetooth.transport.fallback", "true");
  EXPECT_TRUE(loader.IsTranportFallbackEnabled());
  // The fallback type takes the place of the whole list instead of going in front of it: [100, 1]
  // becomes [101].
  EXPECT_EQ(loader.GetTransportTypePriority(), Types{kVendorUart});
  const std::string dump = loader.DumpConfigToString();
  EXPECT_NE(dump.find("GetTransportTypePriority (Effective): [101]\n"
                      "  (Configured List): [100, 1]\n"
                      "  (Fallback Type): 101\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("IsTranportFallbackEnabled (Property): 1\n"), std::string::npos);
}

TEST_F(HalConfigLoaderTest, BqrEventMaskIsPushedOnlyOnDebugBuilds) {
  {
    properties_.Preset("ro.build.type", "user");
    HalConfigLoaderImpl loader;
    ASSERT_TRUE(loader.LoadConfigFromString(R"({"bqr_event_mask": "262174"})"));
    // On a user build the load still succeeds, but the mask is not pushed to the property.
    EXPECT_TRUE(properties_.Writes().empty());
    EXPECT_FALSE(loader.IsUserDebugOrEngBuild());
  }
  {
    properties_.Preset("ro.build.type", "userdebug");
    HalConfigLoaderImpl loader;
    ASSERT_TRUE(loader.LoadConfigFromString(R"({"bqr_event_mask": "262174"})"));
    EXPECT_EQ(properties_.Writes(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"persist.bluetooth.bqr.event_mask", "262174"}}));
    EXPECT_TRUE(capture_.Contains("UpdateBqrEventMask: Set to default bqr.event_mask: 262174."));
    // Already equal: not written again.
    ASSERT_TRUE(loader.LoadConfigFromString(R"({"bqr_event_mask": "262174"})"));
    // The property already holds this value, so the second load skips the write and the count
    // stays at 1.
    EXPECT_EQ(properties_.Writes().size(), 1u);
  }
}

TEST_F(HalConfigLoaderTest, LdacQualityModeIsPushedOnEveryBuild) {
  // The build type that holds back the event mask is used here to show that this setting does not
  // depend on it.
  properties_.Preset("ro.build.type", "user");
  HalConfigLoaderImpl loader;
  ASSERT_TRUE(loader.LoadConfigFromString(R"({"ldac_quality_mode": "ABR"})"));
  EXPECT_EQ(properties_.Writes(),
            (std::vector<std::pair<std::string, std::string>>{
                {"persist.bluetooth.a2dp_ldac.default_quality_mode", "ABR"}}));
  EXPECT_TRUE(capture_.Contains(
      "UpdateLdacQualityMode: Set persist.bluetooth.a2dp_ldac.default_quality_mode: ABR."));
}

TEST_F(HalConfigLoaderTest, DumpOfTheDefaults) {
  // These two properties feed the runtime part of the dump: "full" gives IsBtSnoopLogFullModeOn 1
  // and "eng" gives IsUserDebugOrEngBuild 1. The fallback property is left unset and shows 0.
  properties_.Preset("persist.bluetooth.btsnooplogmode", "full");
  properties_.Preset("ro.build.type", "eng");
  HalConfigLoaderImpl loader;
  // The whole text is compared, so a new setting, another order or a changed format needs the same
  // change here. Flags print as 0 or 1, strings in quotes and lists in brackets.
  EXPECT_EQ(loader.DumpConfigToString(),
            "--- HalConfigLoader State ---\n"
            "IsFastDownloadEnabled: 0\n"
            "IsSarBackoffHighResolutionEnabled: 0\n"
            "GetBtRegOnDelayMs: 100\n"
            "GetBtUartDevicePort: \"/dev/ttySAC16\"\n"
            "GetTransportTypePriority (Effective): [1]\n"
            "  (Configured List): [1]\n"
            "  (Fallback Type): 1\n"
            "IsAcceleratedBtOnSupported: 0\n"
            "IsThreadDispatcherEnabled: 0\n"
            "IsBtPowerControlledByLpp: 0\n"
            "GetHwStagesWithoutLppControlBtPowerPin: []\n"
            "GetUnsupportedHwStages: []\n"
            "GetVendorTransportCrashIntervalSec: 225\n"
            "IsHpUartSkipSuspendSupported: 0\n"
            "IsEnergyControllerLoggingSupported: 0\n"
            "IsBtHalRestartRecoverySupported: 0\n"
            "IsBleNonConnectionSarEnabled: 0\n"
            "GetKernelRxWakelockTimeMilliseconds: 0\n"
            "IsLowPowerModeSupported: 0\n"
            "--- Runtime Checks ---\n"
            "IsTranportFallbackEnabled (Property): 0\n"
            "IsBtSnoopLogFullModeOn (Property): 1\n"
            "GetLpmEnableProcNode: \"/proc/bluetooth/sleep/lpm\"\n"
            "GetLpmWakingProcNode: \"/proc/bluetooth/sleep/btwrite\"\n"
            "GetLpmWakelockCtrlProcNode: \"/proc/bluetooth/sleep/wakelock_ctrl\"\n"
            "GetRfkillFolderPrefix: \"/sys/class/rfkill/rfkill\"\n"
            "GetRfkillTypeBluetooth: \"bluetooth\"\n"
            "IsEnhancedPacketValidationSupported: 0\n"
            "IsUserDebugOrEngBuild (Property): 1\n"
            "---------------------------------\n");
}

TEST_F(HalConfigLoaderTest, SampleHostConfigLoads) {
  std::string content;
  ASSERT_TRUE(android::base::ReadFileToString(HAL_SAMPLE_CONFIG, &content));
  HalConfigLoaderImpl loader;
  ASSERT_TRUE(loader.LoadConfigFromString(content));
  // These values are tied to the sample file, so an edit of its priority list or unsupported
  // stages needs the same edit here.
  EXPECT_EQ(loader.GetTransportTypePriority(), (Types{kVendorUart, TransportType::kUartH4}));
  EXPECT_EQ(loader.GetUnsupportedHwStages(), (Strings{"PROTO1.0", "PROTO1.1"}));
  EXPECT_TRUE(loader.IsLowPowerModeSupported());
}

TEST_F(HalConfigLoaderTest, ProcessLoaderReadsTheDefaultPathOnce) {
  // No load call follows, so the file must exist before the process-wide loader is fetched.
  root_.WriteFile(kHalConfigPath, R"({"uart_device_port": "/dev/ttySAC3"})");
  HalConfigLoader& loader = HalConfigLoader::GetLoader();
  // Both calls give the same object, so its state is shared across the process and outlives this
  // test and its temporary root.
  EXPECT_EQ(&loader, &HalConfigLoader::GetLoader());
  EXPECT_EQ(loader.GetBtUartDevicePort(), "/dev/ttySAC3");
}

}  // namespace
}  // namespace bluetooth_hal::config
