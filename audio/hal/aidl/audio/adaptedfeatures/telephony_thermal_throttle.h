#pragma once

#include <android-base/thread_annotations.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/adaptedfeatures/adapted_info_recorder.h"
#include "audio/hal/aidl/audio/adaptedfeatures/route_config.h"
#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/utils/adaptedinfo/adapted_info.h"
#include "audio/hal/aidl/utils/adaptedinfo/repeated_thread.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

struct TelephonyThermalThrottleConfig {
  std::string type;
  std::string name;
};

// Told on the throttle's notify thread when a call's thermal throttling
// turns on or off.
class TelephonyThermalThrottleListener {
 public:
  virtual ~TelephonyThermalThrottleListener() = default;
  virtual void OnThermalThrottleStateChanged(bool throttled) = 0;
};

// Throttles calls whose downlink plays on "speaker" while the thermal
// severity is at or above EMERGENCY (5). Entered from the router thread
// (routes), the thermal provider's thread (severity) and its notify thread
// "telephony_thermal_throttle", which calls the listeners without the
// mutex. Listeners are registered at start-up.
class TelephonyThermalThrottle : public utils::Dumpable,
                                 public RoutingGraphListener,
                                 public utils::adaptedinfo::ThermalInfoListener {
 public:
  static constexpr int kThrottlingSeverityThreshold = 5;

  explicit TelephonyThermalThrottle(TelephonyThermalThrottleConfig config);
  ~TelephonyThermalThrottle() override;

  void Dump(const utils::DumpsysInfo& info) override;
  void OnHighestPriorityEdgesChanged(const std::vector<Transfer>& transfers) override;
  void OnThrottlingSeverityChanged(int severity) override;

  void RegisterListener(TelephonyThermalThrottleListener* listener);
  // Attached by the composition root (feature 3).
  void SetAdaptedInfoRecorder(std::unique_ptr<AdaptedInfoRecorder> recorder);
  const TelephonyThermalThrottleConfig& config() const { return config_; }

 private:
  class NotifyThread;
  void UpdateActivePlaybackDevice(const UpdateRouteConfigs& configs);
  void UpdateAndInformToListeners() REQUIRES(mutex_);
  void DeliverState();

  const TelephonyThermalThrottleConfig config_;
  std::mutex mutex_;
  std::vector<TelephonyThermalThrottleListener*> listeners_ GUARDED_BY(mutex_);
  std::vector<std::string> active_devices_ GUARDED_BY(mutex_);
  int severity_ GUARDED_BY(mutex_) = 0;
  bool throttled_ GUARDED_BY(mutex_) = false;
  std::unique_ptr<AdaptedInfoRecorder> recorder_ GUARDED_BY(mutex_);
  std::unique_ptr<NotifyThread> notify_thread_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
