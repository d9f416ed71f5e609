#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/hal/aidl/audio/adaptedfeatures/amplifier_throttle.h"
#include "audio/hal/aidl/audio/adaptedfeatures/battery_throttle_interfaces.h"
#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/utils/adaptedinfo/adapted_info.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"
#include "audio/hal/aidl/utils/timer/timer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

// Lowers the speaker amplifiers' digital volume and slows their ramp while
// the battery-mitigation level is at or above the configured level and
// media plays on the active speaker; after the mitigation ends it keeps the
// reduced volume for the throttle duration, then restores the saved
// amplifier values. Entered from the router, speaker and battery provider
// threads and its own worker; one mutex guards everything and amplifier
// writes happen with it held.
class BatteryMitigationControl : public utils::adaptedinfo::BatteryMitigationListener,
                                 public RoutingGraphListener,
                                 public speaker::StateListener,
                                 public utils::Dumpable {
 public:
  enum class State { Idle = 0, Standby = 1, Throttle = 2, ThrottleDeglitch = 3 };
  static const char* GetStateString(State state);

  // `mixer` may be null; `waiter` stands in for the worker's timed waits.
  explicit BatteryMitigationControl(utils::mixer::Mixer* mixer,
                                    utils::ConditionWaiter waiter = {});
  ~BatteryMitigationControl() override;

  void SetArguments(const std::string& arguments, const std::string& codec);
  void OnBatteryMitigationStateChanged(utils::adaptedinfo::AudioBatteryMitigation level) override;
  void OnHighestPriorityEdgesChanged(const std::vector<Transfer>& transfers) override;
  void OnStateChanged(speaker::State state, std::string_view interface) override;
  void Dump(const utils::DumpsysInfo& info) override;

  State state() const;
  // Waits until the state is `state`; false after `timeout`.
  bool WaitForState(State state, std::chrono::milliseconds timeout) const;
  int mitigating_digital_volume() const;
  int mitigating_pcm_ramp() const;
  int throttle_duration_ms() const;
  int target_level() const;
  bool has_throttle() const;

 private:
  void UpdateState() REQUIRES(mutex_);
  void ThrottleSpeakerVolume(bool on) REQUIRES(mutex_);
  void ThreadLoop();

  utils::mixer::Mixer* const mixer_;
  const utils::ConditionWaiter waiter_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::unique_ptr<AmplifierThrottle> throttle_ GUARDED_BY(mutex_);
  int mitigating_digital_volume_ GUARDED_BY(mutex_) = 817;
  int mitigating_pcm_ramp_ GUARDED_BY(mutex_) = 0;
  int throttle_duration_ms_ GUARDED_BY(mutex_) = 20;
  State state_ GUARDED_BY(mutex_) = State::Idle;
  int current_level_ GUARDED_BY(mutex_) = 0;
  int target_level_ GUARDED_BY(mutex_) = 0;
  int speaker_state_ GUARDED_BY(mutex_) = 0;
  std::string active_use_case_ GUARDED_BY(mutex_);
  bool received_update_ GUARDED_BY(mutex_) = false;
  bool in_timed_update_ GUARDED_BY(mutex_) = false;
  // The amplifiers hold the mitigating values (saved ones below).
  bool amplifiers_throttled_ GUARDED_BY(mutex_) = false;
  int saved_pcm_ramp_ GUARDED_BY(mutex_) = 0;
  int saved_digital_volume_ GUARDED_BY(mutex_) = 0;
  bool running_ GUARDED_BY(mutex_) = true;
  std::thread thread_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
