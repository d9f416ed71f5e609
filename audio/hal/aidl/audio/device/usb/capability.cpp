/*
 * Turns USB capabilities into text for logs and dumps, either as one line or as a list of lines.
 * Both forms draw on the same item builders, so a field added there appears in both, in the same
 * order.
 */
#include "audio/hal/aidl/audio/device/usb/capability.h"

#include <android-base/strings.h>

#include <sstream>

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb {

std::string Format::ToString() const {
  std::ostringstream text;
  text << "PcmType: " << PcmTypeName(pcm_type) << ", " << (is_big_endian ? "BE" : "LE")
       << ", IsDsd (bit-perfect): " << (is_dsd ? 1 : 0);
  return text.str();
}

std::string ModeText(Mode mode) {
  switch (mode) {
    case Mode::kSync:
      return "Mode:Sync";
    case Mode::kAsync:
      return "Mode:Async";
    case Mode::kAdaptive:
      return "Mode:Adaptive";
    // Covers kUnknown and also any number outside the enum that was cast to Mode.
    default:
      return "Mode:Unknown";
  }
}

namespace {

using android::base::Join;

// Numbers that were never set print as -1, their default.
std::vector<std::string> PcmItems(const PcmCapability& cap) {
  return {"Format:{" + cap.format.ToString() + "}",
          "SampleRate:{" + Join(cap.sample_rates, ",") + "}",
          "ChannelCount:" + std::to_string(cap.channel_count),
          "Interval:" + std::to_string(cap.interval),
          "Interface:" + std::to_string(cap.interface),
          "Altset:" + std::to_string(cap.altset),
          "Endpoint:" + std::to_string(cap.endpoint),
          ModeText(cap.mode)};
}

// Leaves out the PCM capabilities, which the callers append in their own form. Card 1 with device
// 0 gives "SndNode:/dev/snd/pcmC1D0".
std::vector<std::string> DeviceItems(const DeviceCapability& cap) {
  return {"SndNode:/dev/snd/pcmC" + std::to_string(cap.card) + "D" + std::to_string(cap.pcm_device),
          cap.is_playback ? "Playback" : "Capture",
          "UsbId: " + cap.usb_id,
          "AccessoryName: " + cap.accessory_name.value_or("Unknown"),
          "BusId: " + std::to_string(cap.bus_id),
          "DeviceId: " + std::to_string(cap.device_id)};
}

}  // namespace

std::string PcmCapability::ToString() const { return "PcmCap:{" + Join(PcmItems(*this), ", ") + "}"; }

std::vector<std::string> PcmCapability::ToLines() const {
  std::vector<std::string> lines = {"PcmCap:{"};
  for (const std::string& item : PcmItems(*this)) lines.push_back("  " + item);
  lines.push_back("}");
  return lines;
}

std::string DeviceCapability::ToString() const {
  std::vector<std::string> items = DeviceItems(*this);
  for (const PcmCapability& pcm : pcm_capabilities) items.push_back(pcm.ToString());
  return Join(items, ", ");
}

std::vector<std::string> DeviceCapability::ToLines() const {
  std::vector<std::string> lines = DeviceItems(*this);
  for (const PcmCapability& pcm : pcm_capabilities) {
    // The list returned by ToLines lives until this loop ends and belongs to nobody else, so its
    // strings can be moved out instead of copied.
    for (std::string& line : pcm.ToLines()) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb
