/*
 * Asks the registered channel sounding service for its vendor data while the product name property
 * holds talrik, then counts the calibration commands that the simulated controller received
 * meanwhile. The count is the difference between two readings of the controller's opcode history,
 * so earlier traffic does not disturb it. The outcome goes out through print alone; a missing
 * service is reported the same way and ends the run early.
 */
#include "host/bluetooth/legacy_scenario.h"

#include <aidl/android/hardware/bluetooth/ranging/IBluetoothChannelSounding.h>
#include <android-base/properties.h>
#include <android-base/stringprintf.h>
#include <android/binder_manager.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace host {
namespace {

namespace ranging = ::aidl::android::hardware::bluetooth::ranging;

constexpr char kInstance[] = "android.hardware.bluetooth.ranging.IBluetoothChannelSounding/default";
constexpr uint16_t kCalibrationOpcode = 0xFD64;

size_t CalibrationCommands(platform::sim::SimBtController& controller) {
  const auto opcodes = controller.ReceivedOpcodes();
  return static_cast<size_t>(std::count(opcodes.begin(), opcodes.end(), kCalibrationOpcode));
}

}  // namespace

void RunLegacyChannelSoundingScenario(platform::sim::SimBtController& controller,
                                      const std::function<void(const std::string&)>& print) {
  auto service = ranging::IBluetoothChannelSounding::fromBinder(
      ndk::SpAIBinder(AServiceManager_checkService(kInstance)));
  if (service == nullptr) {
    print(std::string("legacy channel sounding: ") + kInstance + " is not registered");
    return;
  }
  android::base::SetProperty("ro.product.name", "talrik");
  // The history may already hold such commands: with 12 before the call and 24 after it, sent
  // becomes 12.
  const size_t before = CalibrationCommands(controller);
  ranging::VendorSpecificDataList out;
  const bool ok = service->getVendorSpecificData(&out).isOk();
  // The flow control writes one command at a time, each after the last one's completion.
  size_t sent = 0;
  // Waits about 2 s at most, 200 rounds of 10 ms, and leaves early at 12 commands.
  for (int i = 0; i < 200 && sent < 12; ++i) {
    sent = CalibrationCommands(controller) - before;
    if (sent < 12) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  android::base::SetProperty("ro.product.name", "");
  print(android::base::StringPrintf(
      "legacy channel sounding: %s found; getVendorSpecificData %s, %zu calibration commands "
      "(0xFD64) of table talrik reached the controller",
      kInstance, ok ? "ok" : "failed", sent));
}

}  // namespace host
