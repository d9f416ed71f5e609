#pragma once

#include <android-base/logging.h>
#include <android-base/thread_annotations.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/hal/aidl/audio/device/bt/bt_common.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"
#include "platform/bluetooth_audio_session/bluetooth_audio_session.h"

// Logs under the wrapper's own tag (the A2DP or the dynamic-configuration one).
#define BT_WLOG(severity)                                                                 \
  for (bool bt_wlog_on_ = ::android::base::ShouldLog(::android::base::severity, log_tag_); \
       bt_wlog_on_; bt_wlog_on_ = false)                                                  \
  ::android::base::LogMessage(__FILE__, __LINE__, ::android::base::severity, log_tag_, -1).stream()

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

// What every session wrapper shares: the registration with one session of
// the Bluetooth audio session library, the session's State followed through
// its callbacks, start/suspend/stop with bounded waits, and the remote
// latency polling thread.
//
// Threads: the Bluetooth device's callers (router thread, binder threads)
// and its monitor thread call Start/Suspend/StopStream; the library calls
// the callbacks on its own thread. They meet only under state_mutex_, which
// is released while the library works. The polling thread shares only
// poll_mutex_.
class SessionWrapper {
 public:
  using BluetoothAudioSession = ::aidl::android::hardware::bluetooth::audio::BluetoothAudioSession;

  virtual ~SessionWrapper();
  SessionWrapper(const SessionWrapper&) = delete;
  SessionWrapper& operator=(const SessionWrapper&) = delete;

  bool StartStream();
  bool SuspendStream();
  void StopStream();
  // Waits (bounded) while the state stays `s`; only kResuming and
  // kSuspending are waited for. True when the state moved on.
  bool ConditionWaitState(State s);
  int GetLatencyMs();

  State state() const;
  bool force_suspended() const { return force_suspended_; }
  void set_force_suspended(bool value) { force_suspended_ = value; }
  bool stack_closed() const { return stack_closed_; }
  uint16_t cookie() const { return cookie_; }
  SessionType session_type() const { return session_type_; }
  CodecSummary codec_summary() const;
  const BtTimeouts& timeouts() const { return timeouts_; }

 protected:
  SessionWrapper(utils::mixer::Mixer* mixer, SessionType type, const char* log_tag,
                 const char* kind, std::string prefix, const BtTimeouts& timeouts);

  std::shared_ptr<BluetoothAudioSession> Session() const;
  // Registers `callbacks`; sets cookie, stack_closed and the state. False
  // (stack closed) for a missing session or a refused registration.
  bool Register(const ::aidl::android::hardware::bluetooth::audio::PortStatusCallbacks& callbacks);
  // Disabled, unregistered, cookie 0.
  void Unregister();
  // Whether a start asks for low latency.
  virtual bool RequestLowLatency() { return false; }
  // Added to the start line (A2DP: its latency mode).
  virtual std::string StartLogSuffix() const { return ""; }

  // Callback helpers. False (logged) for another registration's cookie.
  bool CheckCookie(const char* callback, uint16_t cookie, bool fatal = true);
  // Standby, or started for a successful start; wakes the waiters. Gives the old state.
  State ApplyControlResult(bool start_resp,
                           ::aidl::android::hardware::bluetooth::audio::BluetoothAudioStatus status);
  // Standby/disabled and stack_closed from the session's readiness. Gives readiness.
  bool ApplySessionChanged();

  void StartPollingThread(const char* name);
  void StopPollingThread();
  void SetSummary(const CodecSummary& summary);

  const char* const log_tag_;
  utils::mixer::Mixer* const mixer_;
  const SessionType session_type_;
  const char* const kind_;    // "A2DP" or "BLE"
  const std::string prefix_;  // "" or the session name and a blank
  const BtTimeouts timeouts_;
  std::atomic<bool> force_suspended_ = false;
  std::atomic<bool> stack_closed_ = false;
  std::atomic<uint16_t> cookie_ = 0;

 private:
  void PollingLoop(const char* name);

  mutable std::mutex state_mutex_;
  std::condition_variable state_cv_;
  State state_ GUARDED_BY(state_mutex_) = State::kDisabled;

  mutable std::mutex summary_mutex_;
  CodecSummary summary_ GUARDED_BY(summary_mutex_);

  std::mutex poll_mutex_;
  std::condition_variable start_cv_;
  std::condition_variable poll_cv_;
  int latency_ms_ GUARDED_BY(poll_mutex_) = 0;
  bool polling_active_ GUARDED_BY(poll_mutex_) = false;
  bool poll_started_ GUARDED_BY(poll_mutex_) = false;
  bool poll_exit_ GUARDED_BY(poll_mutex_) = false;
  std::thread poll_thread_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
