/*
 * Stores what the telephony tuner base passes to its two hooks, route updates and VoIP volumes,
 * for a test to compare. Routing and SetVolume calls enter through the base, which works out the
 * differences and the gain before the hooks run. The other notifier callbacks are empty and
 * nothing is forwarded to extensions, so an added extension hears only what a test sends through
 * the public fan-out helpers.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/tuner/telephony_tuner.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::testing {

// A telephony tuner that records the route updates and VoIP volumes the
// base hands it and does nothing else. The fan-out helpers are public.
class FakeTelephonyTuner : public TelephonyTuner {
 public:
  // One call of UpdateTuningConfiguration. The defaulted comparison goes through both lists
  // element by element, so the order of the routes matters.
  struct Update {
    std::vector<TelephonyRouteConfig> removed;
    std::vector<TelephonyRouteConfig> added;
    bool operator==(const Update&) const = default;
  };

  bool Initialize() override { return true; }
  void Deinitialize() override {}
  bool UpdateTuningConfiguration(const std::vector<TelephonyRouteConfig>& removed,
                                 const std::vector<TelephonyRouteConfig>& added) override {
    // The lists are copied because the base passes locals that end with its callback. A graph
    // change that both removes and adds routes leaves two entries, the removal first.
    updates.push_back({removed, added});
    return true;
  }
  bool SetVoiceVolume(float) override { return true; }
  bool SetMicMute(bool) override { return true; }
  // An empty optional stands for no known mute state, whatever SetMicMute was given before.
  std::optional<bool> GetMicMute() override { return std::nullopt; }
  std::optional<bool> GetParameter(std::string_view) override { return std::nullopt; }
  void SetParameter(std::string_view, bool) override {}
  void Dump(const utils::DumpsysInfo&) override {}
  void OnDspModePostChanged(DspMode) override {}
  void OnDspModePreChanged(DspMode) override {}
  void OnAccessoryConnected(int, const std::string&) override {}
  void OnAccessoryDisconnected(int) override {}
  void OnScoModeChanged(ScoMode) override {}
  void OnScoNrecChanged(bool) override {}
  void OnSourceMetadataChanged(
      std::string_view, const services::core::StreamManagerInterface::SourceMetadata&) override {}
  void OnSinkMetadataChanged(std::string_view,
                             const services::core::StreamManagerInterface::SinkMetadata&) override {
  }
  void OnSoundCardStateChanged(bool) override {}
  void OnThermalThrottleStateChanged(bool) override {}
  void OnStreamStarted(std::string_view, int32_t) override {}
  void OnStreamStopped(std::string_view, int32_t) override {}
  bool WriteBuffer(const void*, size_t) override { return false; }
  bool WriteReadBuffer(const void*, size_t, void*, size_t&) override { return false; }
  int32_t TuningId() const override { return 0; }
  void ResetNotifier() override {}
  bool ShouldNotify() const override { return false; }
  void set_listeners(std::vector<RuntimeTuningListener*>) override {}

  using TelephonyTuner::DeliverDspModeToExtensions;
  using TelephonyTuner::DeliverOnBtHearingAidChanged;
  using TelephonyTuner::DeliverRoutingUpdateToExtensions;
  using TelephonyTuner::DeliverSoundCardStateToExtensions;
  using TelephonyTuner::DumpToExtensions;
  using TelephonyTuner::GetParametersFromExtensions;
  using TelephonyTuner::NotifyToExtensions;
  using TelephonyTuner::SetParametersToExtensions;

  std::vector<Update> updates;
  std::vector<float> voip_volumes;

 protected:
  bool SetVoipVolume(float volume) override {
    // SetVolume passes on the first channel only, so gains of 0.3 and 0.8 record just 0.3, and an
    // empty list records nothing. The result true becomes SetVolume's own result.
    voip_volumes.push_back(volume);
    return true;
  }
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::testing
