#define LOG_TAG "bluetooth-hal-service"

#include "bthal/main/bluetooth_hal_service.h"

#include <android-base/logging.h>
#include <android/binder_process.h>

#include "bluetooth_hal/util/android_base_wrapper.h"

namespace bluetooth_hal {
namespace {

constexpr char kLeAudioOffloadProperty[] = "persist.bluetooth.leaudio_sw_offload";

// The legacy stack's services, in registration order. This build has none
// of them, so each registration fails as a missing object would.
constexpr const char* kLegacyServices[] = {
    "BluetoothCcc",        "BluetoothCco", "BluetoothChannelSounding",
    "BluetoothHciInject",  "BluetoothEwp", "BluetoothFinder",
    "BluetoothFinderAOSP", "BluetoothSar", "BTChannelAvoidance",
};

void RunLegacyStack() {
  LOG(ERROR) << __func__ << ": The legacy Bluetooth stack is not part of this build.";
  for (const char* service : kLegacyServices) {
    LOG(ERROR) << "Could not register " << service << " as a service!";
  }
  if (util::AndroidBaseWrapper::GetWrapper().GetBoolProperty(kLeAudioOffloadProperty, false)) {
    LOG(ERROR) << __func__ << ": No legacy BluetoothHciFfi to hand to the HCI proxy service.";
  } else {
    LOG(ERROR) << "Could not register BluetoothHci as a service!";
  }
  ABinderProcess_joinThreadPool();
}

void StartBinderPool() {
  ABinderProcess_setThreadPoolMaxThreadCount(1);
  ABinderProcess_startThreadPool();
}

int RunStack(BluetoothHalLauncher& launcher) {
  if (launcher.IsHalFrameworkEnabled()) {
    launcher.Start();
    return 0;
  }
  RunLegacyStack();
  return 0;
}

}  // namespace

int RunBluetoothHalService() {
  // The pool is up before the launcher is first built.
  StartBinderPool();
  return RunStack(BluetoothHalLauncher::GetLauncher());
}

int RunBluetoothHalService(BluetoothHalLauncher& launcher) {
  StartBinderPool();
  return RunStack(launcher);
}

}  // namespace bluetooth_hal
