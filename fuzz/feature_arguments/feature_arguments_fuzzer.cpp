// Argument texts of the platform configuration's protection features: the
// battery mitigation control's "key=value" tokens and the sound-dose
// bridge's "Curves" value. Input: one byte picks the codec, then the two
// texts separated by a NUL byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/hal/aidl/audio/adaptedfeatures/battery_mitigation_control.h"
#include "audio/hal/aidl/audio/sound_dose/ukt/ukt_sound_dose_bridge.h"

namespace {

using vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures::BatteryMitigationControl;
using vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt::UktSoundDoseBridge;
using vendor::zorbel::quenlith::audio::hal::utils::mixer::Mixer;

// Takes every write.
class NullMixer : public Mixer {
 public:
  // Writes report success but store nothing, so reads return the same fixed answers whatever was
  // set before.
  bool Open(int) override { return true; }
  void Close() override {}
  bool IsOpen() const override { return true; }
  std::optional<std::string> GetName() const override { return "fuzz"; }
  bool HasControl(std::string_view) const override { return true; }
  // Agrees with the single element that GetIntegerArray() returns.
  std::optional<int> GetNumValues(std::string_view) const override { return 1; }
  std::optional<int> GetIntegerValue(std::string_view) const override { return 0; }
  bool SetIntegerValue(std::string_view, int) override { return true; }
  std::optional<std::vector<int>> GetIntegerArray(std::string_view) const override {
    return std::vector<int>{0};
  }
  bool SetIntegerArray(std::string_view, const std::vector<int>&) override { return true; }
  bool SetEnumValue(std::string_view, std::string_view) override { return true; }
  std::optional<std::string> GetEnumValue(std::string_view) const override { return "1ms"; }
  // The one read that fails; the caller's buffer is left untouched.
  bool GetByteArray(std::string_view, void*, size_t) const override { return false; }
  bool SetByteArray(std::string_view, const void*, size_t) override { return true; }
  bool UpdateControls() override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  static const char* const kCodecs[] = {"cs35l41", "cs35l43", "tas25xx", "max98390"};
  const std::string codec = kCodecs[provider.ConsumeIntegralInRange<int>(0, 3)];
  const std::string rest = provider.ConsumeRemainingBytesAsString();
  // "a=1", NUL, "b" gives the arguments "a=1" and the curves "b"; later NULs stay in the curves.
  // Without a NUL the whole text is arguments. That case needs its own test, since npos + 1 wraps
  // to 0 and would pass the same text as curves too.
  const size_t split = rest.find('\0');
  const std::string arguments = rest.substr(0, split);
  const std::string curves = split == std::string::npos ? "" : rest.substr(split + 1);

  // Shared by all runs, which is harmless as it has no state, and it outlives the control and the
  // bridge that are given it.
  static NullMixer mixer;
  {
    BatteryMitigationControl control(&mixer);
    control.SetArguments(arguments, codec);
    // Must hold for any argument text, malformed or empty, and for each of the four codecs.
    if (control.mitigating_pcm_ramp() < 0 || control.throttle_duration_ms() < 0 ||
        control.mitigating_digital_volume() < 0 || control.target_level() < 0 ||
        control.target_level() > 5) {
      std::abort();
    }
  }

  UktSoundDoseBridge bridge(mixer, nullptr);
  bridge.ParseArgs(curves);
  for (const auto& [name, segments] : bridge.curves()) {
    // A name may be stored only with at least one segment.
    if (segments.empty()) std::abort();
    for (size_t i = 0; i < segments.size(); ++i) {
      const auto& s = segments[i];
      if (s.slope == 0 || !std::isfinite(s.slope) || !std::isfinite(s.input) ||
          !std::isfinite(s.output)) {
        std::abort();
      }
      // Inputs must not decrease, but equal neighbours pass: 80, 80, 90 is accepted and 90, 80
      // aborts. The finiteness test comes first because a NaN would slip through this comparison.
      if (i > 0 && segments[i - 1].input > s.input) std::abort();
    }
    // The first key's curve applies to an accessory whose name holds it.
    bridge.OnAccessoryConnected(1, name);
    // With the accessory connected, each level must be accepted and give a finite dBA value.
    for (float rs2 : {80.0f, 92.5f, 100.0f}) {
      if (!bridge.SetOutputRs2(rs2) || !std::isfinite(bridge.rs2_value_dba())) std::abort();
    }
    // Stops after the first entry, so one curve is examined per input; if no curve was parsed, the
    // body never runs.
    break;
  }
  return 0;
}
