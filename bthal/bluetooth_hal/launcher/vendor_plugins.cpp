/*
 * Builds the table of factories that the launcher calls later, so none of the listed pieces is
 * created here. Before filling the table it installs a callback in each of the two transports, so
 * a power-line change made by either one ends up in the same coexistence handler. Those callbacks
 * live outside the returned table and stay installed when it is gone.
 */
#include "bthal/bluetooth_hal/launcher/vendor_plugins.h"

#include <memory>

#include "bthal/aidl/channel_sounding/channel_sounding_algorithm.h"
#include "bthal/bluetooth_hal/chip/broadcom/chip_provisioner_brcm.h"
#include "bthal/bluetooth_hal/extensions/bluetooth_extension_services.h"
#include "bthal/bluetooth_hal/coex/coex_device_handler.h"
#include "bthal/bluetooth_hal/debug/tamsor_bluetooth_debug.h"
#include "bthal/bluetooth_hal/transport/transport_uart_h4_brcm.h"
#include "bthal/bluetooth_hal/transport/ykw/transport_ykw.h"
#include "bthal/hci/ykw_ap_transport_helper.h"

namespace bluetooth_hal {

VendorPlugins DefaultVendorPlugins() {
  // The Broadcom UART transport tells the coexistence handler around every
  // change of the Bluetooth power line.
  transport::TransportUartH4Brcm::SetRegOnCoordinator([](transport::BtRegOnMessage message) {
    // The handler is looked up when a message arrives, so the lambda captures nothing that could
    // dangle. The cast keeps the number: kCmdBtBeforeRegOn is 5 and arrives as message 5.
    extensions::brcm_coex::CoexDeviceHandler::GetHandler().CoordinateBtRegOn(
        static_cast<extensions::brcm_coex::BtToWlanMessage>(message));
  });
  // So does the co-processor link when it switches the power line.
  android::hardware::bluetooth::hci::YkwApTransportHelper::Get().SetRegOnCoordinator(
      [](int message) {
        // This side passes a plain int, so the compiler cannot check that its numbers match
        // BtToWlanMessage.
        extensions::brcm_coex::CoexDeviceHandler::GetHandler().CoordinateBtRegOn(
            static_cast<extensions::brcm_coex::BtToWlanMessage>(message));
      });
  VendorPlugins plugins;
  plugins.coprocessor_transport = [] { return std::make_unique<transport::TransportYkw>(); };
  plugins.uart_transport = [] { return std::make_unique<transport::TransportUartH4Brcm>(); };
  plugins.chip_provisioner = chip::ChipProvisionerBrcm::Create;
  plugins.distance_estimator = channel_sounding::ChannelSoundingAlgorithm::Create;
  plugins.extension = [] {
    // The returned binder holds its own strong reference, which keeps the object alive once the
    // temporary shared pointer is gone.
    return ndk::SharedRefBase::make<extensions::ext::BluetoothExt>()->asBinder();
  };
  plugins.sar = [] { return ndk::SharedRefBase::make<extensions::sar::BluetoothSar>()->asBinder(); };
  plugins.ccc = [] { return ndk::SharedRefBase::make<extensions::ccc::BluetoothCcc>()->asBinder(); };
  plugins.channel_avoidance = [] {
    return ndk::SharedRefBase::make<extensions::channel_avoidance::BluetoothChannelAvoidance>()
        ->asBinder();
  };
  plugins.start_debug_client = tamsor::debug::TamsorBluetoothDebug::Start;
  return plugins;
}

}  // namespace bluetooth_hal
