/*
 * Drives one Bluetooth audio session as a small state machine: a request moves the state to
 * kResuming or kSuspending, the library is asked with the lock released, and the caller waits
 * until a callback moves the state on. Register must have succeeded first, since the state is
 * kDisabled until then and a disabled session refuses to start. A separate thread measures the
 * remote latency while a stream runs, switched on by a successful start and off by a suspend or
 * stop. State and latency have separate mutexes, so a slow latency query does not hold up the
 * callbacks.
 */
#include "audio/hal/aidl/audio/device/bt/session_wrapper.h"

#include <pthread.h>

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

using ::aidl::android::hardware::bluetooth::audio::BluetoothAudioSessionInstance;
using ::aidl::android::hardware::bluetooth::audio::BluetoothAudioStatus;
using ::aidl::android::hardware::bluetooth::audio::PortStatusCallbacks;
using ::aidl::android::hardware::bluetooth::audio::PresentationPosition;

namespace {
// Stands in when the stack reports a delay that comes to 0 ms, so that 0 is left to mean not yet
// measured.
constexpr int kDefaultLatencyMs = 200;
}  // namespace

std::string ToString(State state) {
  switch (state) {
    case State::kDisabled:
      return "State::kDisabled";
    case State::kStandby:
      return "State::kStandby";
    case State::kResuming:
      return "State::kResuming";
    case State::kStarted:
      return "State::kStarted";
    case State::kSuspending:
      return "State::kSuspending";
  }
  return "State::Unrecognized";
}

std::ostream& operator<<(std::ostream& os, State state) {
  return os << ToString(state) << "(" << static_cast<int>(state) << ")";
}

const char* SessionName(SessionType type) {
  switch (type) {
    case SessionType::LE_AUDIO_HARDWARE_OFFLOAD_ENCODING_DATAPATH:
      return "LE Output";
    case SessionType::LE_AUDIO_HARDWARE_OFFLOAD_DECODING_DATAPATH:
      return "LE Input";
    case SessionType::LE_AUDIO_BROADCAST_HARDWARE_OFFLOAD_ENCODING_DATAPATH:
      return "LE Broadcast";
    case SessionType::HFP_HARDWARE_OFFLOAD_DATAPATH:
      return "Sco";
    default:
      return "Unsupported";
  }
}

SessionWrapper::SessionWrapper(utils::mixer::Mixer* mixer, SessionType type, const char* log_tag,
                               const char* kind, std::string prefix, const BtTimeouts& timeouts)
    : log_tag_(log_tag),
      mixer_(mixer),
      session_type_(type),
      kind_(kind),
      prefix_(std::move(prefix)),
      timeouts_(timeouts) {}

SessionWrapper::~SessionWrapper() {
  // The loop uses this object's members, and destroying a std::thread that is still joinable
  // terminates the process, so the thread is joined first.
  StopPollingThread();
  if (cookie_ != 0) Unregister();
}

std::shared_ptr<SessionWrapper::BluetoothAudioSession> SessionWrapper::Session() const {
  return BluetoothAudioSessionInstance::GetSessionInstance(session_type_);
}

State SessionWrapper::state() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

CodecSummary SessionWrapper::codec_summary() const {
  std::lock_guard lock(summary_mutex_);
  return summary_;
}

void SessionWrapper::SetSummary(const CodecSummary& summary) {
  std::lock_guard lock(summary_mutex_);
  summary_ = summary;
}

bool SessionWrapper::Register(const PortStatusCallbacks& callbacks) {
  auto session = Session();
  const uint16_t cookie = session != nullptr ? session->RegisterStatusCback(callbacks) : 0;
  cookie_ = cookie;
  if (cookie == 0) {
    stack_closed_ = true;
    BT_WLOG(ERROR) << prefix_ << "SetUp: " << this << " registration failed";
    return false;
  }
  const bool ready = session->IsSessionReady(true);
  stack_closed_ = !ready;
  {
    std::lock_guard lock(state_mutex_);
    // A session that is registered but not ready stays disabled, and registration still counts as
    // a success: ApplySessionChanged brings it to standby later.
    state_ = ready ? State::kStandby : State::kDisabled;
  }
  BT_WLOG(INFO) << prefix_ << "SetUp: " << this << " cookie " << cookie << " "
                << (ready ? "opened" : "closed");
  return true;
}

void SessionWrapper::Unregister() {
  {
    std::lock_guard lock(state_mutex_);
    // Disabled before the library is told, so a start arriving meanwhile is refused. The cookie is
    // cleared last because the unregistration needs it.
    state_ = State::kDisabled;
  }
  if (auto session = Session(); session != nullptr && cookie_ != 0) {
    session->UnregisterStatusCback(cookie_);
  }
  cookie_ = 0;
}

bool SessionWrapper::StartStream() {
  BT_WLOG(INFO) << prefix_ << "StartStream: " << cookie_ << StartLogSuffix();
  {
    std::lock_guard lock(state_mutex_);
    if (state_ != State::kStandby) {
      BT_WLOG(WARNING) << prefix_ << "StartStream: " << kind_ << " " << cookie_ << " " << state_
                       << " not standby";
      // Only a disabled session ends the call here. From any other state the start goes on after
      // the warning, which lets a retry ask again while an earlier request is still in kResuming.
      if (state_ == State::kDisabled) return false;
    }
    // Set before the library is called: the answer may arrive during that call, and setting it
    // afterwards would overwrite the result and leave the wait below to time out.
    state_ = State::kResuming;
  }
  auto session = Session();
  const bool low_latency = session != nullptr && RequestLowLatency();
  // Leaving kResuming is not enough, since a refused start goes to standby and a closed session to
  // disabled; hence the second check. If no answer comes in time the state stays kResuming.
  if (session != nullptr && session->StartStream(low_latency) &&
      ConditionWaitState(State::kResuming) && state() == State::kStarted) {
    BT_WLOG(INFO) << prefix_ << "StartStream: " << cookie_ << " done";
    std::lock_guard lock(poll_mutex_);
    // Drops the value of the previous stream. GetLatencyMs gives 0 until the first poll of this
    // one.
    latency_ms_ = 0;
    polling_active_ = true;
    return true;
  }
  BT_WLOG(ERROR) << prefix_ << "StartStream: not able to resume " << kind_ << " playback";
  return false;
}

bool SessionWrapper::SuspendStream() {
  BT_WLOG(INFO) << prefix_ << "SuspendStream: " << cookie_;
  {
    std::lock_guard lock(state_mutex_);
    if (state_ != State::kStarted) {
      BT_WLOG(WARNING) << prefix_ << "SuspendStream: " << kind_ << " " << cookie_ << " " << state_
                       << " not started";
      // A disabled session has nothing to suspend, so this counts as success, whereas StartStream
      // fails in the same state.
      if (state_ == State::kDisabled) return true;
    }
    state_ = State::kSuspending;
  }
  auto session = Session();
  if (session != nullptr && session->SuspendStream() && ConditionWaitState(State::kSuspending) &&
      state() == State::kStandby) {
    BT_WLOG(INFO) << prefix_ << "SuspendStream: " << cookie_ << " done";
    std::lock_guard lock(poll_mutex_);
    // Reached only on success; after a failed suspend the latency is still polled.
    polling_active_ = false;
    return true;
  }
  BT_WLOG(ERROR) << prefix_ << "SuspendStream: not able to suspend " << kind_ << " playback";
  return false;
}

void SessionWrapper::StopStream() {
  {
    std::lock_guard lock(state_mutex_);
    BT_WLOG(INFO) << prefix_ << "StopStream: " << kind_ << " " << cookie_ << " " << state_;
    // Standby is set at once, without waiting for an answer as SuspendStream does. A disabled
    // session must stay disabled, or a later start would be let through.
    if (state_ != State::kDisabled) state_ = State::kStandby;
  }
  if (auto session = Session(); session != nullptr) session->StopStream();
  std::lock_guard lock(poll_mutex_);
  polling_active_ = false;
}

bool SessionWrapper::ConditionWaitState(State s) {
  if (s != State::kResuming && s != State::kSuspending) return false;
  std::unique_lock lock(state_mutex_);
  utils::WaitFor(timeouts_.state_waiter, state_cv_, lock, timeouts_.state_wait,
                 [&]() REQUIRES(state_mutex_) { return state_ != s; });
  // Tested again because the wait may have ended by timeout, which gives false.
  return state_ != s;
}

int SessionWrapper::GetLatencyMs() {
  BT_WLOG(VERBOSE) << prefix_ << "GetLatencyMs";
  std::lock_guard lock(poll_mutex_);
  return latency_ms_;
}

bool SessionWrapper::CheckCookie(const char* callback, uint16_t cookie, bool fatal) {
  BT_WLOG(VERBOSE) << prefix_ << "operator(): " << callback << ": " << this;
  if (cookie == cookie_) return true;
  if (fatal) {
    BT_WLOG(ERROR) << prefix_ << "operator(): " << callback << ": wrong session " << cookie_ << " "
                   << cookie << "?!";
    return false;
  }
  // A non-fatal mismatch is only logged, and the callback goes on as if the cookie had matched.
  BT_WLOG(WARNING) << prefix_ << "operator(): " << callback << ": wrong session " << cookie_
                   << " " << cookie << "?!";
  return true;
}

State SessionWrapper::ApplyControlResult(bool start_resp, BluetoothAudioStatus status) {
  std::lock_guard lock(state_mutex_);
  const State old_state = state_;
  // A suspend answer gives standby whatever its status, and so does a failed start. The old state
  // is returned because the caller can no longer read it afterwards.
  state_ = start_resp && status == BluetoothAudioStatus::SUCCESS ? State::kStarted
                                                                 : State::kStandby;
  state_cv_.notify_all();
  return old_state;
}

bool SessionWrapper::ApplySessionChanged() {
  auto session = Session();
  std::lock_guard lock(state_mutex_);
  const bool ready = session != nullptr && session->IsSessionReady(true);
  state_ = ready ? State::kStandby : State::kDisabled;
  stack_closed_ = !ready;
  // Also ends a start or suspend still being waited for: a start then finds standby or disabled
  // instead of kStarted and fails.
  state_cv_.notify_all();
  return ready;
}

void SessionWrapper::StartPollingThread(const char* name) {
  std::unique_lock lock(poll_mutex_);
  // A second call while the thread exists does nothing.
  if (poll_thread_.joinable()) return;
  poll_exit_ = false;
  poll_started_ = false;
  // `name` is kept as a bare pointer and logged again when the loop ends, so it must outlive the
  // thread.
  poll_thread_ = std::thread([this, name] { PollingLoop(name); });
  // The new thread needs poll_mutex_ before it can set poll_started_, and this wait is what
  // releases it, so the signal cannot be missed.
  start_cv_.wait(lock, [this]() REQUIRES(poll_mutex_) { return poll_started_; });
  if (pthread_setname_np(poll_thread_.native_handle(), name) != 0) {
    BT_WLOG(WARNING) << prefix_ << "CreatePollingDelayThread: set thread name " << name
                     << " failed";
  }
}

void SessionWrapper::StopPollingThread() {
  {
    std::lock_guard lock(poll_mutex_);
    if (!poll_thread_.joinable()) return;
    // Set under the mutex but joined without it, because the loop must take poll_mutex_ again to
    // see the flag and leave.
    poll_exit_ = true;
  }
  poll_cv_.notify_all();
  poll_thread_.join();
}

void SessionWrapper::PollingLoop(const char* name) {
  std::unique_lock lock(poll_mutex_);
  poll_started_ = true;
  BT_WLOG(INFO) << prefix_ << "PollingDelayThreadLoop: " << name << " started";
  start_cv_.notify_all();
  while (!poll_exit_) {
    utils::WaitFor(timeouts_.poll_waiter, poll_cv_, lock, timeouts_.poll_interval,
                   [this]() REQUIRES(poll_mutex_) { return poll_exit_; });
    // Goes back to the loop condition: an exit request ends the loop, while an idle stream just
    // waits for another interval.
    if (poll_exit_ || !polling_active_) continue;
    BT_WLOG(VERBOSE) << prefix_ << "GetLatencyMsInternal";
    PresentationPosition position;
    if (auto session = Session(); session != nullptr && session->GetPresentationPosition(position)) {
      // Whole milliseconds, rounded down: 150,000,000 ns gives 150, while 900,000 ns gives 0 and
      // so becomes 200.
      const int ms = static_cast<int>(position.remoteDeviceAudioDelayNanos / 1000000);
      latency_ms_ = ms == 0 ? kDefaultLatencyMs : ms;
    }
  }
  BT_WLOG(INFO) << prefix_ << "PollingDelayThreadLoop: " << name << " exit";
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
