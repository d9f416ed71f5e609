// Decides from two inputs, the devices carrying calls and the thermal severity, whether call audio
// is throttled. Route and severity callbacks update their part of the state under one mutex, then
// share one step that recomputes the result and acts on a change. That step wakes the notify
// thread, which passes the state to the listeners, and switches the recorder.
#define LOG_TAG "AHal::TelephonyThermalThrottle"

#include "audio/hal/aidl/audio/adaptedfeatures/telephony_thermal_throttle.h"

#include <android-base/logging.h>

#include "audio/hal/aidl/audio/adaptedfeatures/route_config.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

class TelephonyThermalThrottle::NotifyThread : public utils::adaptedinfo::RepeatedThread {
 public:
  explicit NotifyThread(TelephonyThermalThrottle* owner)
      : RepeatedThread(0, 0, "telephony_thermal_throttle"), owner_(owner) {}
  // Stops here, while ClientAction's override and owner_ still exist; the base destructor would be
  // too late.
  ~NotifyThread() override { Stop(); }

 protected:
  void ClientAction() override { owner_->DeliverState(); }

 private:
  TelephonyThermalThrottle* const owner_;
};

// notify_thread_ is the last member declared, so the mutex and the state that DeliverState reads
// are built before it.
TelephonyThermalThrottle::TelephonyThermalThrottle(TelephonyThermalThrottleConfig config)
    : ThermalInfoListener(config.type, config.name),
      config_(std::move(config)),
      notify_thread_(std::make_unique<NotifyThread>(this)) {}

// The thread is stopped before the mutex is taken, because DeliverState locks the same mutex and
// waiting for it with the lock held could deadlock.
TelephonyThermalThrottle::~TelephonyThermalThrottle() {
  notify_thread_.reset();  // no delivery runs past this point
  std::lock_guard lock(mutex_);
  listeners_.clear();
  active_devices_.clear();
  recorder_.reset();
}

// The pointer is not owned, so a listener must outlive its deliveries. Registering does not report
// the current state; the listener hears of it at the next delivery.
void TelephonyThermalThrottle::RegisterListener(TelephonyThermalThrottleListener* listener) {
  std::lock_guard lock(mutex_);
  if (Contains(listeners_, listener)) {
    LOG(INFO) << __func__ << ": listener already is registered.";
    return;
  }
  listeners_.push_back(listener);
}

void TelephonyThermalThrottle::SetAdaptedInfoRecorder(
    std::unique_ptr<AdaptedInfoRecorder> recorder) {
  std::lock_guard lock(mutex_);
  recorder_ = std::move(recorder);
}

void TelephonyThermalThrottle::OnHighestPriorityEdgesChanged(
    const std::vector<Transfer>& transfers) {
  UpdateActivePlaybackDevice(GetPlaybackUpdateRouteConfigs(transfers));
}

void TelephonyThermalThrottle::UpdateActivePlaybackDevice(const UpdateRouteConfigs& configs) {
  auto is_call = [](const std::string& use_case) {
    return use_case == "voice-call-downlink" || use_case == "voip-playback";
  };
  std::lock_guard lock(mutex_);
  // Removals go first. When a call on speaker changes from voice-call-downlink to voip-playback,
  // the old entry is erased and the new one then added; the other order would erase both.
  for (const RouteConfig& config : configs.removed) {
    if (is_call(config.use_case)) RemoveAll(active_devices_, config.device);
  }
  for (const RouteConfig& config : configs.added) {
    if (is_call(config.use_case)) active_devices_.push_back(config.device);
  }
  UpdateAndInformToListeners();
}

void TelephonyThermalThrottle::OnThrottlingSeverityChanged(int severity) {
  std::lock_guard lock(mutex_);
  if (severity == severity_) return;
  severity_ = severity;
  UpdateAndInformToListeners();
}

// Acts on changes only: with a call on speaker, severity 4 to 5 turns throttling on, 5 to 6 does
// nothing, and 6 to 4 turns it off. The device match is exact, so speaker-safe does not count.
void TelephonyThermalThrottle::UpdateAndInformToListeners() {
  const bool throttled =
      Contains(active_devices_, "speaker") && kThrottlingSeverityThreshold <= severity_;
  if (throttled == throttled_) return;
  throttled_ = throttled;
  notify_thread_->Notify();
  if (recorder_ == nullptr) return;
  if (throttled) {
    recorder_->Activate();
  } else {
    recorder_->Deactivate();
  }
}

// Works on a copy of the list so that a listener can call back into this object without deadlock.
void TelephonyThermalThrottle::DeliverState() {
  std::vector<TelephonyThermalThrottleListener*> listeners;
  {
    std::lock_guard lock(mutex_);
    listeners = listeners_;
  }
  for (TelephonyThermalThrottleListener* listener : listeners) {
    bool state;
    {
      // Read again for each listener, so a change made during the loop reaches the remaining ones
      // as the newest value.
      std::lock_guard lock(mutex_);
      state = throttled_;
    }
    listener->OnThermalThrottleStateChanged(state);
  }
}

void TelephonyThermalThrottle::Dump(const utils::DumpsysInfo& info) {
  // Held for the whole dump, so severity, result and devices belong to the same moment.
  std::lock_guard lock(mutex_);
  utils::Dumpsys(info, LOG_TAG) << "Telephony Thermal Throttle";
  const utils::DumpsysInfo inner = info.Deeper();
  utils::Dumpsys(inner, LOG_TAG) << "throttling_severity_threshold:"
                                 << kThrottlingSeverityThreshold;
  utils::Dumpsys(inner, LOG_TAG) << "current_throttling_severity:" << severity_;
  utils::Dumpsys(inner, LOG_TAG) << "is_throttling_enabled:" << (throttled_ ? "true" : "false");
  {
    utils::Dumpsys line(inner, LOG_TAG);
    line << "active_supported_use_case_device:";
    if (active_devices_.empty()) {
      line << "Null";
    } else {
      line << ": ";
      for (const auto& device : active_devices_) line << device;
    }
  }
  if (listeners_.empty()) {
    utils::Dumpsys(inner, LOG_TAG) << "Listener: Null";
  } else {
    utils::Dumpsys(inner, LOG_TAG) << "Listener:";
    for (auto* listener : listeners_) {
      utils::Dumpsys(inner.Deeper(), LOG_TAG) << static_cast<const void*>(listener);
    }
  }
  utils::Dumpsys(info, LOG_TAG) << "";
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
