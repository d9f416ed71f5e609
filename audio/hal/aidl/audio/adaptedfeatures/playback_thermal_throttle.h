#pragma once

#include <android-base/thread_annotations.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/hal/aidl/audio/adaptedfeatures/adapted_info_recorder.h"
#include "audio/hal/aidl/audio/adaptedfeatures/battery_throttle_interfaces.h"
#include "audio/hal/aidl/audio/adaptedfeatures/route_config.h"
#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/audio/state/device_state.h"
#include "audio/hal/aidl/utils/adaptedinfo/adapted_info.h"
#include "audio/hal/aidl/utils/adaptedinfo/repeated_thread.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/timer/timer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

struct PlaybackThermalThrottleConfig {
  std::string thermistor_name;
  std::string thermistor_type;
  std::string throttling_severity;
  int32_t poll_wait_ms = 0;
  int32_t speaker_power_poll_wait_ms = 0;
};

enum class UpdateMethod : int32_t { kPolling = 0, kCalledByClient = 1, kOnce = 2, kIdle = 3 };
const char* ToString(UpdateMethod method);

// Clients of the throttles (the playback tuner's listeners).
class SpeakerPowerControl {
 public:
  virtual ~SpeakerPowerControl() = default;
  virtual void UpdateSpeakerPower(const std::vector<float>& powers, bool requested) = 0;
};

class TemperatureControl {
 public:
  virtual ~TemperatureControl() = default;
  virtual void UpdateTemperatures(const std::vector<utils::adaptedinfo::Thermistor>& values) = 0;
  virtual void UpdateRequestedTemperatures(
      const std::vector<utils::adaptedinfo::Thermistor>& values) = 0;
};

// Decides how a throttle delivers from the media routes, the screen and
// the throttling severity. The throttle's mutex guards it.
class ThermalThrottleStrategy {
 public:
  explicit ThermalThrottleStrategy(std::string name) : name_(std::move(name)) {}
  virtual ~ThermalThrottleStrategy() = default;
  virtual UpdateMethod GetUpdateMethod() = 0;
  virtual void Dump(const utils::DumpsysInfo& info);

  void UpdateActivePlaybackDevice(const UpdateRouteConfigs& configs);
  bool IsSpeakerActive() const;
  // Offload plays while any active media route is an offload route.
  bool offload_active() const { return offload_active_; }
  void set_screen_on(bool on) { screen_on_ = on; }
  void set_severity(int severity) { severity_ = severity; }
  std::vector<std::string> active_devices() const;

 protected:
  const std::string name_;
  std::vector<RouteConfig> active_routes_;  // media routes now playing
  bool screen_on_ = false;
  bool offload_active_ = false;
  int severity_ = 0;
};

class SpeakerPowerThrottleStrategy : public ThermalThrottleStrategy {
 public:
  SpeakerPowerThrottleStrategy() : ThermalThrottleStrategy("SpeakerPowerStrategy") {}
  UpdateMethod GetUpdateMethod() override;
};

class TemperatureThrottleStrategy : public ThermalThrottleStrategy {
 public:
  explicit TemperatureThrottleStrategy(int threshold)
      : ThermalThrottleStrategy("TemperatureStrategy"), threshold_(threshold) {}
  UpdateMethod GetUpdateMethod() override;
  void Dump(const utils::DumpsysInfo& info) override;

 private:
  const int threshold_;
  bool was_speaker_active_ = false;
  bool was_throttling_ = false;
};

// Pokes the update thread every period while started. A period of 0 ends
// the thread at once.
class GetAndUpdatePollingThread {
 public:
  GetAndUpdatePollingThread(int32_t period_ms, utils::adaptedinfo::RepeatedThread* update_thread,
                            utils::ConditionWaiter waiter = {});
  ~GetAndUpdatePollingThread();
  void NotifyStarting();
  void NotifyStopping();
  void Dump(const utils::DumpsysInfo& info, const char* tag);

 private:
  void ThreadLoop();

  const int32_t period_ms_;
  utils::adaptedinfo::RepeatedThread* const update_thread_;
  const utils::ConditionWaiter waiter_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int32_t pokes_ GUARDED_BY(mutex_) = 0;
  bool running_ GUARDED_BY(mutex_) = true;
  bool started_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

// Keeps the playback effect informed of the speaker's thermal state while
// media plays on the loudspeaker: polled while playing, on request during
// screen-off offload playback. Entered from the router, device-state and
// thermal threads, the clients and its update and polling threads; clients
// are called without the mutex.
class PlaybackThermalThrottle : public utils::Dumpable,
                                public RoutingGraphListener,
                                public DeviceStateListener {
 public:
  ~PlaybackThermalThrottle() override;

  virtual bool Initialize();
  virtual void StartUpdatingTemperatures() = 0;
  void OnScreenStateChanged(bool on) override;
  void OnHighestPriorityEdgesChanged(const std::vector<Transfer>& transfers) override;
  void SetPlaybackThermalThrottleSeverity(int severity);
  UpdateMethod current_method() const;

 protected:
  class UpdateThread : public utils::adaptedinfo::RepeatedThread {
   public:
    UpdateThread(std::string name, std::function<void()> action)
        : RepeatedThread(0, 0, std::move(name)), action_(std::move(action)) {}
    ~UpdateThread() override { Stop(); }

   protected:
    void ClientAction() override { action_(); }

   private:
    std::function<void()> action_;
  };

  PlaybackThermalThrottle(const char* tag, const char* heading)
      : tag_(tag), heading_(heading) {}
  // Called with the mutex held after any input changed.
  virtual void Update() = 0;
  // Creates the threads; the variants call it from their constructors.
  void CreateThreads(const char* update_name, int32_t period_ms, std::function<void()> action,
                     utils::ConditionWaiter waiter);
  void DumpBase(const utils::DumpsysInfo& info) REQUIRES(mutex_);
  void StopThreads();

  const char* const tag_;
  const char* const heading_;
  mutable std::mutex mutex_;
  std::unique_ptr<ThermalThrottleStrategy> strategy_ GUARDED_BY(mutex_);
  std::unique_ptr<UpdateThread> update_thread_;
  std::unique_ptr<GetAndUpdatePollingThread> polling_thread_;
  UpdateMethod current_method_ GUARDED_BY(mutex_) = UpdateMethod::kIdle;
  bool initialized_ GUARDED_BY(mutex_) = false;
};

// Forwards the speakers' measured power to its clients and reports average
// power per amplifier to the metric hub.
class PlaybackThermalThrottleBySpeakerPower : public PlaybackThermalThrottle {
 public:
  explicit PlaybackThermalThrottleBySpeakerPower(int32_t poll_wait_ms,
                                                 utils::Timer::Clock clock = {},
                                                 utils::ConditionWaiter waiter = {});
  ~PlaybackThermalThrottleBySpeakerPower() override;

  void Dump(const utils::DumpsysInfo& info) override;
  void StartUpdatingTemperatures() override;
  bool RegisterSpeakerPowerControl(SpeakerPowerControl* control);
  void SetSpeakerPowerSource(SpeakerPowerSource* source);
  void SetAudioMetric(metric::AudioMetric* metric);
  int32_t poll_wait_ms() const { return poll_wait_ms_; }

 private:
  struct Accumulator {
    float average = 0;
    float seconds = 0;
  };
  void Update() override REQUIRES(mutex_);
  void GetAndUpdateSpeakerPowerToClients(bool requested);

  const int32_t poll_wait_ms_;
  std::vector<SpeakerPowerControl*> clients_ GUARDED_BY(mutex_);
  SpeakerPowerSource* source_ GUARDED_BY(mutex_) = nullptr;
  metric::AudioMetric* metric_ GUARDED_BY(mutex_) = nullptr;
  std::vector<Accumulator> accumulators_ GUARDED_BY(mutex_);
  utils::Timer timer_ GUARDED_BY(mutex_);
};

// Forwards thermistor temperatures to its clients while the thermal
// severity is at or above the configured threshold.
class PlaybackThermalThrottleByTemperature : public PlaybackThermalThrottle,
                                             public utils::adaptedinfo::ThermalInfoListener {
 public:
  PlaybackThermalThrottleByTemperature(utils::adaptedinfo::ThermalWrapper* thermal,
                                       PlaybackThermalThrottleConfig config,
                                       utils::ConditionWaiter waiter = {});
  ~PlaybackThermalThrottleByTemperature() override;

  bool Initialize() override;
  void Dump(const utils::DumpsysInfo& info) override;
  void StartUpdatingTemperatures() override;
  void OnThrottlingSeverityChanged(int severity) override {
    SetPlaybackThermalThrottleSeverity(severity);
  }
  // 0, or -EINVAL (-22) for a client already registered.
  int RegisterClientThermalControl(TemperatureControl* client,
                                   std::vector<std::string_view> thermistor_names);
  // Attached after a successful Initialize (feature 2).
  void SetAdaptedInfoRecorder(std::unique_ptr<AdaptedInfoRecorder> recorder);
  const PlaybackThermalThrottleConfig& config() const { return config_; }

 private:
  struct Client {
    TemperatureControl* control;
    std::vector<std::string> names;
    bool first_delivery;
  };
  void Update() override REQUIRES(mutex_);
  void UpdateThermistorCache();
  void SendTemperaturesToClients(bool requested);

  utils::adaptedinfo::ThermalWrapper* const thermal_;
  const PlaybackThermalThrottleConfig config_;
  std::vector<Client> clients_ GUARDED_BY(mutex_);
  std::vector<utils::adaptedinfo::Thermistor> cache_ GUARDED_BY(mutex_);
  std::vector<utils::adaptedinfo::Thermistor> changed_ GUARDED_BY(mutex_);
  std::unique_ptr<AdaptedInfoRecorder> recorder_ GUARDED_BY(mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
