#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/tuner/telephony_tuner.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quorv3 {

// Hears the configuration stages a member tuner reports to its extensions.
class NotifyReceiver {
 public:
  virtual ~NotifyReceiver() = default;
  virtual void OnNotifyReceived(TelephonyTuner::Extension::ProcessState state, int value) = 0;
};

// Put on the ForteMedia member of the ForteMedia/Quorv3 hybrid so that the
// hybrid hears that member's DSP configuration stages: Notify() is passed
// to each receiver in order; everything else does nothing. Holds the
// receivers without owning them; they outlive it. Called on the member's
// notifying thread.
class HybirdExtension : public TelephonyTuner::Extension {
 public:
  explicit HybirdExtension(std::vector<NotifyReceiver*> receivers)
      : receivers_(std::move(receivers)) {}

  void UpdateRouting(const std::vector<tutils::TelephonyRouteConfig>&,
                     const std::vector<tutils::TelephonyRouteConfig>&) override {}
  void UpdateDspMode(DspMode, bool) override {}
  void UpdateSoundCardState(bool) override {}
  std::optional<Parameter> GetParameter(std::string_view) override { return std::nullopt; }
  void SetParameter(const Parameter&) override {}
  void Notify(ProcessState state, int value) override;
  void OnBtHearingAidChanged(bool) override {}
  // One line "HybirdExtension: <address>".
  void Dump(const utils::DumpsysInfo& info) const override;

 private:
  const std::vector<NotifyReceiver*> receivers_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quorv3
