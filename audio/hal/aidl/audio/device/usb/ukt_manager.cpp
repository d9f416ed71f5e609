// Turns a chosen USB configuration into a series of integer mixer writes. The two apply methods
// each build a table of control and value pairs and send it in order through one shared write
// method, stopping at the first write that fails. In simulated mode that write method reports
// success without using the mixer, so both apply methods run their full course with no hardware.
#define LOG_TAG "AHal::Usb::UktManager"

#include "audio/hal/aidl/audio/device/usb/ukt_manager.h"

#include <android-base/logging.h>

#include <array>
#include <string>
#include <utility>

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb {
namespace {

// The DSP's format code and bit width, indexed by PcmType.
constexpr std::array<std::pair<int, int>, 6> kFormats = {
    {{0, 0}, {1, 16}, {3, 32}, {4, 24}, {3, 32}, {6, 24}}};

// A type past the end of the table yields {0, 0} instead of an out-of-range read; index 3, for
// example, yields code 4 and width 24.
std::pair<int, int> FormatOf(PcmType type) {
  const auto index = static_cast<size_t>(type);
  return index < kFormats.size() ? kFormats[index] : std::pair<int, int>{0, 0};
}

}  // namespace

bool UktManager::UsbSetMixerValue(std::string_view control, int value) {
  LOG(DEBUG) << __func__ << ": " << control << " " << value;
  // Tested before the mixer pointer, so a null mixer is accepted while simulated and is an error
  // otherwise.
  if (simulated_) {
    LOG(DEBUG) << __func__ << ": faked sendinng mixer command: " << control;
    return true;
  }
  if (mixer_ == nullptr || !mixer_->SetIntegerValue(control, value)) {
    LOG(ERROR) << __func__ << ": cannot send mixer command: " << control;
    return false;
  }
  return true;
}

bool UktManager::ApplyAudioConfiguration(const DeviceCapability& capability, int sample_rate,
                                         int channels) {
  if (capability.pcm_capabilities.size() != 1) {
    LOG(ERROR) << __func__ << ": cannot set device with more than one pcm capability.";
    return false;
  }
  const PcmCapability& pcm = capability.pcm_capabilities.front();
  const bool playback = capability.is_playback;
  const auto [format_code, bit_width] = FormatOf(pcm.format.pcm_type);
  // The direction in use gets the real endpoint and the opposite one gets 0: playback on endpoint
  // 1 writes 1 to the playback control and 0 to the capture control. "USB Config To UkT v2" stays
  // last, so it is sent only once every value before it has been accepted.
  const std::pair<const char*, int> writes[] = {
      {"USB Dev ID v2", capability.device_id},
      {"USB Bus ID v2", capability.bus_id},
      {playback ? "USB Playback EP ID v2" : "USB Capture EP ID v2", pcm.endpoint},
      {playback ? "USB Capture EP ID v2" : "USB Playback EP ID v2", 0},
      {playback ? "USB Playback FORMAT v2" : "USB Capture FORMAT v2", format_code},
      {playback ? "USB Playback SR v2" : "USB Capture SR v2", sample_rate},
      {playback ? "USB Playback CH v2" : "USB Capture CH v2", channels},
      {playback ? "USB Playback BW v2" : "USB Capture BW v2", bit_width},
      {"USB Config To UkT v2", 1},
  };
  for (const auto& [control, value] : writes) {
    if (!UsbSetMixerValue(control, value)) return false;
  }
  return true;
}

bool UktManager::ApplyMemoryConfiguration(int card, int device, bool playback) {
  const std::pair<const char*, int> writes[] = {
      {"USB Card", card},
      {"USB Device", device},
      {"USB Direction", playback ? 0 : 1},
      {"USB Memory Config", 1},
  };
  for (const auto& [control, value] : writes) {
    if (!UsbSetMixerValue(control, value)) return false;
  }
  return true;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb
