#pragma once

#include <android-base/thread_annotations.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/hal/aidl/audio/device/device.h"
#include "audio/hal/aidl/audio/device/speaker/adapted_route_control.h"
#include "audio/hal/aidl/audio/device/speaker/codec_interface.h"
#include "audio/hal/aidl/audio/device/speaker/speaker_interfaces.h"
#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/audio/path_controller.h"
#include "audio/hal/aidl/audio/state/device_state.h"
#include "audio/hal/aidl/audio/state/telephony_configuration.h"
#include "audio/hal/aidl/audio/stream/tinyalsa_pcm_driver_operations.h"
#include "audio/hal/aidl/utils/adaptedinfo/adapted_info.h"
#include "audio/hal/aidl/utils/soundcardstate/sound_card_state.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {

// The loudspeaker amplifiers ("device-speaker") for the ports "speaker",
// "speaker-safe" and "speaker-earpiece". Owns the amplifier codec and runs
// its "codec-health" thread (from construction) and "apply-calibration"
// thread (from Initialize); adds the IV feedback capture (PCM 15), the
// adapted routes and the four-speaker rotation paths around it.
// Routing calls (Enable, Disable, Configure, Commit) come with the router
// mutex held; Enable, Disable, the audio-mode and battery hooks and the
// calibration thread are serialised by the speaker mutex; the rotation and
// screen hooks run without it. Failures of paths and PCMs are logged only.
class Speaker : public Device,
                public SpeakerCodecBatteryListener,
                public TelephonyConfigurationListener,
                public DeviceStateListener,
                public SpeakerPowerInterface,
                public utils::SoundCardStateListener {
 public:
  static constexpr char kName[] = "device-speaker";
  static constexpr char kIvPath[] = "hostless-ulC spk-vi";
  static constexpr int32_t kIvPcmDevice = 15;

  // `codec`, `path_controller`, `metric` and `sensor` may be null.
  Speaker(std::unique_ptr<CodecInterface> codec, PathController* path_controller, int card,
          metric::AudioMetric* metric, utils::adaptedinfo::SensorWrapper* sensor,
          const std::string& args);
  ~Speaker() override;

  void Dump(const utils::DumpsysInfo& info) override;
  bool Initialize() override;
  bool Enable(const std::string& port) override;
  bool Disable(const std::string& port) override;
  int Configure(const std::string& port, const InterfaceConfig& config) override;
  bool Commit() override { return true; }

  void OnThrottleCurrentLimitChanged(bool on) override;
  void OnAudioModeChanged(AudioMode mode) override;
  void OnScreenRotationChanged(ScreenRotation rotation) override;
  void OnScreenStateChanged(bool on) override;
  std::vector<float> GetSpeakerPower() override;
  void OnSoundCardStateChanged(bool online) override;

  // Start-up only (the battery mitigation control).
  void AddStateListener(StateListener* listener) { state_listeners_.push_back(listener); }
  void SetAlwaysAvailableDisplayEnabled(bool enabled);
  bool always_available_display();

  int speaker_count() const { return speaker_count_; }
  CodecInterface* codec() const { return codec_.get(); }
  AdaptedRouteControl* adapted_route_control() const { return adapted_route_control_.get(); }
  // Joins the calibration thread (tests and the host run wait for it).
  void WaitForCalibration();

 private:
  struct CurrentConfig {
    std::string port;
    bool voice = false;
    bool hac = false;
  };
  class ProximityListener;

  void ParseArgs(const std::string& args);
  void EnableIv() REQUIRES(mutex_);
  void DisableIv() REQUIRES(mutex_);
  void UpdateSensorCallback() REQUIRES(mutex_);
  bool CanRotate(ScreenRotation rotation);
  void ApplyRotation(int degrees);
  void ApplyRotationPlaybackOnly(int degrees);
  bool InCall() const;

  std::unique_ptr<CodecInterface> codec_;
  PathController* const path_controller_;
  const int card_;
  int speaker_count_ = 2;
  std::atomic<AudioMode> audio_mode_ = AudioMode::NORMAL;
  metric::AudioMetric* const metric_;
  utils::adaptedinfo::SensorWrapper* const sensor_;
  std::unique_ptr<AdaptedRouteControl> adapted_route_control_;
  std::unique_ptr<ProximityListener> proximity_listener_;
  std::mutex mutex_;
  std::unique_ptr<TinyalsaPcmDriverOperations> iv_capture_ GUARDED_BY(mutex_);
  std::thread health_thread_;
  std::thread calibration_thread_;
  bool acoustic_shock_supported_ = false;
  bool proximity_registered_ GUARDED_BY(mutex_) = false;
  bool rotation_supported_ = false;
  std::optional<CurrentConfig> current_config_;
  std::vector<StateListener*> state_listeners_;
  bool has_speaker_earpiece_ = true;
  // Rotation state: the device-state notifier's thread and Enable (router).
  std::mutex rotation_mutex_;
  int applied_rotation_ = -1;
  int applied_playback_rotation_ = -1;
  ScreenRotation screen_rotation_ = ScreenRotation::DEG_0;
  bool always_available_display_ GUARDED_BY(mutex_) = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
