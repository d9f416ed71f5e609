// The speaker-compensation curve files and the cases' condition and output
// texts. A parsed curve holds pairs of finite values; a parsed case list has
// keys with known indices and two curves per case.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "audio/hal/aidl/audio/tuner/compensation/telephony_speaker_compensation.h"
#include "fuzz/support/fuzz_support.h"

using namespace vendor::zorbel::quenlith::audio::hal::audio;
using tuner::compensation::TelephonySpeakerCompensation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string condition = input.ConsumeRandomLengthString(64);
  const std::string second_condition = input.ConsumeRandomLengthString(64);
  const std::string curve = input.ConsumeRemainingBytesAsString();

  if (auto values = TelephonySpeakerCompensation::ParseQuantity(curve)) {
    if (values->size() % 2 != 0) std::abort();
    for (float value : *values) {
      if (!std::isfinite(value)) std::abort();
    }
  }

  hal::fuzz::Root().WriteFile("/vendor/etc/compensation/curve.txt", curve);
  TunerConfig config{.name = "TelephonySpeakerCompensation", .arguments = {}, .scenarios = {}};
  config.scenarios.emplace_back(condition, "LeftChannel:curve.txt RightChannel:curve.txt");
  config.scenarios.emplace_back(second_condition, "LeftChannel:curve.txt RightChannel:none.txt");
  TelephonySpeakerCompensation compensation(nullptr);
  if (compensation.ParseConfig(TelephonySpeakerCompensation::GetConfig(config))) {
    if (compensation.case_count() != 2 || compensation.index_count() == 0) std::abort();
  }
  // Posture changes without a bridge send nothing and must not fail.
  compensation.OnSensorValueChanged(90);
  compensation.OnScreenRotationChanged(ScreenRotation::DEG_90);
  return 0;
}
