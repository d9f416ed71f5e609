#pragma once

#include <aidl/android/hardware/audio/common/SinkMetadata.h>
#include <aidl/android/hardware/audio/common/SourceMetadata.h>
#include <aidl/android/hardware/bluetooth/audio/AudioConfiguration.h>
#include <aidl/android/hardware/bluetooth/audio/LatencyMode.h>
#include <aidl/android/hardware/bluetooth/audio/PresentationPosition.h>
#include <aidl/android/hardware/bluetooth/audio/SessionType.h>
#include <android-base/thread_annotations.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Host stand-in of the platform's Bluetooth audio session library: one
// session per session type, the audio HAL's side of it (registration of
// status callbacks, stream start/suspend/stop, presentation position,
// latency modes, metadata) and a scripting side for tests and the host
// runner, which play the Bluetooth stack: they install sessions, make them
// ready, set their audio configuration, and decide how start and suspend
// requests are answered.
//
// Callbacks run on the session's own callback thread, never on the caller's
// thread, and never with the session's mutex held. Every method is
// thread-safe.
namespace aidl::android::hardware::bluetooth::audio {

// Outcome of a start or suspend request, as the stack reports it.
enum class BluetoothAudioStatus : uint32_t {
  UNKNOWN = 0,
  SUCCESS = 1,
  UNSUPPORTED_CODEC_CONFIGURATION = 2,
  FAILURE = 3,
  RECONFIGURATION = 4,
};
std::string toString(BluetoothAudioStatus status);

// The audio HAL's callbacks; each gets the cookie of its registration.
struct PortStatusCallbacks {
  // (cookie, start_resp: true for a start request, status)
  std::function<void(uint16_t, bool, BluetoothAudioStatus)> control_result_cb_;
  std::function<void(uint16_t)> session_changed_cb_;
  std::function<void(uint16_t)> audio_configuration_changed_cb_;
  std::function<void(uint16_t, bool)> low_latency_mode_allowed_cb_;
};

class BluetoothAudioSession {
 public:
  using SourceMetadata = ::aidl::android::hardware::audio::common::SourceMetadata;
  using SinkMetadata = ::aidl::android::hardware::audio::common::SinkMetadata;

  // How the stack answers a start or suspend request.
  enum class Reply {
    kSuccess,  // accepted; SUCCESS follows on the callback thread
    kFailure,  // accepted; FAILURE follows
    kReconfiguration,  // accepted; RECONFIGURATION follows (suspend)
    kHold,     // accepted; the answer waits for ReleaseHeldReply()
    kRefuse,   // the request is refused (the call returns false)
  };

  // One thing the HAL asked of the session, in order.
  struct Call {
    std::string name;  // "StartStream", "SuspendStream", "StopStream", "SetLatencyMode", ...
    std::string detail;
  };

  explicit BluetoothAudioSession(SessionType type);
  ~BluetoothAudioSession();
  BluetoothAudioSession(const BluetoothAudioSession&) = delete;
  BluetoothAudioSession& operator=(const BluetoothAudioSession&) = delete;

  // The audio HAL's side.
  uint16_t RegisterStatusCback(const PortStatusCallbacks& callbacks);
  void UnregisterStatusCback(uint16_t cookie);
  bool IsSessionReady(bool check_control = true) const;
  bool StartStream(bool low_latency);
  bool SuspendStream();
  void StopStream();
  bool GetPresentationPosition(PresentationPosition& position) const;
  std::vector<LatencyMode> GetSupportedLatencyModes() const;
  void SetLatencyMode(LatencyMode mode);
  bool UpdateSourceMetadata(const SourceMetadata& metadata);
  bool UpdateSinkMetadata(const SinkMetadata& metadata);
  AudioConfiguration GetAudioConfig() const;

  // The stack's side (tests, host runner).
  SessionType type() const { return type_; }
  // Later registrations fail (cookie 0) while set.
  void RefuseRegistration(bool refuse);
  // Changes readiness and tells every registration (session changed).
  void SetReady(bool ready);
  // Stores the configuration; with `notify` tells every registration.
  void SetAudioConfig(const AudioConfiguration& config, bool notify = false);
  void SetStartReply(Reply reply);
  void SetSuspendReply(Reply reply);
  // Answers the held request (if any) with `status`; false when none waits.
  bool ReleaseHeldReply(BluetoothAudioStatus status = BluetoothAudioStatus::SUCCESS);
  bool HasHeldReply() const;
  void SetRemoteDelayNanos(int64_t nanos);
  void SetSupportedLatencyModes(std::vector<LatencyMode> modes);
  void AllowLowLatency(bool allowed);
  // Frames the stream delivered to the link so far (the DSP's output
  // counter); the session counts what passes while it is started.
  void SetFrameSource(std::function<uint64_t()> source);

  // Observations: the HAL's requests and the stack's answers
  // ("ControlResult", "start SUCCESS"), in order.
  std::vector<Call> Calls() const;
  std::optional<Call> LastCall(const std::string& name) const;
  // Blocks until `count` calls named `name` were made or `timeout` passed.
  bool WaitForCalls(const std::string& name, size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  size_t CountCalls(const std::string& name) const;
  bool started() const;
  uint64_t frames_received() const;
  LatencyMode latency_mode() const;
  std::vector<SourceMetadata> source_metadata() const;
  std::vector<SinkMetadata> sink_metadata() const;
  std::vector<uint16_t> cookies() const;
  // Waits until the callback thread delivered everything queued so far.
  void Flush();

 private:
  struct Pending {
    bool start = false;
  };

  void Record(const std::string& name, const std::string& detail) REQUIRES(mutex_);
  // Runs `callback` for every registration on the callback thread.
  void Post(std::function<void(const std::map<uint16_t, PortStatusCallbacks>&)> callback)
      REQUIRES(mutex_);
  void Answer(bool start, BluetoothAudioStatus status) REQUIRES(mutex_);
  bool Request(bool start, Reply reply) REQUIRES(mutex_);
  void CallbackLoop();

  const SessionType type_;
  mutable std::mutex mutex_;
  mutable std::condition_variable calls_cv_;
  std::condition_variable queue_cv_;
  std::map<uint16_t, PortStatusCallbacks> callbacks_ GUARDED_BY(mutex_);
  uint16_t next_cookie_ GUARDED_BY(mutex_) = 1;
  bool refuse_registration_ GUARDED_BY(mutex_) = false;
  bool ready_ GUARDED_BY(mutex_) = false;
  AudioConfiguration config_ GUARDED_BY(mutex_);
  Reply start_reply_ GUARDED_BY(mutex_) = Reply::kSuccess;
  Reply suspend_reply_ GUARDED_BY(mutex_) = Reply::kSuccess;
  std::optional<Pending> held_ GUARDED_BY(mutex_);
  int64_t remote_delay_ns_ GUARDED_BY(mutex_) = 0;
  std::vector<LatencyMode> latency_modes_ GUARDED_BY(mutex_) = {LatencyMode::FREE};
  LatencyMode latency_mode_ GUARDED_BY(mutex_) = LatencyMode::FREE;
  std::vector<SourceMetadata> source_metadata_ GUARDED_BY(mutex_);
  std::vector<SinkMetadata> sink_metadata_ GUARDED_BY(mutex_);
  std::vector<Call> calls_ GUARDED_BY(mutex_);
  bool started_ GUARDED_BY(mutex_) = false;
  std::function<uint64_t()> frame_source_ GUARDED_BY(mutex_);
  uint64_t frames_at_start_ GUARDED_BY(mutex_) = 0;
  uint64_t frames_received_ GUARDED_BY(mutex_) = 0;
  std::deque<std::function<void(const std::map<uint16_t, PortStatusCallbacks>&)>> queue_
      GUARDED_BY(mutex_);
  bool in_callback_ GUARDED_BY(mutex_) = false;
  size_t queued_ GUARDED_BY(mutex_) = 0;
  size_t delivered_ GUARDED_BY(mutex_) = 0;
  bool exit_ GUARDED_BY(mutex_) = false;
  std::thread callback_thread_;
};

// The library's session lookup. On a host a session exists only once the
// stack's side installed it.
class BluetoothAudioSessionInstance {
 public:
  static std::shared_ptr<BluetoothAudioSession> GetSessionInstance(SessionType type);
  // Makes (or returns) the session of `type`.
  static std::shared_ptr<BluetoothAudioSession> Install(SessionType type);
  static void Remove(SessionType type);
  // Removes every session (tests).
  static void Reset();
};

// Static access by session type, as the library offers it.
class BluetoothAudioSessionControl {
 public:
  // An empty PCM configuration when the session does not exist.
  static AudioConfiguration GetAudioConfig(SessionType type);
};

}  // namespace aidl::android::hardware::bluetooth::audio
