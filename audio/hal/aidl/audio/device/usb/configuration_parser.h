#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "audio/hal/aidl/audio/device/usb/capability.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb {

// Reads the kernel's description files of a USB audio card
// ("/proc/asound/card<N>/stream<M>" and "usbbus"). Outside input: every
// malformed line is logged and skipped, never trusted. Stateless.
class ConfigurationParser {
 public:
  // The `playback` (or capture) section of a stream description; empty
  // (logged) when it holds no interface.
  static std::optional<DeviceCapability> ParseCapability(std::string_view text, bool playback,
                                                         int card, int device,
                                                         const std::string& usb_id, int bus_id,
                                                         int device_id);
  // "<bus>/<device>"; false (logged) when malformed.
  static bool ParseBusIdDeviceId(std::string_view text, int& bus_id, int& device_id);
  // The maker's accessory behind a "vvvv:pppp" USB identifier, if any.
  static std::optional<std::string> AccessoryName(std::string_view usb_id);
  // A whole signed 32-bit number, decimal or "0x" hexadecimal, after
  // optional leading white space.
  static bool ParseNumber(std::string_view text, int32_t& value);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb
