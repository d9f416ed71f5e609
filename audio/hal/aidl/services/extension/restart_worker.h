#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

namespace internal {

// Ends the process so that init restarts the service. Virtual so that
// tests can stand in for it.
class SystemExit {
 public:
  virtual ~SystemExit() = default;
  // Ends the process with status 0 (without running static destructors,
  // which other threads may still be using).
  virtual void Exit() const;
  // The process-wide instance, created on first use.
  static const SystemExit& Instance();
};

}  // namespace internal

// Restarts the service on request once routing and playback are idle.
// RequestRestart may come from any binder thread; the first request starts
// one detached task that sleeps 500 ms, waits until no routing edge and no
// stream is active, logs every request and calls the exit object. The
// routing graph arrives on the router's thread with its mutex held.
// Stop() (and the destructor) ends a waiting task without exiting.
class RestartWorker : public audio::RoutingGraphListener, public utils::Dumpable {
 public:
  using Sleep = std::function<void(std::chrono::milliseconds)>;
  static constexpr std::chrono::milliseconds kRequesterGrace{500};

  struct Request {
    std::string requester;
    std::string reason;
    std::chrono::system_clock::time_point time;
    // "[requester: R, reason: S, time: [<local time, %c>]]".
    std::string ToString() const;
  };

  // `exit` outlives the worker; `sleep` (when set) stands in for the 500 ms
  // pause.
  explicit RestartWorker(const internal::SystemExit& exit, Sleep sleep = DefaultSleep);
  ~RestartWorker() override;
  RestartWorker(const RestartWorker&) = delete;
  RestartWorker& operator=(const RestartWorker&) = delete;

  void OnRoutingGraphChanged(const audio::RoutingGraph& graph) override;
  void Dump(const utils::DumpsysInfo& info) override;

  void RequestRestart(const std::string& requester, const std::string& reason);
  // Playback activity, as the device controller reports it.
  void SetHasActiveStreams(bool active);
  void Stop();

 private:
  static void DefaultSleep(std::chrono::milliseconds duration);
  void RunTask();

  const internal::SystemExit& exit_;
  const Sleep sleep_;
  std::mutex mutex_;
  std::condition_variable condition_;
  std::optional<std::future<void>> task_ GUARDED_BY(mutex_);
  std::vector<Request> requests_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  bool has_active_streams_ GUARDED_BY(mutex_) = false;
  bool has_active_routing_edges_ GUARDED_BY(mutex_) = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
