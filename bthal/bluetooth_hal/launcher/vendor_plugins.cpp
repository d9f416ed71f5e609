#include "bthal/bluetooth_hal/launcher/vendor_plugins.h"

namespace bluetooth_hal {

VendorPlugins DefaultVendorPlugins() {
  // Entries are filled in as the chip plug-ins, extension front ends and
  // channel-sounding estimator join the service.
  return VendorPlugins{};
}

}  // namespace bluetooth_hal
