#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/tuner/tuners.h"

namespace vendor::zorbel::quenlith::audio::hal::services::platform {

// Put on the Quorv3 tuner of the ForteMedia/Quorv3 hybrid so that the
// hybrid hears the Quorv3 tuner's DSP configuration stages: Notify() is
// passed to each held extension in order; everything else does nothing.
// Holds the extensions without owning them; they outlive it. Called on the
// Quorv3 tuner's thread.
class HybirdExtension : public audio::tuner::TelephonyTuner::Extension {
 public:
  explicit HybirdExtension(std::vector<Extension*> extensions)
      : extensions_(std::move(extensions)) {}

  void UpdateRouting(const std::vector<audio::tuner::tutils::TelephonyRouteConfig>&,
                     const std::vector<audio::tuner::tutils::TelephonyRouteConfig>&) override {}
  void UpdateDspMode(audio::tuner::DspMode, bool) override {}
  void UpdateSoundCardState(bool) override {}
  std::optional<Parameter> GetParameter(std::string_view) override { return std::nullopt; }
  void SetParameter(const Parameter&) override {}
  void Notify(ProcessState state, int sample_rate) override;
  void OnBtHearingAidChanged(bool) override {}
  void Dump(const utils::DumpsysInfo& info) const override;

 private:
  const std::vector<Extension*> extensions_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::platform
