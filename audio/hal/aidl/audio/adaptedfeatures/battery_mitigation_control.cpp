// Runs a four-state machine that turns the speaker amplifiers down while media plays under battery
// mitigation, and puts their values back afterwards. Level, route and speaker callbacks each store
// one input under mutex_ and, where it can matter, call UpdateState(), which picks the next state
// and has ThrottleSpeakerVolume() save and change or restore the amplifiers. The worker in
// ThreadLoop() acts only in ThrottleDeglitch, where it times the hold and then calls UpdateState()
// itself. SetArguments() has to be given a known codec before amplifiers can be written, and a
// known level before throttling can start.
#define LOG_TAG "AHal::BatteryMitigation"

#include "audio/hal/aidl/audio/adaptedfeatures/battery_mitigation_control.h"

#include <android-base/logging.h>
#include <android-base/strings.h>

#include <atomic>

#include "audio/hal/aidl/audio/adaptedfeatures/cs35lxx_throttle.h"
#include "audio/hal/aidl/audio/adaptedfeatures/route_config.h"
#include "audio/hal/aidl/audio/adaptedfeatures/tas25xx_throttle.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

namespace {

// The end of mitigation, although 5 is above HEAVY as a number, so UpdateState() tests for it
// before it compares levels.
constexpr int kLevelDisabled = 5;
// Both counters serve the log only. They span all instances, and each instance locks just its own
// mutex, so they are atomic.
std::atomic<int> gLevelUpdates{0};
std::atomic<int> gThrottleActivations{0};

int LevelFromName(const std::string& name) {
  if (name == "START") return 1;
  if (name == "LIGHT") return 2;
  if (name == "MEDIUM") return 3;
  if (name == "HEAVY") return 4;
  if (name == "DISABLED") return 5;
  // A target of 0 makes UpdateState() refuse Throttle, so an unknown name turns mitigation off.
  return 0;
}

bool IsThrottledMediaUseCase(const std::string& use_case) {
  return use_case == "mmap-playback" || use_case == "primary-playback" ||
         use_case == "deep-buffer-playback" || use_case == "spatializer-playback" ||
         use_case == "compress-offload-playback";
}

}  // namespace

const char* BatteryMitigationControl::GetStateString(State state) {
  switch (state) {
    case State::Idle: return "Idle";
    case State::Standby: return "Standby";
    case State::Throttle: return "Throttle";
    case State::ThrottleDeglitch: return "ThrottleDeglitch";
  }
  return "unknown";
}

BatteryMitigationControl::BatteryMitigationControl(utils::mixer::Mixer* mixer,
                                                   utils::ConditionWaiter waiter)
    : mixer_(mixer), waiter_(std::move(waiter)) {
  thread_ = std::thread([this] { ThreadLoop(); });
  CHECK(thread_.joinable()) << "thread constructor failed";
}

BatteryMitigationControl::~BatteryMitigationControl() {
  {
    std::lock_guard lock(mutex_);
    // Cleared under the mutex so the worker can't miss the notification between testing its
    // predicate and going to sleep; the join comes after unlocking because the worker needs the
    // mutex to leave.
    running_ = false;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  throttle_.reset();
}

void BatteryMitigationControl::SetArguments(const std::string& arguments,
                                            const std::string& codec) {
  std::lock_guard lock(mutex_);
  for (const std::string& token : android::base::Split(arguments, " ")) {
    const std::vector<std::string> parts = android::base::Split(token, "=");
    if (parts.size() != 2) continue;
    // Built at the first well-formed token and then kept, so a later call with another codec
    // changes values but not the amplifier type. While none is built, an unknown codec drops each
    // token and the defaults stay.
    if (throttle_ == nullptr) {
      if (codec == "cs35l41" || codec == "cs35l43") {
        throttle_ = std::make_unique<Cs35lxxThrottle>(mixer_, codec);
      } else if (codec == "tas25xx") {
        throttle_ = std::make_unique<Tas25xxThrottle>(mixer_, codec);
      } else {
        LOG(ERROR) << "ParsePlatformConfig" << ": invalid device_codec = " << codec;
        continue;
      }
    }
    const std::string& key = parts[0];
    const std::string& value = parts[1];
    if (key == "PcmRampMs") {
      // A malformed ramp is refused: -1 must never reach the amplifiers.
      const int ramp = throttle_->getPcmRampConfig(value);
      if (ramp < 0) {
        LOG(ERROR) << "ParsePlatformConfig" << ": invalid " << key << " = " << value;
      } else {
        mitigating_pcm_ramp_ = ramp;
      }
    } else if (key == "ThrottleDurationMs") {
      const auto duration = ParseConfigInteger(value);
      if (!duration.has_value()) {
        LOG(ERROR) << "ParsePlatformConfig" << ": invalid " << key << " = " << value;
      } else {
        throttle_duration_ms_ = *duration < 0 ? 20 : *duration;
      }
    } else if (key == "TargetDigitalVolume") {
      const int volume = throttle_->getDigitalVolumeConfig(value);
      if (volume < 0) {
        LOG(ERROR) << "ParsePlatformConfig" << ": invalid " << key << " = " << value;
      } else {
        mitigating_digital_volume_ = volume;
      }
    } else if (key == "ThrottleMitigationLevel") {
      // The state isn't recomputed here; the new target counts from the next UpdateState().
      target_level_ = LevelFromName(value);
    }
  }
}

void BatteryMitigationControl::OnBatteryMitigationStateChanged(
    utils::adaptedinfo::AudioBatteryMitigation level) {
  std::lock_guard lock(mutex_);
  const int value = static_cast<int>(level);
  LOG(INFO) << __func__ << ": mitigation_level = " << value << " count " << gLevelUpdates;
  // Kept while Idle too, so that media returning to the speaker meets the
  // level of the moment.
  current_level_ = value;
  ++gLevelUpdates;
  // Only the route and the speaker can end Idle, and their callbacks call UpdateState()
  // themselves.
  if (state_ == State::Idle) return;
  UpdateState();
  if (state_ == State::ThrottleDeglitch) {
    LOG(INFO) << __func__ << ": receive battery";
    // The update that enters ThrottleDeglitch sets this too. The worker's first pass then takes
    // the else branch and clears it, and the next pass times the full duration.
    received_update_ = true;
    cv_.notify_all();
  }
}

void BatteryMitigationControl::OnHighestPriorityEdgesChanged(
    const std::vector<Transfer>& transfers) {
  const UpdateRouteConfigs configs = GetPlaybackUpdateRouteConfigs(transfers);
  std::lock_guard lock(mutex_);
  // Of several added routes only the first one's use case counts.
  active_use_case_ = configs.added.empty() ? "" : configs.added.front().use_case;
  UpdateState();
}

void BatteryMitigationControl::OnStateChanged(speaker::State state, std::string_view interface) {
  const int value = static_cast<int>(state);
  // Other interfaces and other state values leave the last known speaker state as it is.
  if (interface != "speaker" || (value != 0 && value != 1)) return;
  std::lock_guard lock(mutex_);
  speaker_state_ = value;
  UpdateState();
}

void BatteryMitigationControl::UpdateState() {
  State next = State::Idle;
  if (IsThrottledMediaUseCase(active_use_case_) && speaker_state_ == 1) {
    const int c = current_level_;
    const int t = target_level_;
    const bool throttling = state_ == State::Throttle || state_ == State::ThrottleDeglitch;
    // Starting needs a level at or above the target, staying doesn't. With target 3, level 2 stays
    // in Standby, 3 goes to Throttle, a drop to 2 keeps Throttle, and 5 leads to ThrottleDeglitch.
    // From there a level of 1 to 4 goes back to Throttle, and the timeout goes to Standby.
    if (t == 0 || c == kLevelDisabled || in_timed_update_ || (c < t && !throttling)) {
      next = c == kLevelDisabled && state_ == State::Throttle ? State::ThrottleDeglitch
                                                              : State::Standby;
    } else {
      next = State::Throttle;
    }
  }
  if (next == state_) return;
  LOG(INFO) << "UpdateState" << ": " << GetStateString(state_) << " -> " << GetStateString(next);
  // amplifiers_throttled_ is still true on the way back from ThrottleDeglitch, so the saved values
  // aren't overwritten with the mitigating ones.
  if (next == State::Throttle && !amplifiers_throttled_) ThrottleSpeakerVolume(true);
  if ((next == State::Idle || next == State::Standby) && amplifiers_throttled_) {
    // Leaving Throttle or ThrottleDeglitch restores the amplifiers.
    ThrottleSpeakerVolume(false);
  }
  if (state_ == State::ThrottleDeglitch && (next == State::Idle || next == State::Standby)) {
    // Drops the level of the finished mitigation, so the next decision starts from none.
    current_level_ = 0;
  }
  state_ = next;
  cv_.notify_all();
}

void BatteryMitigationControl::ThrottleSpeakerVolume(bool on) {
  if (on) ++gThrottleActivations;
  LOG(INFO) << __func__ << ": ++" << on << " count: " << gThrottleActivations;
  if (mixer_ == nullptr) LOG(ERROR) << __func__ << ": invalid mixer";
  // The amplifiers are taken as changed even when a write fails, so that
  // the restore is tried when throttling ends.
  amplifiers_throttled_ = on;
  if (throttle_ == nullptr) {
    LOG(ERROR) << __func__ << ": invalid";
    return;
  }
  if (on) {
    // Read before the writes, else the restore would put the mitigating values back. With a volume
    // of 817 read and 600 configured, throttling writes 600 and the end writes 817.
    saved_pcm_ramp_ = throttle_->GetOverallSpeakerPcmRamp();
    saved_digital_volume_ = throttle_->GetOverallDigitalVolume();
    if (!throttle_->SetSpeakersPcmRamp(mitigating_pcm_ramp_)) {
      LOG(ERROR) << __func__ << ":failed to set speaker pcm ramp";
      return;
    }
    if (!throttle_->SetDigitalVolumes(mitigating_digital_volume_)) {
      LOG(ERROR) << __func__ << ":failed to set digital volume";
      return;
    }
  } else {
    if (!throttle_->SetSpeakersPcmRamp(saved_pcm_ramp_)) {
      LOG(ERROR) << __func__ << ":failed to recover speaker pcm ramp";
      return;
    }
    if (!throttle_->SetDigitalVolumes(saved_digital_volume_)) {
      LOG(ERROR) << __func__ << ":failed to recover digital volume";
      return;
    }
  }
  LOG(INFO) << __func__ << ": --" << on;
}

void BatteryMitigationControl::ThreadLoop() {
  std::unique_lock lock(mutex_);
  while (running_) {
    cv_.wait(lock, [this]() REQUIRES(mutex_) {
      return !running_ || state_ == State::ThrottleDeglitch;
    });
    if (!running_) break;
    // Copied because the wait releases the mutex and SetArguments() may change the member
    // meanwhile; the log then names the time really waited.
    const int duration = throttle_duration_ms_;
    utils::WaitFor(waiter_, cv_, lock, std::chrono::milliseconds(duration),
                   [this]() REQUIRES(mutex_) {
                     return state_ != State::ThrottleDeglitch || !running_ || received_update_;
                   });
    // All three are tested again, since the wait can end by a state change, by shutdown or by a
    // new level as well as by time.
    if (state_ == State::ThrottleDeglitch && running_ && !received_update_) {
      LOG(INFO) << __func__ << ": throttle (" << duration << " ms) timeout";
      in_timed_update_ = true;
      UpdateState();
      in_timed_update_ = false;
    } else {
      LOG(INFO) << __func__ << ": wake up due to not timeout." << GetStateString(state_)
                << ", receive_battery_mitigation_update:" << received_update_;
      received_update_ = false;
    }
  }
  LOG(INFO) << __func__ << ": exited.\n";
}

BatteryMitigationControl::State BatteryMitigationControl::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool BatteryMitigationControl::WaitForState(State state, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Woken by UpdateState(). A state that is left again before this thread gets the mutex can be
  // missed.
  return cv_.wait_for(lock, timeout, [&]() REQUIRES(mutex_) { return state_ == state; });
}

int BatteryMitigationControl::mitigating_digital_volume() const {
  std::lock_guard lock(mutex_);
  return mitigating_digital_volume_;
}
int BatteryMitigationControl::mitigating_pcm_ramp() const {
  std::lock_guard lock(mutex_);
  return mitigating_pcm_ramp_;
}
int BatteryMitigationControl::throttle_duration_ms() const {
  std::lock_guard lock(mutex_);
  return throttle_duration_ms_;
}
int BatteryMitigationControl::target_level() const {
  std::lock_guard lock(mutex_);
  return target_level_;
}
bool BatteryMitigationControl::has_throttle() const {
  std::lock_guard lock(mutex_);
  // False until SetArguments() has met a well-formed token with a known codec.
  return throttle_ != nullptr;
}

void BatteryMitigationControl::Dump(const utils::DumpsysInfo& info) {
  std::lock_guard lock(mutex_);
  utils::Dumpsys(info, LOG_TAG) << "BatteryMitigationControl";
  const utils::DumpsysInfo inner = info.Deeper();
  utils::Dumpsys(inner, LOG_TAG) << "mitigating_digital_volume:" << mitigating_digital_volume_;
  utils::Dumpsys(inner, LOG_TAG) << "mitigating_pcm_ramp:" << mitigating_pcm_ramp_;
  utils::Dumpsys(inner, LOG_TAG) << "throttle_duration_ms:" << throttle_duration_ms_;
  utils::Dumpsys(inner, LOG_TAG) << "current audio battery mitigation mode:" << current_level_;
  utils::Dumpsys(inner, LOG_TAG) << "target audio battery mitigation mode:" << target_level_;
  utils::Dumpsys(inner, LOG_TAG) << "state:" << GetStateString(state_);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
