#pragma once

#include <aidl/android/media/audio/common/AudioPort.h>
#include <android-base/thread_annotations.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::audio {

// One mix port of the module with the run-time state of its streams: the
// port configurations open on it and up to kMaxSessions session slots (one
// per active stream) with their attached effects and active-track counts.
// The port is fixed at construction; the open set and the slots are guarded
// by the use case's own mutex, so binder, stream and router threads may call
// any operation concurrently. A port without a mix extension aborts.
class UseCase {
 public:
  static constexpr size_t kMaxOpenCount = 20;
  static constexpr int32_t kMaxSessionCount = 10;

  // Opens a port configuration on a use case and acquires a session slot for
  // it; gives both back when destroyed. Lives inside a stream or the
  // telephony service; one thread at a time.
  class SessionHolder {
   public:
    SessionHolder(UseCase& use_case, int32_t port_config_id);
    ~SessionHolder();
    SessionHolder(const SessionHolder&) = delete;
    SessionHolder& operator=(const SessionHolder&) = delete;

    bool Open();
    bool AcquireSession();
    bool AddEffect(const std::string& effect);
    bool RemoveEffect(const std::string& effect);
    bool SetActiveTracks(int32_t count);

    UseCase& use_case() const { return use_case_; }
    int32_t port_config_id() const { return port_config_id_; }
    int32_t session_index() const { return session_index_; }
    bool opened() const { return opened_; }
    bool acquired() const { return acquired_; }

   private:
    void ReleaseSession();
    void Close();

    UseCase& use_case_;
    const int32_t port_config_id_;
    int32_t session_index_ = -1;
    bool opened_ = false;
    bool acquired_ = false;
  };

  explicit UseCase(::aidl::android::media::audio::common::AudioPort port);
  virtual ~UseCase() = default;
  UseCase(const UseCase&) = delete;
  UseCase& operator=(const UseCase&) = delete;

  // Index of the slot holding `port_config_id`, -1 when none.
  int GetAcquiredSession(int port_config_id) const;
  bool IsOpened(int port_config_id) const;
  // `session` must be a slot index (0 to session count - 1); false otherwise.
  bool IsEffectAttached(int session, const std::string& effect) const;
  bool AnyOfTracksActive(int session) const;
  bool AnyOfPortConfigOpened() const;

  const ::aidl::android::media::audio::common::AudioPort& port() const { return port_; }
  std::string_view name() const { return name_; }
  size_t max_open_count() const { return max_open_count_; }
  int32_t session_count() const { return session_count_; }

 private:
  struct Session {
    int32_t port_config_id = -1;  // -1: free
    std::vector<std::string> effects;
    int32_t active_tracks = 0;
  };

  int GetAcquiredSessionLocked(int port_config_id) const REQUIRES(mutex_);
  // The slot `holder` acquired, or null (logged for `caller`) when it holds
  // none or its index is out of range.
  Session* HeldSessionLocked(const SessionHolder& holder, const char* caller) REQUIRES(mutex_);
  bool IsValidSession(int session) const { return session >= 0 && session < session_count_; }

  const ::aidl::android::media::audio::common::AudioPort port_;
  const std::string_view name_;
  const size_t max_open_count_;
  const int32_t session_count_;
  mutable std::mutex mutex_;
  std::unordered_set<int32_t> opened_port_configs_ GUARDED_BY(mutex_);
  std::array<Session, kMaxSessionCount> sessions_ GUARDED_BY(mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
