#pragma once

#include <android-base/thread_annotations.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/tuner/telephony_tuner.h"
#include "audio/hal/aidl/audio/tuner/tuning_adapters.h"
#include "audio/hal/aidl/audio/tuner/tutils/file_config_parser.h"
#include "audio/hal/aidl/audio/tuner/tutils/voip_volume_curve.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quorv3 {

// The telephony tuner of VoIP calls on the DSP's Quorv3 module. While the
// DSP runs Telephony_QUORV3 and the card is online, every pass picks the
// downlink and uplink ".pb" files of the output device from the resource
// folder "quorv3" (sent only when the device or the AEC/NS flags change),
// then writes the downlink mute and volume index (with a VoIP playback
// route) and the uplink mute.
//
// Called from the router's thread, the DSP mode adapter, "sc-notify",
// stream and binder threads; one mutex serializes every operation, and the
// adapters, the file reader and the curve are called with it held.
class Quorv3 : public TelephonyTuner {
 public:
  // Variant of the tuning files, chosen from the output device.
  enum class ConfigVariant : int32_t {
    kSpeaker = 0,
    kExternalSpeaker = 1,
    kDock = 2,
    kWiredHeadset = 3,
    kBluetoothHeadset = 4,
    kHandset = 5,
    kHandsetHac = 6,
  };

  // `curve` may be null (index 0).
  Quorv3(std::unique_ptr<TelephonyTuningAdapter> tuning_adapter,
         std::unique_ptr<TelephonyVolumeAdapter> volume_adapter,
         std::unique_ptr<tutils::VoipVolumeCurve> curve,
         std::unique_ptr<tutils::ConfigParser> file_reader);

  void Dump(const utils::DumpsysInfo& info) override;
  bool Initialize() override { return true; }
  void Deinitialize() override {}
  bool UpdateTuningConfiguration(const std::vector<TelephonyRouteConfig>& removed,
                                 const std::vector<TelephonyRouteConfig>& added) override;
  bool SetVoiceVolume(float) override { return true; }
  bool SetMicMute(bool mute) override;
  std::optional<bool> GetMicMute() override;
  std::optional<bool> GetParameter(std::string_view) override { return std::nullopt; }
  void SetParameter(std::string_view, bool) override {}

  void OnDspModePostChanged(DspMode mode) override;
  void OnDspModePreChanged(DspMode mode) override;
  void OnAccessoryConnected(int, const std::string&) override {}
  void OnAccessoryDisconnected(int) override {}
  void OnScoModeChanged(ScoMode) override {}
  void OnScoNrecChanged(bool) override {}
  void OnSourceMetadataChanged(
      std::string_view, const services::core::StreamManagerInterface::SourceMetadata&) override {}
  void OnSinkMetadataChanged(std::string_view use_case,
                             const services::core::StreamManagerInterface::SinkMetadata& metadata)
      override;
  void OnSoundCardStateChanged(bool online) override;
  void OnHacStateChanged(bool enabled) override;
  void OnThermalThrottleStateChanged(bool) override {}
  void OnStreamStarted(std::string_view, int32_t) override {}
  void OnStreamStopped(std::string_view, int32_t) override {}

  bool WriteBuffer(const void*, size_t) override { return true; }
  bool WriteReadBuffer(const void*, size_t, void*, size_t&) override { return true; }
  int32_t TuningId() const override { return 0; }
  void ResetNotifier() override {}
  bool ShouldNotify() const override { return false; }
  void set_listeners(std::vector<RuntimeTuningListener*>) override {}

  static ConfigVariant GetConfigVariant(const std::string& device, bool hac, bool bt_hearing_aid);
  // The tuning file names of a variant.
  static std::string DownlinkFile(ConfigVariant variant);
  static std::string UplinkFile(ConfigVariant variant, bool aec, bool ns);

 protected:
  bool SetVoipVolume(float volume) override;

 private:
  void CheckAndUpdate() REQUIRES(mutex_);
  std::optional<TelephonyRouteConfig> GetActiveRouteConfig(std::string_view use_case) const
      REQUIRES(mutex_);
  void UpdateDownlink(const std::string& device) REQUIRES(mutex_);
  void UpdateUplink(const std::string& device, bool aec, bool ns) REQUIRES(mutex_);
  std::vector<uint8_t> ReadTuningFile(const std::string& name) REQUIRES(mutex_);

  std::mutex mutex_;
  const std::unique_ptr<TelephonyTuningAdapter> tuning_adapter_;
  const std::unique_ptr<TelephonyVolumeAdapter> volume_adapter_;
  const std::unique_ptr<tutils::VoipVolumeCurve> curve_ GUARDED_BY(mutex_);
  const std::unique_ptr<tutils::ConfigParser> file_reader_ GUARDED_BY(mutex_);
  std::vector<TelephonyRouteConfig> routes_ GUARDED_BY(mutex_);  // newest first
  std::optional<TelephonyRouteConfig> current_route_config_ GUARDED_BY(mutex_);
  bool mic_mute_ GUARDED_BY(mutex_) = false;
  bool is_card_online_ GUARDED_BY(mutex_) = true;
  float voip_volume_ GUARDED_BY(mutex_) = 0.0f;
  DspMode dsp_mode_ GUARDED_BY(mutex_) = DspMode::kUnknown;
  bool is_hac_enabled_ GUARDED_BY(mutex_) = false;
  bool is_bt_hearing_aid_active_ GUARDED_BY(mutex_) = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quorv3
