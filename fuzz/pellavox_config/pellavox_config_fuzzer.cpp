// The voice-clarity part of a telephony tuner's configuration text: every
// parsed band and RAT is a known one, and the VoIP mode is one of three.
#include <cstdlib>
#include <string>

#include "audio/hal/aidl/audio/tuner/pellavox/pellavox_wrapper.h"
#include "fuzz/support/fuzz_support.h"

using namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::pvx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hal::fuzz::Root();
  const std::string text(reinterpret_cast<const char*>(data), size);
  PellavoxWrapper wrapper(nullptr, text, nullptr, [](std::chrono::milliseconds) {});
  for (const auto& bands : {wrapper.unsupported_bands(), wrapper.excluded_share_module_bands()}) {
    for (Band band : bands) {
      if (band < Band::NB || band > Band::FB) std::abort();
    }
  }
  for (Rat rat : wrapper.unsupported_rats()) {
    if (rat < Rat::VOLTE || rat > Rat::VONR) std::abort();
  }
  const auto mode = static_cast<int32_t>(wrapper.voip_mode());
  if (mode < 0 || mode > 2) std::abort();
  return 0;
}
