#include "bthal/main/bluetooth_hal_service.h"

#include <gtest/gtest.h>

#include "bluetooth_hal/util/testing/fake_android_base_wrapper.h"
#include "bthal/bluetooth_hal/coex/testing/fake_wbrc_device.h"
#include "platform/binder/binder_testing.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace bluetooth_hal {
namespace {

constexpr char kTag[] = "bluetooth-hal-service";

class BluetoothHalServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wbrc_.ok());
    platform::binder::ResetServiceManager();
    platform::binder::StopThreadPool();
  }
  void TearDown() override { platform::binder::ResetServiceManager(); }

  platform::testing::TempRoot root_;
  extensions::brcm_coex::testing::FakeWbrcDevice wbrc_;
  util::testing::FakeAndroidBaseWrapper properties_;
  platform::testing::LogCapture capture_;
};

TEST_F(BluetoothHalServiceTest, LegacyChoiceLogsEachMissingServiceAndJoinsThePool) {
  for (const char* offload : {"false", "true"}) {
    SCOPED_TRACE(offload);
    properties_.Preset("persist.bluetooth.leaudio_sw_offload", offload);
    capture_.Clear();
    BluetoothHalLauncher launcher;  // force_enabled unset: legacy
    EXPECT_EQ(RunBluetoothHalService(launcher), 0);
    EXPECT_EQ(platform::binder::ThreadPoolMaxThreadCount(), 1u);
    for (const char* service :
         {"BluetoothCcc", "BluetoothCco", "BluetoothChannelSounding", "BluetoothHciInject",
          "BluetoothEwp", "BluetoothFinder", "BluetoothFinderAOSP", "BluetoothSar",
          "BTChannelAvoidance"}) {
      EXPECT_TRUE(capture_.Contains(std::string("Could not register ") + service + " as a service!",
                                    android::base::ERROR, kTag))
          << service;
    }
    EXPECT_EQ(capture_.Contains("Could not register BluetoothHci as a service!"),
              std::string(offload) == "false");
    // Never the framework beside the legacy stack.
    EXPECT_FALSE(capture_.Contains("Starting Tamsor Phone Bluetooth with common HAL!"));
    EXPECT_TRUE(platform::binder::RegisteredServices().empty());
  }
}

TEST_F(BluetoothHalServiceTest, FrameworkChoiceStartsTheFramework) {
  properties_.Preset("persist.vendor.bluetooth.bluetooth_hal.force_enabled", "true");
  BluetoothHalLauncher launcher;
  EXPECT_EQ(RunBluetoothHalService(launcher), 0);
  EXPECT_TRUE(capture_.Contains("Starting Tamsor Phone Bluetooth with common HAL!"));
  const auto services = platform::binder::RegisteredServices();
  ASSERT_FALSE(services.empty());
  EXPECT_EQ(services.back(), "android.hardware.bluetooth.IBluetoothHci/default");
  EXPECT_FALSE(capture_.Contains("Could not register BluetoothCco as a service!"));
}

}  // namespace
}  // namespace bluetooth_hal
