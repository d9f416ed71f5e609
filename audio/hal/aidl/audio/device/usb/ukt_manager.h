#pragma once

#include <string_view>

#include "audio/hal/aidl/audio/device/usb/capability.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb {

// Tells the UKT DSP the USB endpoint, format and memory of a committed USB
// path through the UKT card's "USB ..." controls. While simulated it only
// logs. Called with the router mutex held.
class UktManager {
 public:
  explicit UktManager(utils::mixer::Mixer* mixer) : mixer_(mixer) {}

  bool UsbSetMixerValue(std::string_view control, int value);
  // `capability` must hold exactly one PCM capability.
  bool ApplyAudioConfiguration(const DeviceCapability& capability, int sample_rate, int channels);
  bool ApplyMemoryConfiguration(int card, int device, bool playback);
  void set_simulated(bool simulated) { simulated_ = simulated; }

 private:
  utils::mixer::Mixer* const mixer_;
  bool simulated_ = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb
