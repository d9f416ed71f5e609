#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "bluetooth_hal/debug/debug_client.h"
#include "bluetooth_hal/hal_packet/hal_packet.h"
#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::extensions::sar {

// Sends the controller's transmit-power caps (vendor command 0xFE69). Owned
// by the SAR binder service; binder threads call the setters, each returning
// whether the command was handed to the router. The completion is only
// logged (client log "Bluetooth SAR Handler").
class BluetoothSarHandler : public hci::HciRouterClient, public debug::DebugClient {
 public:
  BluetoothSarHandler();

  bool SetBluetoothTxPowerCap(int8_t cap);
  bool SetBluetoothTechBasedTxPowerCap(int8_t br, int8_t edr, int8_t ble);
  bool SetBluetoothModeBasedTxPowerCap(const std::array<uint8_t, 3>& chain0,
                                       const std::array<uint8_t, 3>& chain1,
                                       const std::array<uint8_t, 6>& beamforming);
  bool SetBluetoothModeBasedTxPowerCapPlusHR(const std::array<uint8_t, 4>& chain0,
                                             const std::array<uint8_t, 4>& chain1,
                                             const std::array<uint8_t, 8>& beamforming);

  // Caps above 80 become 80; without high resolution the cap is in 1/4 dB
  // steps of the high-resolution value.
  static uint8_t ScopeCap(uint8_t cap, bool high_resolution);
  static hci::HalPacket BuildCommand(const std::array<uint8_t, 3>& chain0,
                                     const std::array<uint8_t, 3>& chain1,
                                     const std::array<uint8_t, 6>& beamforming,
                                     bool high_resolution);
  static hci::HalPacket BuildCommandPlusHR(const std::array<uint8_t, 4>& chain0,
                                           const std::array<uint8_t, 4>& chain1,
                                           const std::array<uint8_t, 8>& beamforming,
                                           bool high_resolution, bool ble_non_connection);

  void OnCommandCallback(const hci::HalPacket& packet) override;
  void OnMonitorPacketCallback(hci::MonitorMode, const hci::HalPacket&) override {}
  void OnBluetoothChipReady() override {}
  void OnBluetoothChipClosed() override {}
  void OnBluetoothEnabled() override;
  void OnBluetoothDisabled() override;

 private:
  std::atomic<bool> high_resolution_{false};
  std::atomic<bool> ble_non_connection_{false};
};

}  // namespace bluetooth_hal::extensions::sar
