// Ties the amplifier codec, the IV capture stream, the adapted routes and the rotation paths into
// one routable device. The constructor parses the argument string and starts the health thread;
// Initialize starts calibration and returns once that thread owns the speaker mutex. Enable and
// Disable then drive the parts in a fixed order under that mutex, while Configure only compares
// and records the requested use. Rotation has its own mutex, taken inside the speaker mutex in
// Enable and alone in OnScreenRotationChanged.
#define LOG_TAG "AHal::Speaker"

#include "audio/hal/aidl/audio/device/speaker/speaker.h"

#include <android-base/logging.h>
#include <pthread.h>

#include <future>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {

namespace {

const char* BoolText(bool value) { return value ? "true" : "false"; }

// The kernel keeps 15 characters of a thread name.
void SetThreadName(std::string_view name) {
  // A longer name would make the call fail and leave the thread unnamed, so it is cut:
  // "apply-calibration" becomes "apply-calibrati".
  pthread_setname_np(pthread_self(), std::string(name.substr(0, 15)).c_str());
}

}  // namespace

// Feeds proximity values to the adapted route control (sensor thread).
class Speaker::ProximityListener : public utils::adaptedinfo::SensorValueListener {
 public:
  explicit ProximityListener(AdaptedRouteControl* control) : control_(control) {}
  void OnSensorValueChanged(int value) override { control_->SetProximitySensorValue(value); }

 private:
  // Not owned; the control must outlive the sensor registration.
  AdaptedRouteControl* const control_;
};

Speaker::Speaker(std::unique_ptr<CodecInterface> codec, PathController* path_controller, int card,
                 metric::AudioMetric* metric, utils::adaptedinfo::SensorWrapper* sensor,
                 const std::string& args)
    : Device(kName),
      codec_(std::move(codec)),
      path_controller_(path_controller),
      card_(card),
      metric_(metric),
      sensor_(sensor) {
  LOG(INFO) << __func__ << ": args = " << args;
  ParseArgs(args);
  // Sent before the health thread starts, and also when the arguments gave no count, in which case
  // the codec gets the default of 2.
  if (codec_ != nullptr) codec_->UpdateSpeakerCount(speaker_count_);
  device_state_listener_ = this;
  if (codec_ != nullptr) {
    // Members are initialised before the constructor body runs, so the thread finds mutex_ and
    // codec_ ready. It uses this object until the destructor joins it.
    health_thread_ = std::thread([this] {
      SetThreadName("codec-health");
      codec_->ProcessHealthDataThread(mutex_);
    });
  }
  if (path_controller_ != nullptr) {
    adapted_route_control_ = std::make_unique<AdaptedRouteControl>(path_controller_, metric_);
  }
}

// Both threads are told to stop before either is joined. ExitProcessHealthDataThread takes the
// mutex itself, so it must be called unlocked, and the mutex must be free during the joins because
// both threads lock it. The proximity listener is unregistered here, before its object is
// destroyed with the members.
Speaker::~Speaker() {
  if (codec_ != nullptr) {
    codec_->ExitProcessHealthDataThread(mutex_);
    {
      std::lock_guard lock(mutex_);
      codec_->ExitApplyCalibrationThread();
    }
  }
  if (health_thread_.joinable()) health_thread_.join();
  if (calibration_thread_.joinable()) calibration_thread_.join();
  std::lock_guard lock(mutex_);
  if (proximity_registered_ && sensor_ != nullptr) sensor_->UnregisterListener(proximity_listener_.get());
}

void Speaker::ParseArgs(const std::string& args) {
  if (size_t pos = args.find("SpeakerNum="); pos != std::string::npos) {
    // sizeof counts the terminator, hence the -1. Just one character is read: "SpeakerNum=4" gives
    // 4, while "SpeakerNum=12" gives 1 and is refused, which leaves the count at 2.
    const size_t value = pos + sizeof("SpeakerNum=") - 1;
    const int count = value < args.size() ? args[value] - '0' : -1;
    if (count >= 2 && count <= 4) {
      speaker_count_ = count;
      LOG(INFO) << "SetArgs: speaker count is " << speaker_count_;
    } else {
      LOG(ERROR) << "SetArgs: invalid speaker number "
                 << (value < args.size() ? std::string(1, args[value]) : std::string());
    }
  }
  if (args.find("AcousticShockProtection") != std::string::npos) {
    acoustic_shock_supported_ = true;
    LOG(INFO) << "SetArgs: acoutic shock is enabled";
  }
  if (args.find("Rotation") != std::string::npos) {
    rotation_supported_ = true;
    LOG(INFO) << "SetArgs: rotation is enabled";
  }
  if (args.find("NoSpeakerEarpiece") != std::string::npos) {
    has_speaker_earpiece_ = false;
    LOG(INFO) << "SetArgs: project doesn't have speaker-earpiece";
  }
}

bool Speaker::Initialize() {
  // A calibration thread that has not been joined yet keeps a repeated call from starting a second
  // one.
  if (codec_ != nullptr && !calibration_thread_.joinable()) {
    // Returns once the thread holds the speaker mutex, so that calibration
    // comes before the first Enable (its mixer reset would undo the
    // speaker's paths).
    auto locked = std::make_shared<std::promise<void>>();
    std::future<void> holding = locked->get_future();
    calibration_thread_ = std::thread([this, locked] {
      SetThreadName("apply-calibration");
      std::lock_guard lock(mutex_);
      locked->set_value();
      codec_->ApplyCalibrationThread();
    });
    holding.wait();
  }
  if (acoustic_shock_supported_) {
    if (adapted_route_control_ == nullptr || sensor_ == nullptr) {
      LOG(ERROR) << __func__
                 << ": acoustic is supported but path control or sensor wrapper are invalid.";
    } else {
      // Only created here; UpdateSensorCallback registers it with the sensor when the route
      // control asks for it.
      proximity_listener_ = std::make_unique<ProximityListener>(adapted_route_control_.get());
    }
  }
  return true;
}

void Speaker::WaitForCalibration() {
  if (calibration_thread_.joinable()) calibration_thread_.join();
}

// Opens the feedback path first and then starts a fresh stream on it. A period of 480 frames at
// 48000 Hz lasts 10 ms, so two periods buffer 20 ms.
void Speaker::EnableIv() {
  if (path_controller_ == nullptr || !path_controller_->ApplyPath(kIvPath)) {
    LOG(ERROR) << "EnableIv: Apply hostless path failed";
  }
  const AlsaPcmDeviceConfig config{.direction = false,
                                   .pcm_device = kIvPcmDevice,
                                   .channels = 2,
                                   .rate = 48000,
                                   .period_size = 480,
                                   .period_count = 2,
                                   .pcm_type = PcmType::INT_16_BIT};
  // Destroys the old stream before the new one is built; plain assignment would build the new one
  // first, with both existing for the same PCM device.
  iv_capture_.reset();
  iv_capture_ = std::make_unique<TinyalsaPcmDriverOperations>(card_, config, false);
  if (!iv_capture_->Start()) LOG(ERROR) << "EnableIv: pcm start failed";
}

// Stops the stream but keeps its object, which the next EnableIv or the destructor releases.
void Speaker::DisableIv() {
  if (path_controller_ == nullptr || !path_controller_->ResetPath(kIvPath)) {
    LOG(ERROR) << "DisableIv: Reset hostless path failed";
  }
  if (iv_capture_ != nullptr) iv_capture_->Stop();
}

bool Speaker::InCall() const {
  // One read of the atomic, so both comparisons see the same mode even if it changes meanwhile.
  // The rotation hook gets here without the speaker mutex.
  const AudioMode mode = audio_mode_;
  return mode == AudioMode::IN_CALL || mode == AudioMode::IN_COMMUNICATION;
}

bool Speaker::CanRotate(ScreenRotation rotation) {
  return codec_ != nullptr && codec_->IsCodecReady() && speaker_count_ == 4 &&
         static_cast<int>(rotation) <= static_cast<int>(ScreenRotation::DEG_270);
}

// The route control learns of the port before UpdateSensorCallback asks it whether proximity is
// needed. State listeners hear kActive before the codec is enabled. The result is true whatever
// the single steps report.
bool Speaker::Enable(const std::string& port) {
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__ << ": " << port;
  EnableIv();
  if (adapted_route_control_ != nullptr) adapted_route_control_->Enable(port);
  for (StateListener* listener : state_listeners_) listener->OnStateChanged(State::kActive, port);
  UpdateSensorCallback();
  if (codec_ != nullptr) codec_->Enable(port);
  if (rotation_supported_) {
    // Lock order is mutex_ and then rotation_mutex_; code that holds the rotation mutex must not
    // go on to take mutex_.
    std::lock_guard rotation_lock(rotation_mutex_);
    if (InCall()) {
      // Marks the playback path as not applied, without resetting it, so that the first Enable or
      // rotation outside a call applies it again even at an unchanged angle.
      applied_playback_rotation_ = -1;
    } else {
      const int degrees = static_cast<int>(screen_rotation_) * 90;
      // Both paths must be in place to skip the work. After a call at 90 degrees the playback
      // angle is -1, so this is false; ApplyRotation(90) then returns early and only the playback
      // path is applied.
      const bool applied = applied_playback_rotation_ >= 0 && applied_rotation_ == degrees;
      if (!applied && CanRotate(screen_rotation_)) {
        ApplyRotation(degrees);
        ApplyRotationPlaybackOnly(degrees);
      }
    }
  }
  return true;
}

// Listeners hear kIdle before the route control and the codec are disabled. As in Enable, the
// sensor callback is updated after the route control knows about the port.
bool Speaker::Disable(const std::string& port) {
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__ << ": " << port;
  DisableIv();
  for (StateListener* listener : state_listeners_) {
    listener->OnStateChanged(State::kIdle, port);
  }
  if (adapted_route_control_ != nullptr) adapted_route_control_->Disable(port);
  // With no recorded use, the next Configure accepts whatever port and flags it is given.
  current_config_.reset();
  UpdateSensorCallback();
  if (codec_ != nullptr) codec_->Disable(port);
  return true;
}

// Asks for a disconnect when the port, voice or hac flag differs from the recorded use while edges
// are connected. For example, "speaker" recorded without voice and now requested with voice is
// turned back, and the old record stays until Disable clears it. Without connected edges the new
// use simply replaces the old one.
int Speaker::Configure(const std::string& port, const InterfaceConfig& config) {
  if (current_config_.has_value() &&
      (current_config_->port != port || current_config_->voice != config.voice ||
       current_config_->hac != config.hac) &&
      !connected_edges().empty()) {
    LOG(INFO) << __func__ << ": previous config [" << current_config_->port
              << ", voice: " << BoolText(current_config_->voice)
              << ", hac: " << BoolText(current_config_->hac) << "], new config [" << port
              << ", voice: " << BoolText(config.voice) << ", hac: " << BoolText(config.hac)
              << "], request reconfiguration";
    return kConfigureDisconnectInterface;
  }
  current_config_ = CurrentConfig{port, config.voice, config.hac};
  return kConfigureAccepted;
}

// Swaps the rotation path, resetting the old one before applying the new one; -1 means there is
// none to reset. Going from 0 to 90 resets "rotation-0" and applies "rotation-90". The caller
// holds rotation_mutex_ and has checked CanRotate.
void Speaker::ApplyRotation(int degrees) {
  if (applied_rotation_ == degrees) return;
  LOG(DEBUG) << __func__ << ": apply rotation index " << degrees;
  if (applied_rotation_ >= 0) {
    const std::string old_path = "rotation-" + std::to_string(applied_rotation_);
    if (!path_controller_->ResetPath(old_path)) {
      LOG(ERROR) << __func__ << ": fail to reset path " << old_path;
    }
  }
  const std::string path = "rotation-" + std::to_string(degrees);
  LOG(DEBUG) << __func__ << ": apply " << path;
  if (!path_controller_->ApplyPath(path)) LOG(ERROR) << __func__ << ": fail to apply path " << path;
  applied_rotation_ = degrees;
}

// Works like ApplyRotation on the separate playback paths, such as "rotation-180-playback", with
// its own record of the angle because calls clear only this one.
void Speaker::ApplyRotationPlaybackOnly(int degrees) {
  if (applied_playback_rotation_ == degrees) return;
  LOG(DEBUG) << __func__ << ": apply rotation index " << degrees;
  if (applied_playback_rotation_ >= 0) {
    const std::string old_path =
        "rotation-" + std::to_string(applied_playback_rotation_) + "-playback";
    if (!path_controller_->ResetPath(old_path)) {
      LOG(ERROR) << __func__ << ": fail to reset path " << old_path;
    }
  }
  const std::string path = "rotation-" + std::to_string(degrees) + "-playback";
  LOG(DEBUG) << __func__ << ": apply " << path;
  if (!path_controller_->ApplyPath(path)) LOG(ERROR) << __func__ << ": fail to apply path " << path;
  applied_playback_rotation_ = degrees;
}

void Speaker::OnScreenRotationChanged(ScreenRotation rotation) {
  if (!rotation_supported_ || path_controller_ == nullptr) return;
  std::lock_guard rotation_lock(rotation_mutex_);
  // Stored even if the codec cannot rotate yet, so that a later Enable can apply the current
  // angle.
  screen_rotation_ = rotation;
  if (!CanRotate(rotation)) return;
  // The enum value counts quarter turns: 1 gives 90 and 3 gives 270.
  const int degrees = static_cast<int>(rotation) * 90;
  ApplyRotation(degrees);
  if (InCall()) {
    applied_playback_rotation_ = -1;
  } else {
    ApplyRotationPlaybackOnly(degrees);
  }
}

void Speaker::OnScreenStateChanged(bool on) {
  if (codec_ == nullptr || !codec_->EnableHibernate(on)) {
    LOG(ERROR) << __func__ << ": Failed to UpdateScreenState";
  }
}

void Speaker::OnAudioModeChanged(AudioMode mode) {
  std::lock_guard lock(mutex_);
  // The route control gets the new mode first, because UpdateSensorCallback below bases its
  // decision on the control's answer.
  if (adapted_route_control_ != nullptr) adapted_route_control_->UpdateAudioMode(mode);
  if (codec_ != nullptr) codec_->UpdateAudioMode(mode);
  audio_mode_ = mode;
  UpdateSensorCallback();
}

void Speaker::OnThrottleCurrentLimitChanged(bool on) {
  std::lock_guard lock(mutex_);
  if (adapted_route_control_ != nullptr) adapted_route_control_->SetBatteryThrottleCurrentLimit(on);
}

void Speaker::OnSoundCardStateChanged(bool online) {
  if (codec_ != nullptr) codec_->UpdateSoundCardState(online);
}

std::vector<float> Speaker::GetSpeakerPower() {
  return codec_ != nullptr ? codec_->GetSpeakerPower() : std::vector<float>{};
}

void Speaker::SetAlwaysAvailableDisplayEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  always_available_display_ = enabled;
}

bool Speaker::always_available_display() {
  std::lock_guard lock(mutex_);
  return always_available_display_;
}

// Brings the sensor registration in line with what the route control wants, and does nothing when
// they already agree. The flag changes only when the sensor call returns 0, so a failed
// registration or removal is tried again on the next enable, disable or mode change.
void Speaker::UpdateSensorCallback() {
  if (!acoustic_shock_supported_ || adapted_route_control_ == nullptr ||
      proximity_listener_ == nullptr || sensor_ == nullptr) {
    return;
  }
  const bool should = adapted_route_control_->ShouldEnableProximityCallback();
  if (should == proximity_registered_) return;
  LOG(INFO) << __func__ << ": " << BoolText(should) << "," << BoolText(proximity_registered_);
  if (should) {
    if (sensor_->RegisterListener(utils::adaptedinfo::AudioSensorType::PROXIMITY,
                                  proximity_listener_.get()) == 0) {
      LOG(INFO) << __func__ << ": register Proximity Sensor.";
      proximity_registered_ = true;
    } else {
      LOG(ERROR) << __func__ << ": failed to register sensor listener.";
    }
  } else {
    if (sensor_->UnregisterListener(proximity_listener_.get()) == 0) {
      LOG(INFO) << __func__ << ": unregister Proximity Sensor.";
      proximity_registered_ = false;
    } else {
      LOG(ERROR) << __func__ << ": failed to unregister sensor listener.";
    }
  }
}

// The count and the flags printed here are written only while the constructor parses its
// arguments, so they are read without the speaker mutex.
void Speaker::Dump(const utils::DumpsysInfo& info) {
  utils::Dumpsys(info, LOG_TAG) << "Speaker aidl module dump ===";
  const utils::DumpsysInfo deeper = info.Deeper();
  utils::Dumpsys(deeper, LOG_TAG) << "speaker count is " << speaker_count_;
  if (codec_ != nullptr) {
    codec_->Dump(deeper);
  } else {
    utils::Dumpsys(deeper, LOG_TAG) << "Codec interface is null";
  }
  utils::Dumpsys(deeper, LOG_TAG) << "Dump flag:";
  utils::Dumpsys(deeper.Deeper(), LOG_TAG)
      << "Enable Channel Balance Rotation = " << BoolText(rotation_supported_);
  utils::Dumpsys(deeper.Deeper(), LOG_TAG)
      << "Acoustic Shock = " << BoolText(acoustic_shock_supported_);
  utils::Dumpsys(deeper.Deeper(), LOG_TAG)
      << "Has Speaker Earpiece = " << BoolText(has_speaker_earpiece_);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
