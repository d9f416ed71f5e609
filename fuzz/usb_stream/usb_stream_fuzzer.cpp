// USB audio cards' stream descriptions (/proc/asound/card<N>/stream<M>) and
// bus files: every parsed capability holds at least one entry with ascending
// rates; what the capability manager keeps is within the platform's rates,
// channel counts and types, and a selection picks one of the kept rates.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/hal/aidl/audio/device/usb/capability_manager.h"
#include "audio/hal/aidl/audio/device/usb/configuration_parser.h"

namespace {

namespace usb = vendor::zorbel::quenlith::audio::hal::audio::device::usb;
using ::aidl::android::media::audio::common::PcmType;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Takes one direction of the text through the parser, then the manager, then a selection. Text the
// parser refuses ends the check early, as does a capability the manager does not keep; neither is
// a failure.
void CheckDirection(const std::string& text, bool playback) {
  auto parsed = usb::ConfigurationParser::ParseCapability(text, playback, 1, 0, "abcd:0001", 1, 2);
  if (!parsed.has_value()) return;
  Check(!parsed->pcm_capabilities.empty());
  for (const auto& pcm : parsed->pcm_capabilities) {
    // An empty rate list and equal neighbours also count as sorted. Rates are required to be
    // present only after the manager has stored the capability.
    Check(std::is_sorted(pcm.sample_rates.begin(), pcm.sample_rates.end()));
  }
  parsed->ToString();

  // The two rates and the float type given here must not turn up in what is stored; the loop below
  // relies on these same values, so change both together.
  usb::CapabilityManager manager({88200, 176400}, {}, {PcmType::FLOAT_32_BIT}, false, false);
  if (!manager.AddDeviceCapability(*parsed, "usb-device")) return;
  const auto& stored = manager.GetDeviceCapability("usb-device");
  Check(!stored.pcm_capabilities.empty());
  for (const auto& pcm : stored.pcm_capabilities) {
    Check(!pcm.sample_rates.empty());
    Check(pcm.channel_count >= 1 && pcm.channel_count <= 8);
    Check(pcm.format.pcm_type != PcmType::FLOAT_32_BIT && pcm.format.pcm_type != PcmType::DEFAULT);
    for (int32_t rate : pcm.sample_rates) {
      Check(rate >= 8000 && rate <= 192000 && rate != 88200 && rate != 176400);
    }
  }
  Check(manager.GetAudioProfile("usb-device").size() == stored.pcm_capabilities.size());
  // The request starts with the float type, which is never among the stored ones, so the selection
  // has to settle on another. The rate is read again after the call: if only 44100 was kept, it
  // must have become 44100 for the last check to pass.
  int rate = 48000, channels = 2;
  PcmType type = PcmType::FLOAT_32_BIT;
  auto selected =
      manager.ReviseConfigAndSelectDeviceCapability("usb-device", false, rate, channels, type);
  Check(selected.has_value() && selected->pcm_capabilities.size() == 1);
  const auto& rates = selected->pcm_capabilities[0].sample_rates;
  Check(std::find(rates.begin(), rates.end(), rate) != rates.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckDirection(text, true);
  CheckDirection(text, false);
  int bus = -1, device = -1;
  // Only the first line is parsed. Without a newline, find gives npos and substr takes the whole
  // text.
  if (usb::ConfigurationParser::ParseBusIdDeviceId(text.substr(0, text.find('\n')), bus, device)) {
    Check(text.find('/') != std::string::npos);
  }
  return 0;
}
