#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/tuner/quorv3/hybird_extension.h"
#include "audio/hal/aidl/audio/tuner/telephony_tuner.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quorv3 {

// The one telephony tuner of a platform with both voice modules: cellular
// calls go to a ForteMedia member (voice calls only), VoIP calls to a
// Quorv3 member. Every notification is fanned out to the members in list
// order (ForteMedia first); the hybrid keeps extensions of its own and
// relays the ForteMedia member's configuration stages to them (through a
// HybirdExtension on that member). Run-time tuning goes to the target set
// by the factory. No lock of its own: each member guards its state, the
// base its extension list; called on the notifiers' threads.
class FmQuorv3Hybrid : public TelephonyTuner, public NotifyReceiver {
 public:
  // Null members are left out.
  explicit FmQuorv3Hybrid(std::vector<std::unique_ptr<TelephonyTuner>> members);
  // The hybrid over the ForteMedia tuner (built voice-call-only) and the
  // Quorv3 tuner, either may be null: the ForteMedia member gets a
  // HybirdExtension relaying to the hybrid and becomes the run-time tuning
  // target.
  static std::unique_ptr<FmQuorv3Hybrid> Make(std::unique_ptr<TelephonyTuner> fortemedia,
                                              std::unique_ptr<TelephonyTuner> quorv3);

  void set_runtime_tuning_target(RuntimeTuningInterface* target) { runtime_tuning_ = target; }
  const std::vector<std::unique_ptr<TelephonyTuner>>& members() const { return members_; }

  void Dump(const utils::DumpsysInfo& info) override;
  bool Initialize() override;
  void Deinitialize() override;
  bool UpdateTuningConfiguration(const std::vector<TelephonyRouteConfig>& removed,
                                 const std::vector<TelephonyRouteConfig>& added) override;
  bool SetVoiceVolume(float volume) override;
  bool SetMicMute(bool mute) override;
  std::optional<bool> GetMicMute() override;
  std::optional<bool> GetParameter(std::string_view key) override;
  void SetParameter(std::string_view key, bool value) override;

  void OnDspModePostChanged(DspMode mode) override;
  void OnDspModePreChanged(DspMode mode) override;
  void OnAccessoryConnected(int port_id, const std::string& name) override;
  void OnAccessoryDisconnected(int port_id) override;
  void OnScoModeChanged(ScoMode mode) override;
  void OnScoNrecChanged(bool nrec) override;
  void OnSourceMetadataChanged(
      std::string_view use_case,
      const services::core::StreamManagerInterface::SourceMetadata& metadata) override;
  void OnSinkMetadataChanged(std::string_view use_case,
                             const services::core::StreamManagerInterface::SinkMetadata& metadata)
      override;
  void OnSoundCardStateChanged(bool online) override;
  void OnCellularInfoChanged(const CellularInfo& info) override;
  void OnCallStateChanged(const CallState& state) override;
  void OnTtyModeChanged(TtyMode mode) override;
  void OnHacStateChanged(bool enabled) override;
  void OnAudioModeChanged(::aidl::android::media::audio::common::AudioMode mode) override;
  void OnScreenRotationChanged(ScreenRotation rotation) override;
  void OnScreenStateChanged(bool on) override;
  void OnCameraTypeChanged(CameraType type) override;
  void OnThermalThrottleStateChanged(bool throttled) override;
  void OnStreamStarted(std::string_view use_case, int32_t stream_id) override;
  void OnStreamStopped(std::string_view use_case, int32_t stream_id) override;

  bool WriteBuffer(const void* request, size_t size) override;
  bool WriteReadBuffer(const void* request, size_t size, void* reply,
                       size_t& reply_size) override;
  int32_t TuningId() const override;
  void ResetNotifier() override;
  bool ShouldNotify() const override;
  void set_listeners(std::vector<RuntimeTuningListener*> listeners) override;

  void OnNotifyReceived(Extension::ProcessState state, int value) override;

 protected:
  bool SetVoipVolume(float volume) override;

 private:
  template <typename Call>
  void ForEach(Call call) {
    for (const auto& member : members_) call(*member);
  }
  template <typename Call>
  bool Any(Call call) {
    bool any = false;
    for (const auto& member : members_) any = call(*member) || any;
    return any;
  }

  std::vector<std::unique_ptr<TelephonyTuner>> members_;
  RuntimeTuningInterface* runtime_tuning_ = nullptr;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quorv3
