/*
 * Declares a one-method vendor interface through which a client passes channel status to the
 * Bluetooth service, with the server base for its implementation.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace aidl::vendor::zorbel::bluetooth_ext {

// The vendor extension interface BTChannelAvoidance (package vendor.zorbel.bluetooth_ext).
class IBTChannelAvoidance : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "vendor.zorbel.bluetooth_ext.IBTChannelAvoidance";

  static std::shared_ptr<IBTChannelAvoidance> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IBTChannelAvoidance>(binder);
  }

  // The array type fixes the length at ten bytes, so a shorter or longer map cannot be passed and
  // needs no length check.
  virtual ::ndk::ScopedAStatus setBluetoothChannelStatus(
      const std::array<uint8_t, 10>& in_channel_info) = 0;
};

class BnBTChannelAvoidance : public ::ndk::BnCInterface<IBTChannelAvoidance> {};

}  // namespace aidl::vendor::zorbel::bluetooth_ext
