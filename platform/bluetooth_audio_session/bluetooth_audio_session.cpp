/*
 * Answers the audio HAL's stream requests with replies scripted from the stack's side, and logs
 * requests and answers in one ordered list. State changes happen under mutex_ on the caller's
 * thread; the resulting callbacks are queued by Post and run by CallbackLoop on the session's own
 * thread with the mutex released. queue_cv_ wakes that thread, while calls_cv_ wakes callers
 * waiting for a logged call, for delivery, or for a running callback to end. A session must be
 * made ready before it accepts a start or suspend. Sessions are shared through a process-wide map
 * that has its own mutex.
 */
#include "platform/bluetooth_audio_session/bluetooth_audio_session.h"

#include <algorithm>
#include <map>

namespace aidl::android::hardware::bluetooth::audio {

// The switch has no default, so a value outside the enum falls through to its number: 9 becomes
// "9".
std::string toString(BluetoothAudioStatus status) {
  switch (status) {
    case BluetoothAudioStatus::UNKNOWN:
      return "UNKNOWN";
    case BluetoothAudioStatus::SUCCESS:
      return "SUCCESS";
    case BluetoothAudioStatus::UNSUPPORTED_CODEC_CONFIGURATION:
      return "UNSUPPORTED_CODEC_CONFIGURATION";
    case BluetoothAudioStatus::FAILURE:
      return "FAILURE";
    case BluetoothAudioStatus::RECONFIGURATION:
      return "RECONFIGURATION";
  }
  return std::to_string(static_cast<uint32_t>(status));
}

BluetoothAudioSession::BluetoothAudioSession(SessionType type) : type_(type) {
  // Selects the PCM member, so GetAudioConfig reports a PCM configuration until SetAudioConfig
  // stores something else.
  config_.set<AudioConfiguration::pcmConfig>();
  // Started in the constructor body, when the mutex, queue and flags that CallbackLoop uses have
  // been constructed.
  callback_thread_ = std::thread([this] { CallbackLoop(); });
}

// Sets exit_ under the mutex so the callback thread cannot miss it between testing its condition
// and going to sleep. The loop empties the queue before it returns, so callbacks already posted
// still run before join() ends. The last owner must not let go on the callback thread, since a
// thread cannot join itself.
BluetoothAudioSession::~BluetoothAudioSession() {
  {
    std::lock_guard lock(mutex_);
    exit_ = true;
  }
  queue_cv_.notify_all();
  callback_thread_.join();
}

void BluetoothAudioSession::CallbackLoop() {
  std::unique_lock lock(mutex_);
  while (true) {
    queue_cv_.wait(lock, [this]() REQUIRES(mutex_) { return exit_ || !queue_.empty(); });
    if (queue_.empty()) return;  // exit with nothing left
    auto job = std::move(queue_.front());
    queue_.pop_front();
    // Registrations are read at delivery: an unregistered cookie hears nothing more.
    const auto registrations = callbacks_;
    // Set before the mutex is released, so UnregisterStatusCback can see that a job may be using a
    // copy of the registrations.
    in_callback_ = true;
    lock.unlock();
    job(registrations);
    lock.lock();
    in_callback_ = false;
    // Counted after the job has returned, so Flush waits for callbacks to finish and not merely to
    // start.
    ++delivered_;
    calls_cv_.notify_all();
  }
}

// queued_ is a running total that delivery does not lower; Flush compares it with delivered_.
// Callers hold mutex_, so jobs are delivered in the order of the state changes that caused them.
void BluetoothAudioSession::Post(
    std::function<void(const std::map<uint16_t, PortStatusCallbacks>&)> callback) {
  queue_.push_back(std::move(callback));
  ++queued_;
  queue_cv_.notify_all();
}

// Takes the total at entry as its target: with 3 queued and 1 delivered it waits for 2 more, and
// jobs posted later do not prolong the wait. It must not be called from a callback, because the
// running job is not counted until it returns.
void BluetoothAudioSession::Flush() {
  std::unique_lock lock(mutex_);
  const size_t target = queued_;
  calls_cv_.wait(lock, [&]() REQUIRES(mutex_) { return delivered_ >= target; });
}

void BluetoothAudioSession::Record(const std::string& name, const std::string& detail) {
  calls_.push_back({name, detail});
  calls_cv_.notify_all();
}

uint16_t BluetoothAudioSession::RegisterStatusCback(const PortStatusCallbacks& callbacks) {
  std::lock_guard lock(mutex_);
  if (refuse_registration_) {
    Record("RegisterStatusCback", "refused");
    return 0;
  }
  uint16_t cookie = next_cookie_++;
  // Cookie 0 means a refused registration. After 65535 the 16-bit counter wraps to 0 and is moved
  // on to 1.
  if (next_cookie_ == 0) next_cookie_ = 1;
  callbacks_[cookie] = callbacks;
  Record("RegisterStatusCback", std::to_string(cookie));
  return cookie;
}

void BluetoothAudioSession::UnregisterStatusCback(uint16_t cookie) {
  std::unique_lock lock(mutex_);
  callbacks_.erase(cookie);
  Record("UnregisterStatusCback", std::to_string(cookie));
  // A callback running for the cookie ends before its owner may go away.
  if (std::this_thread::get_id() != callback_thread_.get_id()) {
    // Waits for whichever job is running, even one that concerns other cookies. On the callback
    // thread this wait is skipped, because in_callback_ is cleared only after the current callback
    // returns and the wait would never end.
    calls_cv_.wait(lock, [this]() REQUIRES(mutex_) { return !in_callback_; });
  }
}

bool BluetoothAudioSession::IsSessionReady(bool) const {
  std::lock_guard lock(mutex_);
  return ready_;
}

// Logs the answer, updates the frame count and queues the callback, all in one hold of the mutex.
// A successful start notes the source's counter; a suspend adds the difference, so a start at 1000
// and a suspend at 1480 add 480 frames. A failed start leaves the count alone.
void BluetoothAudioSession::Answer(bool start, BluetoothAudioStatus status) {
  Record("ControlResult", std::string(start ? "start " : "suspend ") + toString(status));
  const uint64_t frames = frame_source_ ? frame_source_() : 0;
  if (start && status == BluetoothAudioStatus::SUCCESS) {
    // A second successful start keeps the first starting point, so frames already passed are not
    // lost.
    if (!started_) frames_at_start_ = frames;
    started_ = true;
  } else if (!start && started_) {
    frames_received_ += frames - frames_at_start_;
    started_ = false;
  }
  Post([start, status](const std::map<uint16_t, PortStatusCallbacks>& registrations) {
    for (const auto& [cookie, callbacks] : registrations) {
      // A HAL may leave callbacks unset, and calling an empty std::function would throw.
      if (callbacks.control_result_cb_) callbacks.control_result_cb_(cookie, start, status);
    }
  });
}

// The result tells whether the request was accepted, not whether it succeeded: kFailure returns
// true and FAILURE arrives later by callback. A refusal queues nothing.
bool BluetoothAudioSession::Request(bool start, Reply reply) {
  if (!ready_) return false;
  switch (reply) {
    case Reply::kRefuse:
      return false;
    case Reply::kHold:
      // There is room for one held request; a later one replaces it. Neither started_ nor the
      // frame count changes until the answer is released.
      held_ = Pending{start};
      return true;
    case Reply::kSuccess:
      Answer(start, BluetoothAudioStatus::SUCCESS);
      return true;
    case Reply::kFailure:
      Answer(start, BluetoothAudioStatus::FAILURE);
      return true;
    case Reply::kReconfiguration:
      Answer(start, BluetoothAudioStatus::RECONFIGURATION);
      return true;
  }
  return false;
}

bool BluetoothAudioSession::StartStream(bool low_latency) {
  std::lock_guard lock(mutex_);
  // Logged before the request is decided, so refused attempts are counted too and the request
  // precedes its ControlResult.
  Record("StartStream", low_latency ? "low latency" : "");
  return Request(true, start_reply_);
}

bool BluetoothAudioSession::SuspendStream() {
  std::lock_guard lock(mutex_);
  Record("SuspendStream", "");
  return Request(false, suspend_reply_);
}

// Works without readiness and sends no callback. It closes the current frame count as a suspend
// does, and a second call adds nothing because started_ is already false.
void BluetoothAudioSession::StopStream() {
  std::lock_guard lock(mutex_);
  Record("StopStream", "");
  if (started_) {
    const uint64_t frames = frame_source_ ? frame_source_() : 0;
    frames_received_ += frames - frames_at_start_;
    started_ = false;
  }
}

bool BluetoothAudioSession::GetPresentationPosition(PresentationPosition& position) const {
  std::lock_guard lock(mutex_);
  // On false, position is left untouched.
  if (!ready_) return false;
  position.remoteDeviceAudioDelayNanos = remote_delay_ns_;
  return true;
}

std::vector<LatencyMode> BluetoothAudioSession::GetSupportedLatencyModes() const {
  std::lock_guard lock(mutex_);
  return latency_modes_;
}

void BluetoothAudioSession::SetLatencyMode(LatencyMode mode) {
  std::lock_guard lock(mutex_);
  latency_mode_ = mode;
  Record("SetLatencyMode", toString(mode));
}

bool BluetoothAudioSession::UpdateSourceMetadata(const SourceMetadata& metadata) {
  std::lock_guard lock(mutex_);
  source_metadata_.push_back(metadata);
  Record("UpdateSourceMetadata", std::to_string(metadata.tracks.size()));
  return true;
}

bool BluetoothAudioSession::UpdateSinkMetadata(const SinkMetadata& metadata) {
  std::lock_guard lock(mutex_);
  sink_metadata_.push_back(metadata);
  Record("UpdateSinkMetadata", std::to_string(metadata.tracks.size()));
  return true;
}

AudioConfiguration BluetoothAudioSession::GetAudioConfig() const {
  std::lock_guard lock(mutex_);
  return config_;
}

void BluetoothAudioSession::RefuseRegistration(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_registration_ = refuse;
}

// Stores the new readiness before queuing the notice, so a callback that asks IsSessionReady does
// not see the state from before this change. Going not ready discards a held request unanswered,
// and ReleaseHeldReply then returns false.
void BluetoothAudioSession::SetReady(bool ready) {
  std::lock_guard lock(mutex_);
  ready_ = ready;
  if (!ready) {
    started_ = false;
    held_.reset();
  }
  Post([](const std::map<uint16_t, PortStatusCallbacks>& registrations) {
    for (const auto& [cookie, callbacks] : registrations) {
      if (callbacks.session_changed_cb_) callbacks.session_changed_cb_(cookie);
    }
  });
}

void BluetoothAudioSession::SetAudioConfig(const AudioConfiguration& config, bool notify) {
  std::lock_guard lock(mutex_);
  config_ = config;
  if (!notify) return;
  Post([](const std::map<uint16_t, PortStatusCallbacks>& registrations) {
    for (const auto& [cookie, callbacks] : registrations) {
      if (callbacks.audio_configuration_changed_cb_) {
        callbacks.audio_configuration_changed_cb_(cookie);
      }
    }
  });
}

void BluetoothAudioSession::SetStartReply(Reply reply) {
  std::lock_guard lock(mutex_);
  start_reply_ = reply;
}

void BluetoothAudioSession::SetSuspendReply(Reply reply) {
  std::lock_guard lock(mutex_);
  suspend_reply_ = reply;
}

bool BluetoothAudioSession::ReleaseHeldReply(BluetoothAudioStatus status) {
  std::lock_guard lock(mutex_);
  if (!held_.has_value()) return false;
  const bool start = held_->start;
  // Cleared before answering, so one held request gets one answer.
  held_.reset();
  Answer(start, status);
  return true;
}

bool BluetoothAudioSession::HasHeldReply() const {
  std::lock_guard lock(mutex_);
  return held_.has_value();
}

void BluetoothAudioSession::SetRemoteDelayNanos(int64_t nanos) {
  std::lock_guard lock(mutex_);
  remote_delay_ns_ = nanos;
}

void BluetoothAudioSession::SetSupportedLatencyModes(std::vector<LatencyMode> modes) {
  std::lock_guard lock(mutex_);
  latency_modes_ = std::move(modes);
}

void BluetoothAudioSession::AllowLowLatency(bool allowed) {
  std::lock_guard lock(mutex_);
  Post([allowed](const std::map<uint16_t, PortStatusCallbacks>& registrations) {
    for (const auto& [cookie, callbacks] : registrations) {
      if (callbacks.low_latency_mode_allowed_cb_) {
        callbacks.low_latency_mode_allowed_cb_(cookie, allowed);
      }
    }
  });
}

// The source is called with mutex_ held, so it must not call back into this session.
void BluetoothAudioSession::SetFrameSource(std::function<uint64_t()> source) {
  std::lock_guard lock(mutex_);
  frame_source_ = std::move(source);
}

std::vector<BluetoothAudioSession::Call> BluetoothAudioSession::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::optional<BluetoothAudioSession::Call> BluetoothAudioSession::LastCall(
    const std::string& name) const {
  std::lock_guard lock(mutex_);
  // Searches from the end, so the most recent call of that name is returned.
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
    if (it->name == name) return *it;
  }
  return std::nullopt;
}

size_t BluetoothAudioSession::CountCalls(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return std::count_if(calls_.begin(), calls_.end(),
                       [&](const Call& call) { return call.name == name; });
}

// Counts over the whole log, so calls made before the wait began count as well. Returns false if
// the timeout passes first.
bool BluetoothAudioSession::WaitForCalls(const std::string& name, size_t count,
                                         std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return calls_cv_.wait_for(lock, timeout, [&]() REQUIRES(mutex_) {
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) {
             return c.name == name;
           })) >= count;
  });
}

bool BluetoothAudioSession::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

uint64_t BluetoothAudioSession::frames_received() const {
  std::lock_guard lock(mutex_);
  // Adds the stretch still running: with 480 frames from earlier, a start at 1000 and a source now
  // at 1100, the result is 580.
  if (started_ && frame_source_) return frames_received_ + frame_source_() - frames_at_start_;
  return frames_received_;
}

LatencyMode BluetoothAudioSession::latency_mode() const {
  std::lock_guard lock(mutex_);
  return latency_mode_;
}

std::vector<BluetoothAudioSession::SourceMetadata> BluetoothAudioSession::source_metadata() const {
  std::lock_guard lock(mutex_);
  return source_metadata_;
}

std::vector<BluetoothAudioSession::SinkMetadata> BluetoothAudioSession::sink_metadata() const {
  std::lock_guard lock(mutex_);
  return sink_metadata_;
}

std::vector<uint16_t> BluetoothAudioSession::cookies() const {
  std::lock_guard lock(mutex_);
  std::vector<uint16_t> result;
  for (const auto& [cookie, callbacks] : callbacks_) result.push_back(cookie);
  return result;
}

namespace {

std::mutex g_sessions_mutex;
// The map is allocated once and never freed, so sessions still installed at exit are not torn down
// during static destruction. Callers hold g_sessions_mutex while they use the reference.
std::map<SessionType, std::shared_ptr<BluetoothAudioSession>>& Sessions() {
  static auto* sessions = new std::map<SessionType, std::shared_ptr<BluetoothAudioSession>>();
  return *sessions;
}

}  // namespace

std::shared_ptr<BluetoothAudioSession> BluetoothAudioSessionInstance::GetSessionInstance(
    SessionType type) {
  std::lock_guard lock(g_sessions_mutex);
  auto it = Sessions().find(type);
  return it == Sessions().end() ? nullptr : it->second;
}

std::shared_ptr<BluetoothAudioSession> BluetoothAudioSessionInstance::Install(SessionType type) {
  std::lock_guard lock(g_sessions_mutex);
  // operator[] inserts a null entry for a new type, which the next line fills. An existing session
  // is returned with its state and registrations intact.
  auto& session = Sessions()[type];
  if (session == nullptr) session = std::make_shared<BluetoothAudioSession>(type);
  return session;
}

// Drops the map's share only. A caller that still holds the session can go on using it, while a
// later Install makes a new one.
void BluetoothAudioSessionInstance::Remove(SessionType type) {
  std::lock_guard lock(g_sessions_mutex);
  Sessions().erase(type);
}

void BluetoothAudioSessionInstance::Reset() {
  std::lock_guard lock(g_sessions_mutex);
  Sessions().clear();
}

AudioConfiguration BluetoothAudioSessionControl::GetAudioConfig(SessionType type) {
  auto session = BluetoothAudioSessionInstance::GetSessionInstance(type);
  if (session == nullptr) return AudioConfiguration::make<AudioConfiguration::pcmConfig>();
  return session->GetAudioConfig();
}

}  // namespace aidl::android::hardware::bluetooth::audio
