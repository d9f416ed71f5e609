/*
 * Runs the service start-up against a fake service manager and checks which stack it brings up.
 * The fixture tests call it on their own thread and compare log lines and registered names for the
 * legacy and the framework choice. The last test runs it on a second thread and acts as the
 * Bluetooth stack, holding two sessions through the served HCI against a simulated controller for
 * each of three set-ups. Properties must be preset before the launcher is used, and the registry
 * is process-wide, so it is reset around each run.
 */
#include "bthal/main/bluetooth_hal_service.h"

#include <aidl/android/hardware/bluetooth/BnBluetoothHciCallbacks.h>
#include <aidl/android/hardware/bluetooth/IBluetoothHci.h>
#include <android/binder_manager.h>
#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <thread>

#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci_proxy/testing/hci_test_environment.h"
#include "bluetooth_hal/util/testing/fake_android_base_wrapper.h"
#include "bthal/bluetooth_hal/coex/testing/fake_wbrc_device.h"
#include "bthal/legacy/hci/btbcm_protocol.h"
#include "bthal/legacy/hci/coex_device.h"
#include "bthal/legacy/hci/shim.h"
#include "platform/sim/bt_controller/hci_builders.h"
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
    // Names left over from an earlier test would spoil the exact comparison of registered
    // services.
    platform::binder::ResetServiceManager();
    // The service blocks in the pool's join while the pool runs. With the pool stopped here, the
    // tests can call it on their own thread and get it back.
    platform::binder::StopThreadPool();
  }
  void TearDown() override { platform::binder::ResetServiceManager(); }

  platform::testing::TempRoot root_;
  extensions::brcm_coex::testing::FakeWbrcDevice wbrc_;
  util::testing::FakeAndroidBaseWrapper properties_;
  platform::testing::LogCapture capture_;
};

TEST_F(BluetoothHalServiceTest, LegacyOffloadChoiceServesTheExtensionsAndJoinsThePool) {
  // Selects the branch that serves the HCI through the proxy, not the direct registration.
  properties_.Preset("persist.bluetooth.leaudio_sw_offload", "true");
  // No bring-up at start: this test has no controller.
  android::base::SetProperty("persist.bluetooth.disable.accelerate.bt.on", "true");
  BluetoothHalLauncher launcher;  // force_enabled unset: legacy
  EXPECT_EQ(RunBluetoothHalService(launcher), 0);
  EXPECT_EQ(platform::binder::ThreadPoolMaxThreadCount(), 1u);
  // The legacy HCI behind the platform's HCI proxy service.
  EXPECT_TRUE(capture_.Contains("BluetoothHciFfi", android::base::INFO, "bthal.aidl.velkhost"));
  // This property was set outside properties_, so it is put back by hand for the tests that
  // follow.
  android::base::SetProperty("persist.bluetooth.disable.accelerate.bt.on", "");
  // Never the framework beside the legacy stack.
  EXPECT_FALSE(capture_.Contains("Starting Tamsor Phone Bluetooth with common HAL!"));
  // The whole list is compared, so order counts too: the nine extensions as the table lists them,
  // then the HCI. A failed or doubled registration would also show.
  EXPECT_EQ(platform::binder::RegisteredServices(),
            (std::vector<std::string>{"vendor.zorbel.bluetooth_ext.IBluetoothCcc/default",
                                      "vendor.zorbel.bluetooth_ext.IBluetoothCco/default",
                                      "android.hardware.bluetooth.ranging.IBluetoothChannelSounding/default",
                                      "vendor.zorbel.bluetooth_ext.IBluetoothExt/default",
                                      "vendor.zorbel.bluetooth_ext.IBluetoothEwp/default",
                                      "vendor.zorbel.bluetooth_ext.IBluetoothFinder/default",
                                      "android.hardware.bluetooth.finder.IBluetoothFinder/default",
                                      "vendor.zorbel.bluetooth_ext.IBluetoothSar/default",
                                      "vendor.zorbel.bluetooth_ext.IBTChannelAvoidance/default",
                                      "android.hardware.bluetooth.IBluetoothHci/default"}));
}

TEST_F(BluetoothHalServiceTest, FrameworkChoiceStartsTheFramework) {
  properties_.Preset("persist.vendor.bluetooth.bluetooth_hal.force_enabled", "true");
  BluetoothHalLauncher launcher;
  EXPECT_EQ(RunBluetoothHalService(launcher), 0);
  EXPECT_TRUE(capture_.Contains("Starting Tamsor Phone Bluetooth with common HAL!"));
  const auto services = platform::binder::RegisteredServices();
  // Must stop the test here, as back() on an empty vector is undefined.
  ASSERT_FALSE(services.empty());
  EXPECT_EQ(services.back(), "android.hardware.bluetooth.IBluetoothHci/default");
  EXPECT_FALSE(capture_.Contains("Could not register BluetoothCco as a service!"));
}

// The stack: the first status and every event.
class Stack : public ::aidl::android::hardware::bluetooth::BnBluetoothHciCallbacks {
 public:
  using Status = ::aidl::android::hardware::bluetooth::Status;
  ndk::ScopedAStatus initializationComplete(Status status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Callbacks can arrive on another thread while the test polls, hence the lock. Statuses are
    // kept as a list so that a repeated completion is noticed.
    statuses_.push_back(status);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus hciEventReceived(const std::vector<uint8_t>& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    return ndk::ScopedAStatus::ok();
  }
  // ACL, SCO and ISO data are accepted and dropped, since the sessions here exchange only commands
  // and events.
  ndk::ScopedAStatus aclDataReceived(const std::vector<uint8_t>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus scoDataReceived(const std::vector<uint8_t>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus isoDataReceived(const std::vector<uint8_t>&) override {
    return ndk::ScopedAStatus::ok();
  }
  std::vector<Status> Statuses() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returned as a copy, so the caller can examine it without the lock.
    return statuses_;
  }
  std::vector<std::vector<uint8_t>> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<Status> statuses_;
  std::vector<std::vector<uint8_t>> events_;
};

// Either stack serves IBluetoothHci/default: the legacy one by default, the
// framework when forced.
TEST(BluetoothHalServiceStartUpTest, StackSessionsRunThroughTheServedHci) {
  // The trailing underscore keeps this enum apart from the Stack callback class, which is used
  // inside the loop.
  enum class Stack_ { kLegacy, kLegacyOffload, kFramework };
  for (Stack_ choice : {Stack_::kLegacy, Stack_::kLegacyOffload, Stack_::kFramework}) {
    const bool framework = choice == Stack_::kFramework;
    SCOPED_TRACE(static_cast<int>(choice));
    // Built anew for each choice, so no controller traffic or files carry over from the previous
    // one.
    hci::testing::HciTestEnvironment env;
    ASSERT_TRUE(env.controller.ok());
    // The legacy bring-up's patch file and provisioned address.
    const auto launch = platform::sim::PatchRecord(platform::sim::opcode::kLaunchRam,
                                                   {0xFF, 0xFF, 0xFF, 0xFF});
    // The file holds a single launch record. It is written before the service thread starts, as
    // the legacy bring-up may read it at once.
    env.root.WriteFile("/vendor/firmware/brcm/BCM.hcd", std::string(launch.begin(), launch.end()));
    env.root.WriteFile("/proc/device-tree/chosen/config/bt_addr", "11:22:33:44:55:66\n");
    env.root.MakeDir("/data/vendor/bluetooth");
    extensions::brcm_coex::testing::FakeWbrcDevice wbrc;
    util::testing::FakeAndroidBaseWrapper properties;
    if (framework) properties.Preset("persist.vendor.bluetooth.bluetooth_hal.force_enabled", "true");
    // The legacy HCI served through the platform's HCI proxy service.
    if (choice == Stack_::kLegacyOffload) {
      properties.Preset("persist.bluetooth.leaudio_sw_offload", "true");
    }
    platform::binder::ResetServiceManager();
    // Registration happens on the service thread, so the lookup below has to wait; the limit turns
    // a service that never appears into a failure and not a hang.
    platform::binder::SetWaitForServiceTimeoutMs(5000);

    BluetoothHalLauncher launcher;
    // The call blocks until the pool stops, so it gets its own thread. It uses launcher by
    // reference and is joined before launcher leaves scope.
    std::thread service([&] { EXPECT_EQ(RunBluetoothHalService(launcher), 0); });
    auto hal = ::aidl::android::hardware::bluetooth::IBluetoothHci::fromBinder(ndk::SpAIBinder(
        AServiceManager_waitForService("android.hardware.bluetooth.IBluetoothHci/default")));
    ASSERT_NE(hal, nullptr);
    // The second round shows that close() leaves the served object ready for another initialize.
    for (int session = 0; session < 2; ++session) {
      SCOPED_TRACE(session);
      // A new callback object per session starts with empty lists, so the counts below belong to
      // this session alone.
      auto stack = ndk::SharedRefBase::make<Stack>();
      ASSERT_TRUE(hal->initialize(stack).isOk());
      ASSERT_TRUE(hci::testing::Eventually([&] { return !stack->Statuses().empty(); }));
      // Exactly one SUCCESS: a second completion, or an earlier failure, would break the
      // comparison.
      EXPECT_EQ(stack->Statuses(), std::vector<Stack::Status>{Stack::Status::SUCCESS});
      // HCI Reset: opcode 0x0C03 in little-endian order, then a parameter length of 0.
      hal->sendHciCommand({0x03, 0x0c, 0x00});
      // Waits for exactly one event, so events from the bring-up that leaked to the stack would
      // fail the test.
      ASSERT_TRUE(hci::testing::Eventually([&] { return stack->Events().size() == 1; }));
      // Command Complete for that reset: length 4, one credit, the opcode bytes again, status 0.
      EXPECT_EQ(stack->Events()[0], (std::vector<uint8_t>{0x0e, 0x04, 0x01, 0x03, 0x0c, 0x00}));
      // The controller sees the same command with the H4 command indicator 01 in front, which the
      // binder call does not carry.
      EXPECT_EQ(env.controller.Received().back(), (std::vector<uint8_t>{0x01, 0x03, 0x0c, 0x00}));
      hal->close();
      if (framework) {
        // Closing a framework session shuts the router down; the legacy stack is left out because
        // it behaves differently here.
        EXPECT_EQ(hci::HciRouter::GetRouter().GetHalState(), HalState::kShutdown);
      }
    }
    // The client's reference goes first, so it does not keep the served object alive through the
    // shutdown.
    hal.reset();
    // The service thread returns only once the pool stops; joining it first would wait forever.
    platform::binder::StopThreadPool();
    service.join();
    platform::binder::ResetServiceManager();
    // These legacy objects are process-wide and outlive the loop's environment, so they are shut
    // down by hand before the next choice builds its own controller.
    if (!framework) {
      // The legacy controller stays up between stack sessions.
      android::hardware::bluetooth::BtBcmProtocol::Get().Shutdown();
      android::hardware::bluetooth::hci::shim::Deinitialize();
      android::hardware::bluetooth::coex_device::CoexDevice::Get().DeviceClose();
    }
  }
}

}  // namespace
}  // namespace bluetooth_hal
