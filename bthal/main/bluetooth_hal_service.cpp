// Starts the binder pool and then runs one of two Bluetooth stacks, as the launcher decides. The
// legacy path first installs the co-processor side and the coexistence hook, then registers the
// extension services and, after them, the HCI service, and finally joins the pool. Joining blocks,
// so the exit code comes only when the pool stops. A failed registration is logged and the
// start-up goes on with the rest.
#define LOG_TAG "bluetooth-hal-service"

#include "bthal/main/bluetooth_hal_service.h"

#include <android-base/logging.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <functional>
#include <vector>

#include "bluetooth_hal/hci_proxy/hci_proxy_ffi.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bthal/legacy/aidl/bluetooth_ccc.h"
#include "bthal/legacy/aidl/bluetooth_cco.h"
#include "bthal/legacy/aidl/bluetooth_channel_sounding.h"
#include "bthal/legacy/aidl/bluetooth_ewp.h"
#include "bthal/legacy/aidl/bluetooth_finder.h"
#include "bthal/legacy/aidl/bluetooth_hci.h"
#include "bthal/legacy/aidl/bluetooth_hci_ffi.h"
#include "bthal/legacy/aidl/extension_services.h"
#include "bthal/legacy/hci/bt_hw_control.h"
#include "bthal/legacy/hci/coex_device.h"
#include "bthal/legacy/hci/ykw_coprocessor_side.h"

namespace bluetooth_hal {
namespace {

constexpr char kLeAudioOffloadProperty[] = "persist.bluetooth.leaudio_sw_offload";

constexpr char kLegacyHciInstance[] = "android.hardware.bluetooth.IBluetoothHci/default";

// The legacy stack's extension services, in registration order, with their
// instance names; a service this build lacks fails as a missing object would.
struct LegacyService {
  const char* name;
  const char* instance;
  // Builds the object only when called, so making the table creates no service. It may be empty,
  // which registration treats like a null binder.
  std::function<ndk::SpAIBinder()> make;
};

std::vector<LegacyService> LegacyServices() {
  namespace ext = vendor::zorbel::bluetooth_ext;
  return {
      {"BluetoothCcc", "vendor.zorbel.bluetooth_ext.IBluetoothCcc/default",
       [] {
         // asBinder returns a strong reference, so the object outlives the temporary pointer that
         // make returns.
         return ndk::SharedRefBase::make<ext::ccc::aidl::implementation::BluetoothCcc>()
             ->asBinder();
       }},
      {"BluetoothCco", "vendor.zorbel.bluetooth_ext.IBluetoothCco/default",
       [] {
         return ndk::SharedRefBase::make<ext::cco::aidl::implementation::BluetoothCco>()
             ->asBinder();
       }},
      {"BluetoothChannelSounding",
       "android.hardware.bluetooth.ranging.IBluetoothChannelSounding/default",
       [] {
         using android::hardware::bluetooth::ranging::aidl::implementation::
             BluetoothChannelSounding;
         return ndk::SharedRefBase::make<BluetoothChannelSounding>()->asBinder();
       }},
      {"BluetoothHciInject", "vendor.zorbel.bluetooth_ext.IBluetoothExt/default",
       [] {
         // The name and the instance differ here: clients look up IBluetoothExt, while the name is
         // used only in the error message.
         return ndk::SharedRefBase::make<ext::ext::aidl::implementation::BluetoothHciInject>()
             ->asBinder();
       }},
      {"BluetoothEwp", "vendor.zorbel.bluetooth_ext.IBluetoothEwp/default",
       [] {
         return ndk::SharedRefBase::make<ext::ewp::aidl::implementation::BluetoothEwp>()
             ->asBinder();
       }},
      {"BluetoothFinder", "vendor.zorbel.bluetooth_ext.IBluetoothFinder/default",
       [] {
         return ndk::SharedRefBase::make<ext::finder::aidl::implementation::BluetoothFinder>()
             ->asBinder();
       }},
      {"BluetoothFinderAOSP", "android.hardware.bluetooth.finder.IBluetoothFinder/default",
       [] {
         // A second finder object under the platform's own interface name; both finder services
         // are registered side by side.
         return ndk::SharedRefBase::make<
                    android::hardware::bluetooth::finder::aidl::implementation::
                        BluetoothFinderAOSP>()
             ->asBinder();
       }},
      {"BluetoothSar", "vendor.zorbel.bluetooth_ext.IBluetoothSar/default",
       [] {
         return ndk::SharedRefBase::make<ext::sar::aidl::implementation::BluetoothSar>()
             ->asBinder();
       }},
      {"BTChannelAvoidance", "vendor.zorbel.bluetooth_ext.IBTChannelAvoidance/default",
       [] {
         return ndk::SharedRefBase::make<
                    ext::bt_channel_avoidance::aidl::implementation::BTChannelAvoidance>()
             ->asBinder();
       }},
  };
}

void RunLegacyStack() {
  using android::hardware::bluetooth::coex_device::CoexDevice;
  using android::hardware::bluetooth::hwcontrol::BtHwControl;
  // The co-processor link (userial type 2) and the WLAN coexistence driver,
  // which hears of every change of the Bluetooth power line (the legacy
  // service opens the device with the controller).
  android::hardware::bluetooth::hci::YkwCoprocessorSide::Install();
  // Set before any service is registered, so no power change asked for by a client is missed. The
  // two flags follow from the message: before-on gives true, false; after-on gives true, true;
  // after-off gives false, true; other messages give false, false.
  BtHwControl::Get().SetCoexCoordinator([](BtHwControl::CoexMessage message) {
    CoexDevice::BtRegOnCoordinate(&CoexDevice::Get(),
                                  message == BtHwControl::kCmdBtBeforeRegOn ||
                                      message == BtHwControl::kCmdBtAfterRegOn,
                                  message == BtHwControl::kCmdBtAfterRegOff ||
                                      message == BtHwControl::kCmdBtAfterRegOn);
  });
  // Served for the life of the process.
  static std::vector<ndk::SpAIBinder>* served = new std::vector<ndk::SpAIBinder>();
  for (const LegacyService& service : LegacyServices()) {
    // Calling an empty std::function would throw, so it is tested first and replaced by a null
    // binder.
    ndk::SpAIBinder binder = service.make ? service.make() : ndk::SpAIBinder();
    // The null test comes first, so a null binder never reaches the service manager.
    if (binder.get() == nullptr ||
        AServiceManager_addService(binder.get(), service.instance) != EX_NONE) {
      LOG(ERROR) << "Could not register " << service.name << " as a service!";
      // One service that cannot be registered does not keep the later ones from being served.
      continue;
    }
    // Holds a reference to each registered service. The vector is never deleted, so no service is
    // torn down at process exit while a binder thread may still be in it.
    served->push_back(binder);
  }
  // False when unset, which serves BluetoothHci directly. Either branch comes after the
  // extensions, so a client that waits for the HCI finds the extension registrations already done.
  if (util::AndroidBaseWrapper::GetWrapper().GetBoolProperty(kLeAudioOffloadProperty, false)) {
    // Served by the platform's HCI proxy service for the life of the process.
    static auto* ffi = new android::hardware::bluetooth::aidl::velkhost::BluetoothHciFfi();
    // The table leads back to ffi, which must outlive every call made through it; that is why it
    // is a static pointer that is never deleted.
    __add_bluetooth_hci_service(hci::HciProxyFfi::MakeCTable(ffi));
  } else {
    using android::hardware::bluetooth::aidl::velkhost::BluetoothHci;
    // Served until the binder pool stops.
    auto hci = ndk::SharedRefBase::make<BluetoothHci>();
    if (AServiceManager_addService(hci->asBinder().get(), kLegacyHciInstance) != EX_NONE) {
      // Only logged: the process still joins the pool and keeps serving the extensions.
      LOG(ERROR) << "Could not register BluetoothHci as a service!";
    }
    // Joined inside this branch so that the local hci keeps its reference while the pool runs; the
    // shared join further down would come after its release.
    ABinderProcess_joinThreadPool();
    return;
  }
  ABinderProcess_joinThreadPool();
}

void StartBinderPool() {
  // The limit is set before the start, so it holds from the first pool thread on.
  ABinderProcess_setThreadPoolMaxThreadCount(1);
  ABinderProcess_startThreadPool();
}

int RunStack(BluetoothHalLauncher& launcher) {
  // One stack per process: both serve the same HCI instance name, so the framework branch returns
  // before the legacy one is reached.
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
  // The caller has already built this launcher, so here the pool only comes ahead of the
  // launcher's decision.
  StartBinderPool();
  return RunStack(launcher);
}

}  // namespace bluetooth_hal
