#pragma once

#include <cstdint>

#include "bluetooth_hal/hal_packet/hal_packet.h"

namespace bluetooth_hal::hci {

// Result of a stack session's start, as the HCI core reports it.
enum class BluetoothHciStatus : uint8_t {
  kSuccess = 0,
  kAlreadyInitialized = 1,
  kInitializationError = 2,
};

// Platform HCI status number for `status`: {0 -> 0, 1 -> 1, 2 -> 3}, else 4.
int ToPlatformHciStatus(BluetoothHciStatus status);

// How the HCI core reaches the Bluetooth stack. Packets carry their H4
// indicator byte. Called on the thread that produced the event (transport
// reader, provisioner, TX worker) with the core's lock held.
class BluetoothHciCallback {
 public:
  virtual ~BluetoothHciCallback() = default;
  virtual void InitializationComplete(BluetoothHciStatus status) = 0;
  virtual void HciEventReceived(const HalPacket& packet) = 0;
  virtual void AclDataReceived(const HalPacket& packet) = 0;
  virtual void ScoDataReceived(const HalPacket& packet) = 0;
  virtual void IsoDataReceived(const HalPacket& packet) = 0;
};

}  // namespace bluetooth_hal::hci
