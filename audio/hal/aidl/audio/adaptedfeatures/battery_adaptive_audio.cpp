// Turns route, screen and battery severity events into throttle orders for a playback tuner and a
// speaker. An event updates the strategy under mutex_, then UpdateThrottleControl() asks the
// strategy for both verdicts and compares them with the last ones. A changed verdict is marked
// pending until its listener exists and is told. The speaker is called straight from the event's
// thread, whereas the tuner is called through ProcessPlaybackTunerControl() on the callback
// thread. Initialize() has to succeed first, as events before it are dropped and not replayed.
#define LOG_TAG "AHal::BatteryAdaptiveAudio"

#include "audio/hal/aidl/audio/adaptedfeatures/battery_adaptive_audio.h"

#include <android-base/logging.h>

#include "audio/hal/aidl/utils/adaptedinfo/repeated_thread.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

std::string ToString(BatteryThrottleState state) {
  switch (state) {
    case BatteryThrottleState::Enabled: return "Enabled";
    case BatteryThrottleState::Disabled: return "Disabled";
    case BatteryThrottleState::Bypassed: return "Bypassed";
  }
  return std::to_string(static_cast<int32_t>(state));
}

// --- Strategies ---

bool BatteryThrottleStrategy::IsVoiceUseCase(std::string_view use_case) {
  return use_case == "voip-playback" || use_case == "in-call-playback" ||
         use_case == "telephony-playback" || use_case == "voice-call-downlink";
}

void BatteryThrottleStrategy::UpdateActivePlaybackDevice(const UpdateRouteConfigs& configs) {
  std::lock_guard lock(mutex_);
  // Removals come first, so a device removed and added again in one update ends up listed.
  for (const RouteConfig& config : configs.removed) {
    if (IsMediaUseCase(config.use_case)) RemoveAll(media_devices_, config.device);
    if (IsVoiceUseCase(config.use_case)) RemoveAll(voice_devices_, config.device);
  }
  for (const RouteConfig& config : configs.added) {
    if (IsMediaUseCase(config.use_case)) media_devices_.push_back(config.device);
    if (IsVoiceUseCase(config.use_case)) voice_devices_.push_back(config.device);
  }
}

void BatteryThrottleStrategy::SetScreenOn(bool on) {
  std::lock_guard lock(mutex_);
  screen_on_ = on;
}

void BatteryThrottleStrategy::SetSeverity(int severity) {
  std::lock_guard lock(mutex_);
  severity_ = severity;
}

void BatteryThrottleStrategy::Dump(const utils::DumpsysInfo& info) {
  std::lock_guard lock(mutex_);
  utils::Dumpsys(info, LOG_TAG) << "screen_state: Screen " << (screen_on_ ? "On" : "Off");
  utils::Dumpsys(info, LOG_TAG) << "throttle severity: " << severity_;
  utils::Dumpsys line(info, LOG_TAG);
  line << "active backends:";
  for (const auto& device : media_devices_) line << " " << device;
}

bool WholeSpeakerStrategy::GetSpeakerDeviceThrottleEnabled() {
  std::lock_guard lock(mutex_);
  // Severity starts at -1, so neither the initial value nor 0 throttles; 1 and above do.
  return severity_ >= 1 &&
         (Contains(media_devices_, "speaker") || Contains(media_devices_, "speaker-safe"));
}

BatteryThrottleState WholeSpeakerStrategy::GetPlaybackTunerThrottleState() {
  return BatteryThrottleState::Bypassed;
}

bool MediaSpeakerAndScreenOnStrategy::GetSpeakerDeviceThrottleEnabled() {
  std::lock_guard lock(mutex_);
  return Contains(media_devices_, "speaker") && severity_ >= 1 && screen_on_;
}

BatteryThrottleState MediaSpeakerAndScreenOnStrategy::GetPlaybackTunerThrottleState() {
  std::lock_guard lock(mutex_);
  bool on_speaker = false;
  for (const char* device : {"speaker", "speaker-earpiece", "speaker-safe"}) {
    // Voice routes count here too, unlike in the speaker verdict, which looks at media only.
    on_speaker = on_speaker || Contains(media_devices_, device) || Contains(voice_devices_, device);
  }
  // The order of the checks separates a route without a speaker (Bypassed) from a speaker that
  // isn't throttled (Disabled). Severity 2 on "speaker" gives Enabled with the screen on and
  // Disabled with it off, while no speaker device gives Bypassed at any severity.
  if (!on_speaker) return BatteryThrottleState::Bypassed;
  if (severity_ < 1) return BatteryThrottleState::Disabled;
  return screen_on_ ? BatteryThrottleState::Enabled : BatteryThrottleState::Disabled;
}

// --- The feature ---

class BatteryAdaptiveAudio::ThermalListener : public utils::adaptedinfo::ThermalInfoListener {
 public:
  ThermalListener(BatteryAdaptiveAudio* owner, const BatteryAdaptiveAudioConfig& config)
      : ThermalInfoListener(config.type, config.name), owner_(owner) {}
  void OnThrottlingSeverityChanged(int severity) override {
    owner_->OnThrottlingSeverityChanged(severity);
  }

 private:
  BatteryAdaptiveAudio* const owner_;
};

class BatteryAdaptiveAudio::CallbackThread : public utils::adaptedinfo::RepeatedThread {
 public:
  explicit CallbackThread(BatteryAdaptiveAudio* owner)
      : RepeatedThread(0, 0, "baacl_callback"), owner_(owner) {}
  // Stopped here and not left to the base class: once this destructor has finished, ClientAction()
  // no longer reaches the override and owner_ is gone.
  ~CallbackThread() override { Stop(); }

 protected:
  void ClientAction() override { owner_->ProcessPlaybackTunerControl(); }

 private:
  BatteryAdaptiveAudio* const owner_;
};

// config_ is declared before thermal_listener_, so the listener is built from the filled member;
// the parameter has been moved from by then.
BatteryAdaptiveAudio::BatteryAdaptiveAudio(BatteryAdaptiveAudioConfig config)
    : config_(std::move(config)),
      thermal_listener_(std::make_unique<ThermalListener>(this, config_)) {}

// Done without mutex_, since the worker takes it in ProcessPlaybackTunerControl() and waiting for
// the worker with it held could deadlock.
BatteryAdaptiveAudio::~BatteryAdaptiveAudio() { callback_thread_.reset(); }

utils::adaptedinfo::ThermalInfoListener* BatteryAdaptiveAudio::thermal_listener() {
  return thermal_listener_.get();
}

bool BatteryAdaptiveAudio::Initialize() {
  std::lock_guard lock(mutex_);
  if (config_.strategy == "WholeSpeaker") {
    strategy_ = std::make_unique<WholeSpeakerStrategy>();
  } else if (config_.strategy == "MediaSpeakerAndScreenOn") {
    strategy_ = std::make_unique<MediaSpeakerAndScreenOnStrategy>();
  } else {
    // On a first call an unknown name leaves strategy_ null and initialized_ false, and the
    // initialized_ check in each event handler keeps the null strategy from being used.
    LOG(WARNING) << __func__ << ": unsupported strategy:" << config_.strategy;
    return false;
  }
  callback_thread_ = std::make_unique<CallbackThread>(this);
  initialized_ = true;
  LOG(INFO) << __func__ << ": Enable Battery Adaptive Audio successfully.";
  return true;
}

void BatteryAdaptiveAudio::SetPlaybackTunerBatteryThrottleControl(
    PlaybackTunerBatteryListener* listener) {
  std::lock_guard lock(mutex_);
  tuner_listener_ = listener;
  // Delivers a state decided before this tuner was attached. The old listener may still be in a
  // call on the callback thread, which runs without mutex_, so it must outlive that call.
  if (tuner_update_pending_ && callback_thread_ != nullptr) callback_thread_->Notify();
}

void BatteryAdaptiveAudio::SetSpeakerDeviceBatteryThrottleControl(
    SpeakerCodecBatteryListener* listener) {
  std::lock_guard lock(mutex_);
  speaker_listener_ = listener;
  if (speaker_update_pending_ && speaker_listener_ != nullptr) {
    // Called with mutex_ held, which is not recursive, so the listener must not call back into
    // this object.
    speaker_listener_->OnThrottleCurrentLimitChanged(speaker_throttled_);
    speaker_update_pending_ = false;
  }
}

void BatteryAdaptiveAudio::SetAdaptedInfoRecorder(std::unique_ptr<AdaptedInfoRecorder> recorder) {
  std::lock_guard lock(mutex_);
  recorder_ = std::move(recorder);
}

void BatteryAdaptiveAudio::OnHighestPriorityEdgesChanged(const std::vector<Transfer>& transfers) {
  const UpdateRouteConfigs configs = GetPlaybackUpdateRouteConfigs(transfers);
  std::lock_guard lock(mutex_);
  if (!initialized_) return;
  strategy_->UpdateActivePlaybackDevice(configs);
  UpdateThrottleControl();
}

void BatteryAdaptiveAudio::OnScreenStateChanged(bool on) {
  std::lock_guard lock(mutex_);
  if (!initialized_) return;
  strategy_->SetScreenOn(on);
  UpdateThrottleControl();
}

void BatteryAdaptiveAudio::OnThrottlingSeverityChanged(int severity) {
  std::lock_guard lock(mutex_);
  if (!initialized_) return;
  strategy_->SetSeverity(severity);
  UpdateThrottleControl();
}

void BatteryAdaptiveAudio::UpdateThrottleControl() {
  bool changed = false;
  const BatteryThrottleState state = strategy_->GetPlaybackTunerThrottleState();
  if (state != tuner_state_) {
    tuner_state_ = state;
    // A mark and not a queue: if Enabled turns to Disabled before the worker runs, the tuner is
    // told only Disabled.
    tuner_update_pending_ = true;
    // The metric counts tuner throttling only when a tuner is there to carry it out.
    const bool active = state == BatteryThrottleState::Enabled && tuner_listener_ != nullptr;
    if (active != tuner_throttling_active_) {
      tuner_throttling_active_ = active;
      changed = true;
    }
  }
  const bool speaker = strategy_->GetSpeakerDeviceThrottleEnabled();
  if (speaker != speaker_throttled_) {
    speaker_throttled_ = speaker;
    speaker_update_pending_ = true;
    changed = true;
  }
  if (recorder_ != nullptr && changed) {
    // One activation spans both targets. If the speaker is throttled, then the tuner, then the
    // speaker is released, the second and third change call Activate() again, which ignores a
    // running timer; Deactivate() comes only when both are off.
    if (!tuner_throttling_active_ && !speaker_throttled_) {
      recorder_->Deactivate();
    } else {
      recorder_->Activate();
    }
  }
  if (speaker_update_pending_ && speaker_listener_ != nullptr) {
    LOG(INFO) << __func__ << ": update speaker is throttled :"
              << (speaker_throttled_ ? "true" : "false");
    speaker_listener_->OnThrottleCurrentLimitChanged(speaker_throttled_);
    speaker_update_pending_ = false;
  }
  if (tuner_update_pending_ && callback_thread_ != nullptr) callback_thread_->Notify();
}

void BatteryAdaptiveAudio::ProcessPlaybackTunerControl() {
  PlaybackTunerBatteryListener* listener = nullptr;
  BatteryThrottleState state;
  {
    std::lock_guard lock(mutex_);
    if (!initialized_ || tuner_listener_ == nullptr || !tuner_update_pending_) return;
    listener = tuner_listener_;
    state = tuner_state_;
    // Cleared before the call, so a change that arrives while the tuner is being told sets it anew
    // instead of being wiped out afterwards.
    tuner_update_pending_ = false;
  }
  LOG(INFO) << __func__ << ": update playback tuner with " << ToString(state);
  listener->OnThrottleSeverityChanged(state);
}

void BatteryAdaptiveAudio::Dump(const utils::DumpsysInfo& info) {
  std::lock_guard lock(mutex_);
  utils::Dumpsys(info, LOG_TAG) << "Battery Adaptive Audio:";
  const utils::DumpsysInfo inner = info.Deeper();
  utils::Dumpsys(inner, LOG_TAG) << "PlaybackTuner: " << ToString(tuner_state_)
                                 << (tuner_listener_ != nullptr ? "" : " (no tuner)");
  utils::Dumpsys(inner, LOG_TAG) << "SpeakerDevice: "
                                 << (speaker_listener_ != nullptr ? "connected" : "none")
                                 << ", is_throttling_enabled: "
                                 << (speaker_throttled_ ? "true" : "false");
  // Before a successful Initialize() there is no strategy, so the configured text is shown, even
  // when it names no known strategy.
  utils::Dumpsys(inner, LOG_TAG) << "BAACL strategy: "
                                 << (strategy_ != nullptr ? strategy_->name() : config_.strategy);
  utils::Dumpsys(inner, LOG_TAG) << "thermistor name: " << config_.name
                                 << ", thermistor type: " << config_.type;
  if (strategy_ != nullptr) strategy_->Dump(inner);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
