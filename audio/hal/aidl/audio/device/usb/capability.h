#pragma once

#include <aidl/android/media/audio/common/AudioChannelLayout.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/stream/alsa_pcm_device_config.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb {

// A PCM format of a USB interface.
struct Format {
  PcmType pcm_type = PcmType::DEFAULT;
  bool is_big_endian = false;
  bool is_dsd = false;  // native DSD ("bit-perfect")

  bool operator==(const Format&) const = default;
  // "PcmType: <name>, LE|BE, IsDsd (bit-perfect): 0|1".
  std::string ToString() const;
};

// Endpoint synchronisation.
enum class Mode : int32_t { kUnknown = 0, kSync = 1, kAsync = 2, kAdaptive = 3 };
// "Mode:Unknown", "Mode:Sync", ...
std::string ModeText(Mode mode);

// One "Interface" block of a card's stream description.
struct PcmCapability {
  Format format;
  std::vector<int32_t> sample_rates;  // ascending
  int32_t channel_count = -1;
  int32_t interface = -1;
  int32_t altset = -1;
  int32_t interval = -1;
  int32_t endpoint = -1;
  Mode mode = Mode::kUnknown;

  bool operator==(const PcmCapability&) const = default;
  std::string ToString() const;
  // One item per line, each indented by two spaces, between "PcmCap:{" and "}".
  std::vector<std::string> ToLines() const;
};

// What one direction of a USB audio device offers.
struct DeviceCapability {
  int32_t pcm_device = 0;
  int32_t card = 0;
  bool is_playback = true;
  std::string usb_id;
  std::optional<std::string> accessory_name;
  int32_t device_id = 0;
  int32_t bus_id = 0;
  std::vector<PcmCapability> pcm_capabilities;

  bool operator==(const DeviceCapability&) const = default;
  // One line: "SndNode:/dev/snd/pcmC<card>D<device>, Playback, UsbId: ...".
  std::string ToString() const;
  // The same items, one per line.
  std::vector<std::string> ToLines() const;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb
