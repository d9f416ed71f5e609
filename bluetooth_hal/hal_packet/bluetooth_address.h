#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace bluetooth_hal::hci {

// A Bluetooth device address, six bytes kept most significant first. Its
// text masks the first four bytes ("XX:XX:XX:XX:AB:CD"), so no log or dump
// shows a whole address.
struct BluetoothAddress {
  std::array<uint8_t, 6> bytes{};

  // From six bytes in wire order (least significant first).
  static BluetoothAddress FromWire(std::span<const uint8_t, 6> wire) {
    BluetoothAddress address;
    for (size_t i = 0; i < 6; ++i) address.bytes[i] = wire[5 - i];
    return address;
  }

  std::string ToString() const;
  bool operator==(const BluetoothAddress&) const = default;
};

}  // namespace bluetooth_hal::hci
