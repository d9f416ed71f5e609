#pragma once

#include <string>

namespace platform::sim {

// The kernel side of the Bluetooth power and sleep nodes under the path root:
// rfkill0 (wlan) and rfkill1 (bluetooth) with their state files, and the
// low-power-mode nodes. Tests read what the HAL wrote.
class SimKernelNodes {
 public:
  SimKernelNodes();

  // Last character written to the node, or "" when none was.
  std::string BluetoothRfkillState() const;
  std::string WlanRfkillState() const;
  std::string LpmEnable() const;
  std::string LpmWaking() const;
};

}  // namespace platform::sim
