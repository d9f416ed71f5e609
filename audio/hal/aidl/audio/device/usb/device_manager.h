#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "audio/hal/aidl/audio/device/usb/capability.h"
#include "audio/hal/aidl/audio/stream/tinyalsa_pcm_driver_operations.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb {

// The USB card's PCMs, one per connected interface name, opened and
// started at commit so that the DSP can stream to them. While simulated no
// PCM is opened. Called with the router mutex held.
class DeviceManager {
 public:
  static constexpr int32_t kSimulatedPeriodCount = 100;

  // False (logged) for a known name.
  bool AddInterface(const std::string& name);
  // Stops and forgets the name's PCM; false (logged) for an unknown name.
  bool RemoveInterface(const std::string& name);
  bool Stop(const std::string& name);
  // Opens and starts the capability's PCM with this configuration; false
  // when the device does not offer it or cannot be started.
  bool ApplyConfiguration(const DeviceCapability& capability, const std::string& name,
                          int sample_rate, int channels, PcmType type);
  bool SetSidetone(int card, bool enable);
  void set_simulated(bool simulated) { simulated_ = simulated; }

  // Frames of 5 ms rounded up to a multiple of 256.
  static int32_t PeriodSize(int sample_rate) { return (sample_rate / 200 + 255) / 256 * 256; }

 private:
  std::unordered_map<std::string, std::unique_ptr<TinyalsaPcmDriverOperations>> pcms_;
  bool simulated_ = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb
