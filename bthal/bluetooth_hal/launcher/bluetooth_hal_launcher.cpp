// Chooses whether the HAL framework runs and, in Start(), assembles it from the vendor plug-ins.
// The choice is made in the constructor from system properties and the configuration; Start() does
// not check it. Start() registers transports and chip hooks first, then starts the coex handler,
// publishes the extension services and starts the debug client. The framework start comes last
// because it blocks, so everything the framework or its clients need must be in place before it. A
// missing or failing plug-in is logged and the rest goes on.
#define LOG_TAG "bluetooth_hal_launcher"

#include "bthal/bluetooth_hal/launcher/bluetooth_hal_launcher.h"

#include <android-base/logging.h>
#include <android/binder_manager.h>

#include <string>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bthal/bluetooth_hal/coex/coex_device_handler.h"
#include "bthal/bluetooth_hal/launcher/is_ivk_chip.h"

namespace bluetooth_hal {
namespace {

constexpr char kForceEnabledProperty[] = "persist.vendor.bluetooth.bluetooth_hal.force_enabled";
constexpr char kHardwareRevisionProperty[] = "ro.boot.hardware.revision";
constexpr char kBootModeProperty[] = "ro.boot.bt_mode";
constexpr char kLeAudioOffloadProperty[] = "persist.bluetooth.leaudio_sw_offload";
constexpr char kExtensionPackage[] = "vendor.zorbel.bluetooth_ext.";

using transport::TransportType;

void RegisterTransport(TransportType type, const transport::TransportInterface::Factory& factory,
                       const char* name) {
  if (!factory) {
    LOG(WARNING) << "Start"
                 << ": No " << name << " transport in this build.";
    return;
  }
  if (!BluetoothHal::RegisterVendorTransport(type, factory)) {
    LOG(ERROR) << "Start"
               << ": Could not register the " << name << " transport.";
  }
}

// An empty function gives a null binder, which AddExtensionService() then reports like a failed
// registration.
ndk::SpAIBinder Create(const std::function<ndk::SpAIBinder()>& create) {
  return create ? create() : ndk::SpAIBinder();
}

void AddExtensionService(const ndk::SpAIBinder& binder, const char* interface, const char* object) {
  // For IBluetoothSar this gives "vendor.zorbel.bluetooth_ext.IBluetoothSar/default".
  const std::string instance = std::string(kExtensionPackage) + interface + "/default";
  if (binder.get() == nullptr ||
      AServiceManager_addService(binder.get(), instance.c_str()) != EX_NONE) {
    LOG(ERROR) << "Could not register " << object << " as a service!";
  }
}

}  // namespace

BluetoothHalLauncher& BluetoothHalLauncher::GetLauncher() {
  // Built on the first call, so the properties and the configuration must be ready by then.
  static BluetoothHalLauncher launcher;
  return launcher;
}

BluetoothHalLauncher::BluetoothHalLauncher() {
  auto& properties = util::AndroidBaseWrapper::GetWrapper();
  hal_framework_enabled_ = properties.GetBoolProperty(kForceEnabledProperty, false);
  const std::string revision = properties.GetProperty(kHardwareRevisionProperty, "");
  for (const std::string& stage : config::HalConfigLoader::GetLoader().GetUnsupportedHwStages()) {
    // Only a full match counts: a listed "PROTO1.0" does not rule out "PROTO1". A match overrides
    // the force property, and is logged even when that property is already false.
    if (stage == revision) {
      LOG(INFO) << "BluetoothHalLauncher"
                << ": Unsupported hardware stage was found: " << revision << " !";
      hal_framework_enabled_ = false;
      break;
    }
  }
}

void BluetoothHalLauncher::Start() { Start(DefaultVendorPlugins()); }

void BluetoothHalLauncher::Start(const VendorPlugins& plugins) {
  LOG(INFO) << "Starting Tamsor Phone Bluetooth with common HAL!";
  auto& properties = util::AndroidBaseWrapper::GetWrapper();

  // Other chips always get the co-processor transport; an IVK chip gets it only when the boot mode
  // is exactly "ukt".
  if (!transport::IsIvkChip() || properties.GetProperty(kBootModeProperty, "") == "ukt") {
    RegisterTransport(static_cast<TransportType>(100), plugins.coprocessor_transport,
                      "co-processor");
  }
  RegisterTransport(static_cast<TransportType>(101), plugins.uart_transport, "vendor UART");

  if (plugins.chip_provisioner) {
    BluetoothHal::RegisterVendorChipProvisioner(plugins.chip_provisioner);
  } else {
    LOG(WARNING) << __func__ << ": No vendor chip provisioner in this build.";
  }
  if (plugins.distance_estimator) {
    BluetoothHal::RegisterVendorChannelSoundingDistanceEstimator(plugins.distance_estimator);
  } else {
    LOG(WARNING) << __func__ << ": No channel-sounding distance estimator in this build.";
  }

  extensions::brcm_coex::CoexDeviceHandler::Start();

  // These references stay in scope until Start() returns, so the service objects live at least as
  // long as the framework serves calls.
  const ndk::SpAIBinder extension = Create(plugins.extension);
  const ndk::SpAIBinder sar = Create(plugins.sar);
  const ndk::SpAIBinder ccc = Create(plugins.ccc);
  const ndk::SpAIBinder channel_avoidance = Create(plugins.channel_avoidance);
  AddExtensionService(extension, "IBluetoothExt", "BluetoothExt");
  AddExtensionService(sar, "IBluetoothSar", "BluetoothSar");
  AddExtensionService(ccc, "IBluetoothCcc", "BluetoothCcc");
  AddExtensionService(channel_avoidance, "IBTChannelAvoidance", "BluetoothChannelAvoidance");

  if (plugins.start_debug_client) {
    plugins.start_debug_client();
  } else {
    LOG(WARNING) << __func__ << ": No vendor debug client in this build.";
  }

  // With the property unset, the framework itself serves IBluetoothHci; set to true, the offload
  // proxy does.
  if (properties.GetBoolProperty(kLeAudioOffloadProperty, false)) {
    BluetoothHal::StartOffloadHal();
  } else {
    BluetoothHal::Start();
  }
}

}  // namespace bluetooth_hal
