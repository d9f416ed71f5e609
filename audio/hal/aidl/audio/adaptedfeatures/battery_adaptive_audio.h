#pragma once

#include <android-base/thread_annotations.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/adaptedfeatures/adapted_info_recorder.h"
#include "audio/hal/aidl/audio/adaptedfeatures/battery_throttle_interfaces.h"
#include "audio/hal/aidl/audio/adaptedfeatures/route_config.h"
#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/audio/state/device_state.h"
#include "audio/hal/aidl/utils/adaptedinfo/adapted_info.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

struct BatteryAdaptiveAudioConfig {
  std::string type;
  std::string name;
  std::string strategy;
};

// Decides from the playing devices, the screen and the battery throttling
// severity what the playback tuner and the speaker are told. Its own mutex
// is taken after the feature's.
class BatteryThrottleStrategy {
 public:
  explicit BatteryThrottleStrategy(std::string name) : name_(std::move(name)) {}
  virtual ~BatteryThrottleStrategy() = default;

  static bool IsMediaUseCase(std::string_view use_case) {
    return adaptedfeatures::IsMediaUseCase(use_case);
  }
  static bool IsVoiceUseCase(std::string_view use_case);

  void UpdateActivePlaybackDevice(const UpdateRouteConfigs& configs);
  void SetScreenOn(bool on);
  void SetSeverity(int severity);
  void Dump(const utils::DumpsysInfo& info);
  virtual bool GetSpeakerDeviceThrottleEnabled() = 0;
  virtual BatteryThrottleState GetPlaybackTunerThrottleState() = 0;
  const std::string& name() const { return name_; }

 protected:
  const std::string name_;
  std::mutex mutex_;
  std::vector<std::string> media_devices_ GUARDED_BY(mutex_);
  std::vector<std::string> voice_devices_ GUARDED_BY(mutex_);
  bool screen_on_ GUARDED_BY(mutex_) = false;
  int severity_ GUARDED_BY(mutex_) = -1;
};

// Throttles the speaker route whenever media plays on a speaker while the
// battery is throttled; the tuner is bypassed.
class WholeSpeakerStrategy : public BatteryThrottleStrategy {
 public:
  WholeSpeakerStrategy() : BatteryThrottleStrategy("WholeSpeaker") {}
  bool GetSpeakerDeviceThrottleEnabled() override;
  BatteryThrottleState GetPlaybackTunerThrottleState() override;
};

// Lowers the tuner's loudness (screen on) and throttles the speaker route
// (media on "speaker", screen on) while the battery is throttled.
class MediaSpeakerAndScreenOnStrategy : public BatteryThrottleStrategy {
 public:
  MediaSpeakerAndScreenOnStrategy() : BatteryThrottleStrategy("MediaSpeakerAndScreenOn") {}
  bool GetSpeakerDeviceThrottleEnabled() override;
  BatteryThrottleState GetPlaybackTunerThrottleState() override;
};

// Battery-adaptive audio: follows the battery current-limit severity of one
// thermistor, the playing devices and the screen, and tells the playback
// tuner (on its "baacl_callback" thread, without the mutex) and the speaker
// (at once, with the mutex) what to do. Listener calls are ignored until
// Initialize() succeeds. Counts activations for the metric hub.
class BatteryAdaptiveAudio : public RoutingGraphListener,
                             public DeviceStateListener,
                             public utils::Dumpable {
 public:
  explicit BatteryAdaptiveAudio(BatteryAdaptiveAudioConfig config);
  ~BatteryAdaptiveAudio() override;

  // Creates the configured strategy and the callback thread.
  bool Initialize();
  // Registered with the thermal information provider.
  utils::adaptedinfo::ThermalInfoListener* thermal_listener();
  void SetPlaybackTunerBatteryThrottleControl(PlaybackTunerBatteryListener* listener);
  void SetSpeakerDeviceBatteryThrottleControl(SpeakerCodecBatteryListener* listener);
  // Attached by the composition root (feature 1).
  void SetAdaptedInfoRecorder(std::unique_ptr<AdaptedInfoRecorder> recorder);

  void OnHighestPriorityEdgesChanged(const std::vector<Transfer>& transfers) override;
  void OnScreenStateChanged(bool on) override;
  void OnThrottlingSeverityChanged(int severity);
  void Dump(const utils::DumpsysInfo& info) override;
  const BatteryAdaptiveAudioConfig& config() const { return config_; }

 private:
  class ThermalListener;
  class CallbackThread;
  void UpdateThrottleControl() REQUIRES(mutex_);
  void ProcessPlaybackTunerControl();

  const BatteryAdaptiveAudioConfig config_;
  std::mutex mutex_;
  std::unique_ptr<BatteryThrottleStrategy> strategy_ GUARDED_BY(mutex_);
  std::unique_ptr<ThermalListener> thermal_listener_;
  PlaybackTunerBatteryListener* tuner_listener_ GUARDED_BY(mutex_) = nullptr;
  SpeakerCodecBatteryListener* speaker_listener_ GUARDED_BY(mutex_) = nullptr;
  BatteryThrottleState tuner_state_ GUARDED_BY(mutex_) = BatteryThrottleState::Bypassed;
  bool tuner_update_pending_ GUARDED_BY(mutex_) = false;
  bool tuner_throttling_active_ GUARDED_BY(mutex_) = false;
  bool speaker_throttled_ GUARDED_BY(mutex_) = false;
  bool speaker_update_pending_ GUARDED_BY(mutex_) = false;
  std::unique_ptr<AdaptedInfoRecorder> recorder_ GUARDED_BY(mutex_);
  bool initialized_ GUARDED_BY(mutex_) = false;
  // Last: stopped before the rest goes.
  std::unique_ptr<CallbackThread> callback_thread_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
