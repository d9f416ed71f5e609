// Tracks media routes, screen state and throttling severity, and picks from them how speaker power
// or thermistor temperatures reach the registered clients. Each input event updates the strategy
// and then calls Update under the throttle's mutex, which acts only when the resulting method
// differs from the current one. While polling, one thread pokes a second, which fetches the data
// and hands it out; in kCalledByClient mode a client's StartUpdatingTemperatures call does the
// same work on the caller's thread. Clients are called after the mutex is released, from copies
// made under it.
#define LOG_TAG "AHal::PlaybackThermalThrottle"

#include "audio/hal/aidl/audio/adaptedfeatures/playback_thermal_throttle.h"

#include <android-base/logging.h>
#include <pthread.h>

#include <cerrno>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

const char* ToString(UpdateMethod method) {
  switch (method) {
    case UpdateMethod::kPolling: return "kPolling";
    case UpdateMethod::kCalledByClient: return "kCalledByClient";
    case UpdateMethod::kOnce: return "kOnce";
    case UpdateMethod::kIdle: return "kIdle";
  }
  return "unknown";
}

// --- Strategies ---

void ThermalThrottleStrategy::UpdateActivePlaybackDevice(const UpdateRouteConfigs& configs) {
  // Removals run before additions, so a device that changes from one media use case to another in
  // a single change ends up listed with the new one. A removal matches on the device alone.
  for (const RouteConfig& config : configs.removed) {
    if (!IsMediaUseCase(config.use_case)) continue;
    std::erase_if(active_routes_,
                  [&](const RouteConfig& route) { return route.device == config.device; });
  }
  for (const RouteConfig& config : configs.added) {
    if (IsMediaUseCase(config.use_case)) active_routes_.push_back(config);
  }
  // From every route still playing, not from this change alone.
  bool offload = false;
  for (const RouteConfig& route : active_routes_) {
    offload = offload || route.use_case == "compress-offload-playback";
  }
  if (offload != offload_active_) {
    LOG(INFO) << "UpdateActivePlaybackDevice" << ": update offload state: " << offload_active_
              << " -> " << offload;
    offload_active_ = offload;
  }
}

std::vector<std::string> ThermalThrottleStrategy::active_devices() const {
  std::vector<std::string> devices;
  for (const RouteConfig& route : active_routes_) devices.push_back(route.device);
  return devices;
}

bool ThermalThrottleStrategy::IsSpeakerActive() const {
  // Exact names only: a route to any other device does not count as the loudspeaker, even while
  // media plays on it.
  for (const RouteConfig& route : active_routes_) {
    if (route.device == "speaker" || route.device == "speaker-safe") return true;
  }
  return false;
}

void ThermalThrottleStrategy::Dump(const utils::DumpsysInfo& info) {
  utils::Dumpsys(info, LOG_TAG) << "Thermal Throttle Strategy: " << name_
                                << ", Screen State: " << (screen_on_ ? "On" : "Off")
                                << ", Offload: " << (offload_active_ ? "Enabled" : "Disabled")
                                << ", Throttle: " << severity_;
  utils::Dumpsys line(info, LOG_TAG);
  if (active_routes_.empty()) {
    line << "active_devices: null";
  } else {
    line << "active_devices: ";
    for (const RouteConfig& route : active_routes_) line << route.device << " ";
  }
}

// Severity plays no part here: with the speaker active, power is delivered at any severity.
// Offload with the screen off leaves the timing to the client, every other case polls.
UpdateMethod SpeakerPowerThrottleStrategy::GetUpdateMethod() {
  if (!IsSpeakerActive()) return UpdateMethod::kIdle;
  return offload_active_ && !screen_on_ ? UpdateMethod::kCalledByClient : UpdateMethod::kPolling;
}

// Compares with the previous call and then overwrites that memory, so call it once per input
// change and use the result; an extra call can swallow a kOnce. With threshold 3 and the speaker
// active, severity 3 gives kPolling (screen on), a drop to 2 gives kOnce, and the next call at 2
// gives kIdle. If the speaker route ends instead, the result is kIdle at once.
UpdateMethod TemperatureThrottleStrategy::GetUpdateMethod() {
  const bool speaker = IsSpeakerActive();
  const bool throttling = severity_ >= threshold_;
  UpdateMethod method = UpdateMethod::kIdle;
  if (speaker && throttling) {
    method = offload_active_ && !screen_on_ ? UpdateMethod::kCalledByClient
                                            : UpdateMethod::kPolling;
  } else if (speaker && was_speaker_active_ && was_throttling_) {
    method = UpdateMethod::kOnce;
  }
  was_speaker_active_ = speaker;
  was_throttling_ = throttling;
  return method;
}

void TemperatureThrottleStrategy::Dump(const utils::DumpsysInfo& info) {
  ThermalThrottleStrategy::Dump(info);
  utils::Dumpsys(info, LOG_TAG) << "throttle_threshold: " << threshold_;
}

// --- Polling thread ---

GetAndUpdatePollingThread::GetAndUpdatePollingThread(
    int32_t period_ms, utils::adaptedinfo::RepeatedThread* update_thread,
    utils::ConditionWaiter waiter)
    : period_ms_(period_ms), update_thread_(update_thread), waiter_(std::move(waiter)) {
  // Started in the body, once the other members are initialised, because ThreadLoop uses the mutex
  // and the condition variable right away.
  thread_ = std::thread([this] { ThreadLoop(); });
}

GetAndUpdatePollingThread::~GetAndUpdatePollingThread() {
  {
    // The flag changes under the mutex so that the loop cannot test its predicate, miss the change
    // and then sleep through the notification. The lock is dropped before join, since the loop
    // needs it to wake up and leave.
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void GetAndUpdatePollingThread::NotifyStarting() {
  std::lock_guard lock(mutex_);
  started_ = true;
  cv_.notify_all();
}

void GetAndUpdatePollingThread::NotifyStopping() {
  std::lock_guard lock(mutex_);
  started_ = false;
  cv_.notify_all();
}

void GetAndUpdatePollingThread::ThreadLoop() {
  // With period 0 the thread ends before its first poke. NotifyStarting then only sets the flag,
  // and Dump shows the thread as offline.
  if (period_ms_ == 0) {
    LOG(INFO) << "ThreadLoop" << "No polling, existed";
    std::lock_guard lock(mutex_);
    running_ = false;
    return;
  }
  std::unique_lock lock(mutex_);
  while (running_) {
    cv_.wait(lock, [this]() REQUIRES(mutex_) { return !running_ || started_; });
    if (!running_) break;
    // The poke comes before the wait, so the first update follows a start at once: with a period
    // of 1000 ms, pokes fall at about 0, 1000 and 2000 ms.
    ++pokes_;
    update_thread_->Notify();
    // Waits out the period, but a stop or shutdown satisfies the predicate and ends the wait
    // early. After a stop the loop goes back to the untimed wait above.
    utils::WaitFor(waiter_, cv_, lock, std::chrono::milliseconds(period_ms_),
                   [this]() REQUIRES(mutex_) { return !running_ || !started_; });
  }
  LOG(INFO) << "ThreadLoop" << ": exited.";
}

void GetAndUpdatePollingThread::Dump(const utils::DumpsysInfo& info, const char* tag) {
  std::lock_guard lock(mutex_);
  utils::Dumpsys(info, tag) << "GetAndUpdatePollingThread: " << (running_ ? "Online" : "Offline")
                            << ", Polling Status: " << (started_ ? "Enabled" : "Disable")
                            << ", PollWaitMs: " << period_ms_ << ", count: " << pokes_;
}

// --- Base ---

PlaybackThermalThrottle::~PlaybackThermalThrottle() { StopThreads(); }

void PlaybackThermalThrottle::CreateThreads(const char* update_name, int32_t period_ms,
                                            std::function<void()> action,
                                            utils::ConditionWaiter waiter) {
  // The polling thread keeps a raw pointer to the update thread, so the update thread is created
  // first and has to outlive it.
  update_thread_ = std::make_unique<UpdateThread>(update_name, std::move(action));
  polling_thread_ =
      std::make_unique<GetAndUpdatePollingThread>(period_ms, update_thread_.get(), std::move(waiter));
}

// Each variant calls this from its own destructor, because the update action uses members of the
// variant that are gone by the time the base destructor runs. The base destructor's second call
// finds empty pointers and only sets the method again.
void PlaybackThermalThrottle::StopThreads() {
  {
    // The mutex covers only the method change. Held across the resets below, it would deadlock
    // with an update action that is waiting for it while its thread is being stopped.
    std::lock_guard lock(mutex_);
    current_method_ = UpdateMethod::kIdle;
  }
  // The poking side goes first, as it still uses the update thread until it has been joined.
  polling_thread_.reset();
  update_thread_.reset();
}

bool PlaybackThermalThrottle::Initialize() {
  std::lock_guard lock(mutex_);
  // Repeated calls succeed without doing anything. A failed call leaves the flag unset, so it can
  // be tried again.
  if (initialized_) return true;
  if (strategy_ == nullptr || update_thread_ == nullptr || polling_thread_ == nullptr) {
    LOG(ERROR) << "Initialize" << ": invalid parameters.";
    return false;
  }
  initialized_ = true;
  return true;
}

UpdateMethod PlaybackThermalThrottle::current_method() const {
  std::lock_guard lock(mutex_);
  return current_method_;
}

void PlaybackThermalThrottle::OnScreenStateChanged(bool on) {
  std::lock_guard lock(mutex_);
  // The temperature variant has no strategy until its Initialize succeeds. Events that come
  // earlier are dropped, not stored for later.
  if (strategy_ == nullptr) return;
  strategy_->set_screen_on(on);
  Update();
}

void PlaybackThermalThrottle::OnHighestPriorityEdgesChanged(
    const std::vector<Transfer>& transfers) {
  // Depends only on the argument, so it is worked out before taking the mutex.
  const UpdateRouteConfigs configs = GetPlaybackUpdateRouteConfigs(transfers);
  std::lock_guard lock(mutex_);
  if (strategy_ == nullptr) return;
  strategy_->UpdateActivePlaybackDevice(configs);
  Update();
}

void PlaybackThermalThrottle::SetPlaybackThermalThrottleSeverity(int severity) {
  std::lock_guard lock(mutex_);
  LOG(INFO) << "SetPlaybackThermalThrottleSeverity" << ": update " << severity;
  if (strategy_ == nullptr) return;
  strategy_->set_severity(severity);
  Update();
}

// Expects the caller to hold the mutex, as both Dump overrides do; locking it here again would
// deadlock. The polling thread's own mutex is taken inside it, the same order as when Update
// starts or stops polling.
void PlaybackThermalThrottle::DumpBase(const utils::DumpsysInfo& info) {
  utils::Dumpsys(info, tag_) << heading_;
  const utils::DumpsysInfo inner = info.Deeper();
  if (polling_thread_ != nullptr) polling_thread_->Dump(inner, tag_);
  if (strategy_ == nullptr) {
    utils::Dumpsys(inner, tag_) << "Temperature Strategy: Disabled";
    return;
  }
  strategy_->Dump(inner.Deeper());
  utils::Dumpsys(inner, tag_) << "Current Update Method: " << ToString(current_method_);
}

// --- By speaker power ---

PlaybackThermalThrottleBySpeakerPower::PlaybackThermalThrottleBySpeakerPower(
    int32_t poll_wait_ms, utils::Timer::Clock clock, utils::ConditionWaiter waiter)
    : PlaybackThermalThrottle("AHal::PlaybackThermalThrottleBySpeakerPower",
                              "Playback Thermal Throttle By SpeakerPower:"),
      poll_wait_ms_(poll_wait_ms),
      timer_(std::move(clock)) {
  {
    // The strategy exists from construction here, so route and screen events take effect even
    // before Initialize.
    std::lock_guard lock(mutex_);
    strategy_ = std::make_unique<SpeakerPowerThrottleStrategy>();
  }
  CreateThreads("PlaybackSpeakerPowerUpdate", poll_wait_ms,
                [this] { GetAndUpdateSpeakerPowerToClients(false); }, std::move(waiter));
}

PlaybackThermalThrottleBySpeakerPower::~PlaybackThermalThrottleBySpeakerPower() { StopThreads(); }

bool PlaybackThermalThrottleBySpeakerPower::RegisterSpeakerPowerControl(
    SpeakerPowerControl* control) {
  if (control == nullptr) return false;
  std::lock_guard lock(mutex_);
  // Registering twice reports success but keeps a single entry, so a client gets each reading
  // once.
  if (Contains(clients_, control)) {
    LOG(WARNING) << __func__ << ": control " << control << " already existed.";
    return true;
  }
  clients_.push_back(control);
  return true;
}

void PlaybackThermalThrottleBySpeakerPower::SetSpeakerPowerSource(SpeakerPowerSource* source) {
  std::lock_guard lock(mutex_);
  source_ = source;
}

void PlaybackThermalThrottleBySpeakerPower::SetAudioMetric(metric::AudioMetric* metric) {
  std::lock_guard lock(mutex_);
  metric_ = metric;
}

void PlaybackThermalThrottleBySpeakerPower::Update() {
  const UpdateMethod method = strategy_->GetUpdateMethod();
  // Everything below runs only on a change of method, so repeated events neither restart polling
  // nor write another atom.
  if (method == current_method_) return;
  LOG(INFO) << "Update" << " Speaker Power: " << ToString(current_method_) << " to "
            << ToString(method);
  if (method == UpdateMethod::kPolling) {
    polling_thread_->NotifyStarting();
    if (metric_ != nullptr && !timer_.IsStarted()) timer_.Start();
  } else if (current_method_ == UpdateMethod::kPolling) {
    polling_thread_->NotifyStopping();
    if (metric_ != nullptr) {
      if (timer_.IsStarted()) timer_.Stop();
    }
    // Nothing measured (no reading above 0): no atom.
    if (metric_ != nullptr && !accumulators_.empty()) {
      metric::atom::SpeakerPowerAtom atom;
      for (Accumulator& accumulator : accumulators_) {
        // Seconds are cut to whole numbers with a floor of 1: 12.9 is reported as 12 and 0.4 as 1.
        atom.powers.push_back(
            {accumulator.average, std::max(1, static_cast<int32_t>(accumulator.seconds))});
        // Cleared so that the next polling period starts its average afresh; the entry itself
        // stays, which keeps index and amplifier matched.
        accumulator = {};
      }
      metric_->WriteSpeakerPowerAtom(atom);
    }
  }
  current_method_ = method;
}

// Runs on the update thread with requested false, or on a client's thread with true. Without a
// source or data it returns early, and neither the metric nor the clients see anything.
void PlaybackThermalThrottleBySpeakerPower::GetAndUpdateSpeakerPowerToClients(bool requested) {
  std::vector<float> reading;
  std::vector<SpeakerPowerControl*> clients;
  {
    std::lock_guard lock(mutex_);
    if (source_ == nullptr) {
      LOG(ERROR) << __func__ << ": invalid speaker power wrapper";
      return;
    }
    // Called with the mutex held, so the source must not call back into this throttle.
    reading = source_->GetSpeakerPower();
    if (reading.empty()) {
      LOG(WARNING) << __func__ << ": invalid speaker power data";
      return;
    }
    if (metric_ != nullptr) {
      if (timer_.IsStarted()) timer_.Stop();
      timer_.Start();
      const float dt = static_cast<float>(timer_.GetElapsedMs()) / 1000.0f;
      // One slot per amplifier in the reading's order. A slot whose power is not above 0 keeps its
      // default, so later amplifiers do not shift.
      std::vector<metric::atom::SpeakerPowerAtom::SpeakerPower> powers(reading.size());
      for (size_t i = 0; i < reading.size(); ++i) {
        const float p = reading[i];
        if (p <= 0) continue;
        // A missing accumulator is made at its speaker's index.
        if (accumulators_.size() <= i) accumulators_.resize(i + 1);
        Accumulator& accumulator = accumulators_[i];
        const float total = accumulator.seconds + dt;
        // Time-weighted running average; the test avoids dividing by zero when no time has passed
        // yet. With 2 s at an average of 0.5 and a new 1 s at 0.8, total is 3 and the average
        // becomes 0.8/3 + 1.0/3 = 0.6.
        if (total > 0) {
          accumulator.average = (dt * p) / total + (accumulator.seconds * accumulator.average) / total;
        }
        accumulator.seconds = total;
        powers[i] = {p, static_cast<int32_t>(dt + 0.5f)};
      }
      metric_->UpdateSpeakerPowers(powers);
    }
    // The copy lets the loop below run unlocked, so a client may call back into the throttle, and
    // a registration meanwhile cannot disturb the iteration.
    clients = clients_;
  }
  for (SpeakerPowerControl* client : clients) client->UpdateSpeakerPower(reading, requested);
}

void PlaybackThermalThrottleBySpeakerPower::StartUpdatingTemperatures() {
  {
    std::lock_guard lock(mutex_);
    // Requests count only in kCalledByClient; while polling, the update thread already delivers.
    // The lock ends before the fetch, which takes the same mutex itself.
    if (current_method_ != UpdateMethod::kCalledByClient) return;
  }
  LOG(INFO) << __func__ << ": start to update speaker power";
  GetAndUpdateSpeakerPowerToClients(true);
}

void PlaybackThermalThrottleBySpeakerPower::Dump(const utils::DumpsysInfo& info) {
  std::lock_guard lock(mutex_);
  DumpBase(info);
  const utils::DumpsysInfo inner = info.Deeper();
  utils::Dumpsys(inner, tag_) << "Speaker Power Wrapper: "
                              << (source_ != nullptr ? "Connected" : "Disconnected");
  if (clients_.empty()) {
    utils::Dumpsys(inner, tag_) << "Speaker Control Clients is empty";
  } else {
    utils::Dumpsys(inner, tag_) << "Speaker Control Clients:";
    for (auto* client : clients_) {
      utils::Dumpsys(inner.Deeper(), tag_) << static_cast<const void*>(client);
    }
    utils::Dumpsys(info, tag_) << "";
  }
}

// --- By temperature ---

PlaybackThermalThrottleByTemperature::PlaybackThermalThrottleByTemperature(
    utils::adaptedinfo::ThermalWrapper* thermal, PlaybackThermalThrottleConfig config,
    utils::ConditionWaiter waiter)
    : PlaybackThermalThrottle("AHal::PlaybackThermalThrottleByTemperature",
                              "Playback Thermal Throttle By Temperature:"),
      ThermalInfoListener(config.thermistor_type, config.thermistor_name),
      thermal_(thermal),
      config_(std::move(config)) {
  // Reads config_ because the parameter has been moved from by now; the listener base took its
  // type and name earlier, as bases are initialised before members.
  CreateThreads(
      "PlaybackTemperatureUpdate", config_.poll_wait_ms,
      [this] {
        // The order matters: the send step hands out the changes that the cache step has just
        // recorded.
        UpdateThermistorCache();
        SendTemperaturesToClients(false);
      },
      std::move(waiter));
}

PlaybackThermalThrottleByTemperature::~PlaybackThermalThrottleByTemperature() { StopThreads(); }

bool PlaybackThermalThrottleByTemperature::Initialize() {
  {
    std::lock_guard lock(mutex_);
    // The threshold comes from the thermal wrapper. Without a wrapper the strategy stays null and
    // the base Initialize returns false. A repeated call keeps the existing strategy with its
    // route, screen and severity state.
    if (strategy_ == nullptr && thermal_ != nullptr) {
      strategy_ = std::make_unique<TemperatureThrottleStrategy>(
          thermal_->GetThrottlingSeverityThreshold(config_.throttling_severity));
    }
  }
  // Called after the block above has released the mutex, because the base version locks it again.
  return PlaybackThermalThrottle::Initialize();
}

void PlaybackThermalThrottleByTemperature::SetAdaptedInfoRecorder(
    std::unique_ptr<AdaptedInfoRecorder> recorder) {
  // Update speaks to the recorder only when the method changes, so one attached while a method is
  // in force first hears of the next change.
  std::lock_guard lock(mutex_);
  recorder_ = std::move(recorder);
}

int PlaybackThermalThrottleByTemperature::RegisterClientThermalControl(
    TemperatureControl* client, std::vector<std::string_view> thermistor_names) {
  std::lock_guard lock(mutex_);
  for (const Client& existing : clients_) {
    if (existing.control == client) {
      LOG(WARNING) << __func__ << ": client already registered.";
      return -EINVAL;
    }
  }
  // The true marks the first delivery as outstanding: this client will get all its thermistors
  // from the cache once, then only changed ones.
  Client entry{client, {}, true};
  for (std::string_view name : thermistor_names) {
    entry.names.emplace_back(name);
    bool cached = false;
    for (const auto& thermistor : cache_) cached = cached || thermistor.name == name;
    // The cache is shared and holds one entry per name, however many clients ask for it. Its names
    // are also the list that is fetched, so a new name is picked up by the next fetch.
    if (!cached) cache_.push_back({std::string(name), 0});
  }
  clients_.push_back(std::move(entry));
  // Wakes the update thread so that a client joining during delivery need not wait for the next
  // poll. When idle, its first delivery waits until a method starts.
  if (current_method_ != UpdateMethod::kIdle) update_thread_->Notify();
  return 0;
}

void PlaybackThermalThrottleByTemperature::Update() {
  const UpdateMethod method = strategy_->GetUpdateMethod();
  if (method == current_method_) return;
  LOG(INFO) << "Update" << " Temperature: " << ToString(current_method_) << " to "
            << ToString(method);
  auto delivering = [](UpdateMethod m) {
    return m == UpdateMethod::kPolling || m == UpdateMethod::kCalledByClient;
  };
  if (recorder_ != nullptr) {
    // Moving between kPolling and kCalledByClient activates the recorder again without a
    // Deactivate in between. Deactivate comes only on leaving those two for kOnce or kIdle; the
    // later step from kOnce to kIdle does not repeat it.
    if (delivering(method)) {
      LOG(INFO) << "Update" << ": start recording adapted info vorl ";
      recorder_->Activate();
    } else if (delivering(current_method_)) {
      LOG(INFO) << "Update" << ": stop recording adapted info vorl ";
      recorder_->Deactivate();
    }
  }
  if (method == UpdateMethod::kPolling) {
    polling_thread_->NotifyStarting();
  } else if (current_method_ == UpdateMethod::kPolling) {
    polling_thread_->NotifyStopping();
  }
  // A single wake-up instead of polling: the update thread fetches and sends once, and the polling
  // thread is not started.
  if (method == UpdateMethod::kOnce) update_thread_->Notify();
  current_method_ = method;
}

void PlaybackThermalThrottleByTemperature::UpdateThermistorCache() {
  std::vector<std::string> names;
  {
    // Names are copied so that the fetch below runs without the mutex; a severity callback
    // arriving meanwhile can still take it.
    std::lock_guard lock(mutex_);
    for (const auto& thermistor : cache_) names.push_back(thermistor.name);
  }
  if (thermal_ == nullptr) {
    LOG(WARNING) << __func__ << ": ThermalWrapper is expired";
    return;
  }
  const auto values = thermal_->GetThermistors(names);
  if (!values.has_value()) {
    LOG(INFO) << __func__ << ": No available data from cache";
    return;
  }
  std::lock_guard lock(mutex_);
  // Holds only the differences found by this fetch, not a running list across fetches.
  changed_.clear();
  for (const auto& value : *values) {
    for (auto& cached : cache_) {
      // A cached 41 that reads 41 again is skipped; if it reads 42, the cache is updated and the
      // reading is listed as changed.
      if (cached.name != value.name || cached.value == value.value) continue;
      cached.value = value.value;
      changed_.push_back(value);
    }
  }
}

void PlaybackThermalThrottleByTemperature::SendTemperaturesToClients(bool requested) {
  std::vector<std::pair<TemperatureControl*, std::vector<utils::adaptedinfo::Thermistor>>> calls;
  {
    std::lock_guard lock(mutex_);
    for (Client& client : clients_) {
      // A new client starts from the whole cache, since values that stopped changing before it
      // registered would otherwise never reach it. The flag is cleared per client, so the others
      // still get changes only.
      const auto& source = client.first_delivery ? cache_ : changed_;
      client.first_delivery = false;
      std::vector<utils::adaptedinfo::Thermistor> wanted;
      for (const auto& thermistor : source) {
        if (Contains(client.names, thermistor.name)) wanted.push_back(thermistor);
      }
      // A client with none of its thermistors in the source is not called. One registered for A
      // and B gets only B when only B changed.
      if (!wanted.empty()) calls.emplace_back(client.control, std::move(wanted));
    }
  }
  // Runs unlocked on values owned by this call, so a client may register or request again from
  // inside its callback.
  for (auto& [control, values] : calls) {
    if (requested) {
      control->UpdateRequestedTemperatures(values);
    } else {
      control->UpdateTemperatures(values);
    }
  }
}

void PlaybackThermalThrottleByTemperature::StartUpdatingTemperatures() {
  {
    std::lock_guard lock(mutex_);
    if (current_method_ != UpdateMethod::kCalledByClient) return;
  }
  LOG(INFO) << __func__ << ": start to update temperature";
  // Fetches on the caller's thread first, so the client gets fresh changes through
  // UpdateRequestedTemperatures before this call returns.
  UpdateThermistorCache();
  SendTemperaturesToClients(true);
  LOG(INFO) << __func__ << ": end to update temperature";
}

void PlaybackThermalThrottleByTemperature::Dump(const utils::DumpsysInfo& info) {
  // Held for the whole dump, so the cache and client lists printed belong to the same moment as
  // the method.
  std::lock_guard lock(mutex_);
  DumpBase(info);
  const utils::DumpsysInfo inner = info.Deeper();
  if (cache_.empty()) {
    utils::Dumpsys(inner, tag_) << "Thermistor cache: Null";
  } else {
    utils::Dumpsys(inner, tag_) << "Thermistor cache: ";
    for (const auto& thermistor : cache_) {
      utils::Dumpsys(inner.Deeper(), tag_)
          << "name: " << thermistor.name << ", value: " << thermistor.value;
    }
  }
  if (clients_.empty()) {
    utils::Dumpsys(inner, tag_) << "ThermalClient is empty";
  }
  for (const Client& client : clients_) {
    utils::Dumpsys line(inner, tag_);
    line << "ThermalClient: " << static_cast<const void*>(client.control) << ", name: ";
    for (const auto& name : client.names) line << name << " ";
    // True means that no send has run since this client registered, so its next one draws on the
    // whole cache.
    line << ", need to update: " << (client.first_delivery ? "true" : "false");
  }
  utils::Dumpsys(info, tag_) << "";
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
