// Wires the HAL process together: vendor factories are stored first, then one of the two start
// calls publishes the extension services and the HCI and turns the calling thread into a binder
// thread. Transport and chip factories are passed on to their own registries, while the distance
// estimator factory is kept here behind a lock. The channel sounding service receives that factory
// once, when the extensions are first created, so it has to be registered before Start or
// StartOffloadHal.
#define LOG_TAG "bluetooth_hal"

#include "bluetooth_hal/hci_proxy/bluetooth_hal.h"

#include <android-base/logging.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <mutex>
#include <string>

#include "bluetooth_hal/chip/async_chip_provisioner.h"
#include "bluetooth_hal/extensions/cs/bluetooth_channel_sounding.h"
#include "bluetooth_hal/extensions/finder/bluetooth_finder.h"
#include "bluetooth_hal/hci_proxy/hci_proxy_aidl.h"
#include "bluetooth_hal/hci_proxy/hci_proxy_ffi.h"
#include "platform/hci_proxy/hci_service_c_table.h"

namespace bluetooth_hal {
namespace {

struct EstimatorSlot {
  std::recursive_mutex mutex;
  BluetoothHal::DistanceEstimatorFactory factory;
};

EstimatorSlot& GetEstimatorSlot() {
  // Allocated once and not freed, so the lock and the factory stay usable from other threads
  // during process exit and from static initialisers in other units.
  static EstimatorSlot* const kSlot = new EstimatorSlot();
  return *kSlot;
}

}  // namespace

bool BluetoothHal::RegisterVendorTransport(transport::TransportType type,
                                           transport::TransportInterface::Factory factory) {
  return transport::TransportInterface::RegisterVendorTransport(type, std::move(factory));
}

void BluetoothHal::RegisterVendorChipProvisioner(ChipProvisionerFactory factory) {
  chip::AsyncChipProvisioner::SetProvisionerFactory(std::move(factory));
}

void BluetoothHal::RegisterVendorChannelSoundingDistanceEstimator(
    DistanceEstimatorFactory factory) {
  EstimatorSlot& slot = GetEstimatorSlot();
  std::lock_guard<std::recursive_mutex> lock(slot.mutex);
  slot.factory = std::move(factory);
}

BluetoothHal::DistanceEstimatorFactory BluetoothHal::GetChannelSoundingDistanceEstimatorFactory() {
  EstimatorSlot& slot = GetEstimatorSlot();
  std::lock_guard<std::recursive_mutex> lock(slot.mutex);
  // Returns a copy taken under the lock, so the caller can run it after a later registration has
  // replaced the slot. The copy is empty when nothing was registered.
  return slot.factory;
}

void BluetoothHal::StartExtensions() {
  // Created once; the service manager keeps them for the process.
  static const auto kChannelSounding =
      ndk::SharedRefBase::make<extensions::channel_sounding::BluetoothChannelSounding>(
          GetChannelSoundingDistanceEstimatorFactory());
  static const auto kFinder = ndk::SharedRefBase::make<extensions::finder::BluetoothFinder>();
  const std::string cs_instance =
      std::string(extensions::channel_sounding::ranging::IBluetoothChannelSounding::descriptor) +
      "/default";
  // A failed registration is logged and start-up goes on, so the HCI is still offered without this
  // extension.
  if (AServiceManager_addService(kChannelSounding->asBinder().get(), cs_instance.c_str()) !=
      EX_NONE) {
    LOG(ERROR) << "Could not register BluetoothChannelSounding as a service!";
  }
  const std::string finder_instance =
      std::string(extensions::finder::BluetoothFinder::descriptor) + "/default";
  if (AServiceManager_addService(kFinder->asBinder().get(), finder_instance.c_str()) != EX_NONE) {
    LOG(ERROR) << "Could not register BluetoothFinder as a service!";
  }
}

void BluetoothHal::Start() {
  StartExtensions();
  auto hci = ndk::SharedRefBase::make<hci::HciProxyAidl>();
  const std::string instance = std::string(hci::HciProxyAidl::descriptor) + "/default";
  if (AServiceManager_addService(hci->asBinder().get(), instance.c_str()) != EX_NONE) {
    LOG(ERROR) << __func__ << ": Could not register as a service!";
    return;
  }
  // Joined last because it blocks: from here the calling thread serves binder calls.
  ABinderProcess_joinThreadPool();
}

void BluetoothHal::StartOffloadHal() {
  StartExtensions();
  // The C table holds this object as a raw pointer, so it is kept for the life of the process.
  static hci::HciProxyFfi* const kHci = new hci::HciProxyFfi();
  __add_bluetooth_hci_service(hci::HciProxyFfi::MakeCTable(kHci));
  ABinderProcess_joinThreadPool();
}

}  // namespace bluetooth_hal
