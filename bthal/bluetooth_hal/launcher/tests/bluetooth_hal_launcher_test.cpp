/*
 * Checks the launcher's choice of stack, its transport rules and the services it publishes, using
 * fake properties, a fake coex device and an in-process service manager. Tests build their own
 * BluetoothHalLauncher and not the shared one, because the constructor reads the properties just
 * once. Start() can run inside a test because the thread pool is stopped beforehand. What it did
 * is then read from the captured log, the service list and the transport registry, which keeps its
 * factories from one test to the next.
 */
#include "bthal/bluetooth_hal/launcher/bluetooth_hal_launcher.h"

#include <android/binder_interface_utils.h>
#include <gtest/gtest.h>

#include <atomic>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/util/testing/fake_android_base_wrapper.h"
#include "bthal/bluetooth_hal/coex/testing/fake_wbrc_device.h"
#include "bthal/bluetooth_hal/launcher/is_ivk_chip.h"
#include "platform/binder/binder_testing.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace bluetooth_hal {
namespace {

using transport::TransportType;

constexpr char kForceEnabled[] = "persist.vendor.bluetooth.bluetooth_hal.force_enabled";
constexpr char kHciInstance[] = "android.hardware.bluetooth.IBluetoothHci/default";
constexpr char kChannelSoundingInstance[] =
    "android.hardware.bluetooth.ranging.IBluetoothChannelSounding/default";
constexpr char kFinderInstance[] = "android.hardware.bluetooth.finder.IBluetoothFinder/default";

// Does nothing but succeed; just the type it reports matters, since the tests ask only whether a
// factory exists.
class FakeTransport : public transport::TransportInterface {
 public:
  explicit FakeTransport(int type) : type_(type) {}
  bool Initialize(transport::TransportInterfaceCallback*) override { return true; }
  void Cleanup() override {}
  bool IsTransportActive() const override { return false; }
  bool Send(const hci::HalPacket&) override { return true; }
  TransportType GetInstanceTransportType() const override {
    return static_cast<TransportType>(type_);
  }

 private:
  int type_;
};

// A vendor service object standing in for an extension front end.
class IDummy : public ndk::ICInterface {
 public:
  static inline const char* descriptor = "vendor.zorbel.bluetooth_ext.IDummy";
};
// A real binder object with no methods, enough for the service manager to accept.
class Dummy : public ndk::BnCInterface<IDummy> {};

ndk::SpAIBinder MakeDummy() { return ndk::SharedRefBase::make<Dummy>()->asBinder(); }

// True when a factory for `type` is registered (and makes that transport).
bool TransportRegistered(int type) {
  // The registry is probed by switching to the type, which runs its factory. The cleanup below
  // drops that transport again, so one probe does not affect the next.
  const bool made =
      transport::TransportInterface::UpdateTransportType(static_cast<TransportType>(type));
  transport::TransportInterface::CleanupTransport();
  return made;
}

class BluetoothHalLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wbrc_.ok());
    // The stages must be loaded before a launcher is built, because its constructor reads them.
    ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
        R"({"unsupported_hw_stages": ["PROTO1.0", "PROTO1.1"]})"));
    // Services left by an earlier test would otherwise show up in the exact lists compared below.
    platform::binder::ResetServiceManager();
    // Start() ends by joining the pool: a stopped pool returns at once.
    platform::binder::StopThreadPool();
  }
  void TearDown() override { platform::binder::ResetServiceManager(); }

  VendorPlugins AllPlugins() {
    VendorPlugins plugins;
    plugins.coprocessor_transport = [] { return std::make_unique<FakeTransport>(100); };
    plugins.uart_transport = [] { return std::make_unique<FakeTransport>(101); };
    // The function is set but makes nothing: the launcher tests only whether it is set before
    // passing it on.
    plugins.chip_provisioner = [] { return nullptr; };
    plugins.extension = MakeDummy;
    plugins.sar = MakeDummy;
    plugins.ccc = MakeDummy;
    plugins.channel_avoidance = MakeDummy;
    plugins.start_debug_client = [this] { ++debug_client_starts_; };
    return plugins;
  }

  platform::testing::TempRoot root_;
  extensions::brcm_coex::testing::FakeWbrcDevice wbrc_;
  // Must be in place before a test builds a launcher, which reads its properties through the
  // wrapper.
  util::testing::FakeAndroidBaseWrapper properties_;
  platform::testing::LogCapture capture_;
  std::atomic<int> debug_client_starts_{0};
};

TEST_F(BluetoothHalLauncherTest, ChoosesTheFrameworkFromPropertyAndHardwareStage) {
  const struct {
    const char* force_enabled;
    const char* revision;
    bool framework;
    bool unsupported_logged;
  } kCases[] = {
      {nullptr, "EVT1.0", false, false},  // default: legacy
      {"false", "EVT1.0", false, false}, {"true", "EVT1.0", true, false},
      {"true", "PROTO1.1", false, true},  // listed stage
      {"true", "PROTO1", true, false},    // a prefix is no match
      {"true", "", true, false},         {"false", "PROTO1.0", false, true},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(std::string(row.force_enabled ? row.force_enabled : "unset") + " " + row.revision);
    // A fresh set for each row keeps the "unset" row free of the fixture's and earlier rows'
    // values.
    util::testing::FakeAndroidBaseWrapper properties;
    if (row.force_enabled) properties.Preset(kForceEnabled, row.force_enabled);
    properties.Preset("ro.boot.hardware.revision", row.revision);
    // Drops the lines of earlier rows, so a logged stage counts only for the row that caused it.
    capture_.Clear();
    // GetLauncher() would keep the decision of its first call for all rows.
    BluetoothHalLauncher launcher;
    EXPECT_EQ(launcher.IsHalFrameworkEnabled(), row.framework);
    // The message depends on the stage alone: the last row expects it although the property is
    // already "false".
    EXPECT_EQ(capture_.Contains(std::string("BluetoothHalLauncher: Unsupported hardware stage was "
                                            "found: ") +
                                    row.revision + " !",
                                android::base::INFO, "bluetooth_hal_launcher"),
              row.unsupported_logged);
  }
}

TEST_F(BluetoothHalLauncherTest, IvkChipIsTheHwidPrefix) {
  // The rows cover the bare prefix, a longer id, an id one digit short, an empty one, another
  // number, and the prefix found later in the string.
  const struct {
    const char* hwid;
    bool ivk;
  } kCases[] = {
      {"0x0007", true}, {"0x0007a1", true},  {"0x000", false},
      {"", false},      {"0x0008a1", false}, {"x0x0007", false},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.hwid);
    properties_.Preset("ro.boot.cdt_hwid", row.hwid);
    EXPECT_EQ(transport::IsIvkChip(), row.ivk);
  }
}

TEST_F(BluetoothHalLauncherTest, CoprocessorTransportDependsOnChipAndBootMode) {
  const struct {
    const char* hwid;
    const char* bt_mode;
    bool coprocessor;
  } kCases[] = {
      {"0x0007ab", "ukt", true}, {"0x0007ab", "", false}, {"0x0007ab", "ukt2", false},
      {"0x000", "", true},       {"0x0003ab", "", true},
  };
  // The registry keeps factories for the process: each row's factory says
  // which row registered it.
  static std::atomic<int> made_by{-1};
  // A skipped registration leaves an older factory in place. Row 1 registers none, so the probe
  // runs the factory of row 0 and made_by becomes 0, not 1, which counts as "not registered by
  // this row".
  for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) {
    const auto& row = kCases[i];
    SCOPED_TRACE(std::string(row.hwid) + " " + row.bt_mode);
    util::testing::FakeAndroidBaseWrapper properties;
    properties.Preset("ro.boot.cdt_hwid", row.hwid);
    properties.Preset("ro.boot.bt_mode", row.bt_mode);
    VendorPlugins plugins = AllPlugins();
    plugins.coprocessor_transport = [i] {
      made_by = i;
      return std::make_unique<FakeTransport>(100);
    };
    BluetoothHalLauncher().Start(plugins);
    // Cleared because Start() may itself have run a factory; only the probe on the next line
    // should count.
    made_by = -1;
    // The return value is of no use here, as a factory from an earlier row also makes it true.
    TransportRegistered(100);
    EXPECT_EQ(made_by.load() == i, row.coprocessor);
    // The UART transport depends on neither the chip nor the boot mode, so every row expects it.
    EXPECT_TRUE(TransportRegistered(101));
    platform::binder::ResetServiceManager();
    // Needed again for each row, or the next Start() could block in the thread pool.
    platform::binder::StopThreadPool();
  }
}

TEST_F(BluetoothHalLauncherTest, StartPlugsInVendorPiecesAndServesIBluetoothHci) {
  BluetoothHalLauncher().Start(AllPlugins());
  EXPECT_TRUE(capture_.Contains("Starting Tamsor Phone Bluetooth with common HAL!",
                                android::base::INFO, "bluetooth_hal_launcher"));
  // Attempt 0 means the fake coex device opened at the first try.
  EXPECT_TRUE(capture_.Contains("OpenWithRetry: Open the coex device successfully. (attempt:0"));
  EXPECT_EQ(debug_client_starts_.load(), 1);
  // The list follows the order of registration: the four extensions come first because Start()
  // publishes them before it hands over to the framework.
  EXPECT_EQ(platform::binder::RegisteredServices(),
            (std::vector<std::string>{"vendor.zorbel.bluetooth_ext.IBluetoothExt/default",
                                      "vendor.zorbel.bluetooth_ext.IBluetoothSar/default",
                                      "vendor.zorbel.bluetooth_ext.IBluetoothCcc/default",
                                      "vendor.zorbel.bluetooth_ext.IBTChannelAvoidance/default",
                                      kChannelSoundingInstance, kFinderInstance, kHciInstance}));
  EXPECT_TRUE(capture_.Contains("HciProxyAidl: Starting BluetoothHci with aidl proxy."));
  EXPECT_FALSE(
      capture_.Contains("Could not register", android::base::ERROR, "bluetooth_hal_launcher"));
}

TEST_F(BluetoothHalLauncherTest, FailedExtensionRegistrationsAreLoggedAndStartGoesOn) {
  VendorPlugins plugins = AllPlugins();
  // Tests the null binder path: Create() returns no object, so the service manager is never asked.
  plugins.sar = nullptr;  // not in this build
  // Tests the other path: the object exists, but the service manager refuses it.
  platform::binder::FailAddService("vendor.zorbel.bluetooth_ext.IBluetoothCcc/default");
  BluetoothHalLauncher().Start(plugins);
  EXPECT_TRUE(capture_.Contains("Could not register BluetoothSar as a service!",
                                android::base::ERROR, "bluetooth_hal_launcher"));
  EXPECT_TRUE(capture_.Contains("Could not register BluetoothCcc as a service!",
                                android::base::ERROR, "bluetooth_hal_launcher"));
  // Just the two affected services are absent; the extension registered after them and the
  // framework's own services are still there.
  EXPECT_EQ(platform::binder::RegisteredServices(),
            (std::vector<std::string>{"vendor.zorbel.bluetooth_ext.IBluetoothExt/default",
                                      "vendor.zorbel.bluetooth_ext.IBTChannelAvoidance/default",
                                      kChannelSoundingInstance, kFinderInstance, kHciInstance}));
}

TEST_F(BluetoothHalLauncherTest, LeAudioOffloadTakesTheProxyPath) {
  // Set on the fixture's properties before Start(), which reads the value only at its end.
  properties_.Preset("persist.bluetooth.leaudio_sw_offload", "true");
  BluetoothHalLauncher().Start(AllPlugins());
  // The ffi line must appear and the aidl line must not, which shows that exactly one of the two
  // start paths ran.
  EXPECT_TRUE(capture_.Contains("HciProxyFfi: Starting BluetoothHci with ffi proxy."));
  EXPECT_FALSE(capture_.Contains("HciProxyAidl: Starting BluetoothHci with aidl proxy."));
  // The proxy service, not the framework, serves IBluetoothHci.
  EXPECT_EQ(platform::binder::RegisteredServices().back(), kHciInstance);
}

}  // namespace
}  // namespace bluetooth_hal
