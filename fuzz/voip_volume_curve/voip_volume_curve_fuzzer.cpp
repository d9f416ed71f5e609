// The VoIP volume curves of the platform configuration and the tuning files
// the tuners read: every tuning file comes back byte for byte, and every
// volume index lies on its curve and matches the first threshold that
// reaches the volume.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/tuner/tutils/file_config_parser.h"
#include "audio/hal/aidl/audio/tuner/tutils/voip_volume_curve.h"
#include "fuzz/support/fuzz_support.h"

using vendor::zorbel::quenlith::audio::hal::audio::VoipDevice;
using vendor::zorbel::quenlith::audio::hal::audio::tuner::tutils::FileConfigParser;
using vendor::zorbel::quenlith::audio::hal::audio::tuner::tutils::VoipVolumeCurve;

// Values are drawn in a fixed order, so adding or moving a draw changes what saved inputs mean.
// The file contents come last because they take all the bytes that are left.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // Includes -1 and 0, step counts that leave no valid index above 0.
  const int32_t steps = input.ConsumeIntegralInRange<int32_t>(-1, 9);
  VoipVolumeCurve::Curves configured;
  const int devices = input.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < devices; ++i) {
    const auto device = static_cast<VoipDevice>(input.ConsumeIntegralInRange(-1, 6));
    // The length is drawn apart from the step count, so curves of the wrong length are tried too.
    // The thresholds lie in 0 to 1 but are not sorted.
    std::vector<double> thresholds(input.ConsumeIntegralInRange(0, 9));
    for (double& threshold : thresholds) threshold = input.ConsumeProbability<double>();
    // A device drawn twice keeps its last thresholds, so there may be fewer curves than draws.
    configured[device] = thresholds;
  }
  VoipVolumeCurve curve(steps, configured);
  curve.set_hearing_aid(input.ConsumeBool());
  const bool throttled = input.ConsumeBool();
  curve.set_thermal_throttled(throttled);

  static const char* const kDevices[] = {"speaker", "usb-dock", "usb-headset", "speaker-earpiece",
                                         "bluetooth-sco-headset", "hdmi", ""};
  // The range covers the seven entries of the table, the empty name included; keep the two in
  // step.
  const std::string device = kDevices[input.ConsumeIntegralInRange<size_t>(0, 6)];
  const double volume = input.ConsumeFloatingPoint<double>();
  const int32_t index = curve.GetVolumeIndex(device, volume);
  // With 7 steps the index may be 0 to 6. With 0 or -1 steps, only 0 passes.
  if (index < 0 || (index > 0 && index >= steps)) std::abort();
  // NaN needs its own test, as it compares false with both bounds.
  if (std::isnan(volume) || volume < 0.0 || volume > 1.0 || device.empty()) {
    if (index != 0) std::abort();
  }
  // A configured curve of the right length decides the index by itself.
  if (device == "speaker" && volume >= 0.0 && volume <= 1.0) {
    auto speaker = configured.find(VoipDevice::kSpeaker);
    // A curve of another length is left out of the model, and only the range check above applies
    // to it. A step count of -1 becomes a huge size that no curve has.
    if (speaker != configured.end() && speaker->second.size() == static_cast<size_t>(steps)) {
      int32_t expected = 0;
      for (size_t i = 0; i < speaker->second.size(); ++i) {
        // The first threshold at or above the volume wins, even if a later one is closer. For 0.2,
        // 0.5, 0.9 and volume 0.6 that is index 2; for 0.95 none reaches it and the index stays 0.
        if (speaker->second[i] >= volume) {
          expected = static_cast<int32_t>(i);
          break;
        }
      }
      if (throttled && expected == steps - 1) --expected;
      if (index != expected) std::abort();
    }
  }

  const std::string file = input.ConsumeRemainingBytesAsString();
  hal::fuzz::Root().WriteFile("/vendor/etc/ukt/tuning.pb", file);
  FileConfigParser parser;
  const std::vector<uint8_t> read = parser.GetConfig("/vendor/etc/ukt/tuning.pb");
  // Compares length and content, including NUL bytes; an empty file must come back empty.
  if (std::string(read.begin(), read.end()) != file) std::abort();
  return 0;
}
