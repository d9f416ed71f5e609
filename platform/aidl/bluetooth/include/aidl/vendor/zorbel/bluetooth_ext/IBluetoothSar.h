/*
 * Declares the vendor interface that sets transmit power caps, from one overall value through
 * separate BR, EDR and BLE values to arrays per chain and for beamforming.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace aidl::vendor::zorbel::bluetooth_ext {

// The vendor extension interface BluetoothSar (package vendor.zorbel.bluetooth_ext).
class IBluetoothSar : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "vendor.zorbel.bluetooth_ext.IBluetoothSar";

  static std::shared_ptr<IBluetoothSar> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IBluetoothSar>(binder);
  }

  virtual ::ndk::ScopedAStatus setBluetoothTxPowerCap(int8_t in_cap) = 0;
  virtual ::ndk::ScopedAStatus setBluetoothTechBasedTxPowerCap(int8_t in_br_cap,
                                                               int8_t in_edr_cap,
                                                               int8_t in_ble_cap) = 0;
  // The scalar caps are signed but these elements are unsigned, so a cap of -1 stored here reads
  // as 255 until it is cast back to int8_t.
  virtual ::ndk::ScopedAStatus setBluetoothModeBasedTxPowerCap(
      const std::array<uint8_t, 3>& in_chain_0_cap, const std::array<uint8_t, 3>& in_chain_1_cap,
      const std::array<uint8_t, 6>& in_beamforming_cap) = 0;
  // Has one more entry per chain than the method above, 4 instead of 3, and the beamforming array
  // grows from 6 to 8 to match.
  virtual ::ndk::ScopedAStatus setBluetoothModeBasedTxPowerCapPlusHR(
      const std::array<uint8_t, 4>& in_chain_0_cap, const std::array<uint8_t, 4>& in_chain_1_cap,
      const std::array<uint8_t, 8>& in_beamforming_cap) = 0;
};

class BnBluetoothSar : public ::ndk::BnCInterface<IBluetoothSar> {};

}  // namespace aidl::vendor::zorbel::bluetooth_ext
