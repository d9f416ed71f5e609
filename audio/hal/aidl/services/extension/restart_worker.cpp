// Collects restart requests and ends the process from one detached thread once the idle conditions
// hold. RequestRestart stores the request and starts the thread; RunTask pauses, then waits on
// condition_ until both activity flags are clear or Stop has set stopping_. OnRoutingGraphChanged
// and SetHasActiveStreams change the flags under mutex_ and wake it. Stop is final: later requests
// are stored but start nothing.
#define LOG_TAG "ASvc::RestartWorker"

#include "audio/hal/aidl/services/extension/restart_worker.h"

#include <android-base/logging.h>
#include <unistd.h>

#include <ctime>
#include <thread>
#include <utility>

#include "audio/hal/aidl/audio/router/routing_graph.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

namespace internal {

void SystemExit::Exit() const { _exit(0); }

const SystemExit& SystemExit::Instance() {
  static const SystemExit instance;
  return instance;
}

}  // namespace internal

std::string RestartWorker::Request::ToString() const {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[128] = {};
  std::strftime(text, sizeof(text), "[%c]", &local);
  return "[requester: " + requester + ", reason: " + reason + ", time: " + text + "]";
}

// An empty Sleep falls back to DefaultSleep, because calling an empty std::function would throw.
RestartWorker::RestartWorker(const internal::SystemExit& exit, Sleep sleep)
    : exit_(exit), sleep_(sleep ? std::move(sleep) : Sleep(DefaultSleep)) {}

RestartWorker::~RestartWorker() { Stop(); }

void RestartWorker::DefaultSleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

void RestartWorker::RequestRestart(const std::string& requester, const std::string& reason) {
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__ << ": requester " << requester << ", reason " << reason;
  // Stored before the early return below, so requests that arrive while the task waits still show
  // up in its log and in Dump.
  requests_.push_back({requester, reason, std::chrono::system_clock::now()});
  // One task at a time; none once stopping.
  if (task_.has_value() || stopping_) return;
  std::promise<void> done;
  // The thread is detached, so this future is how Stop learns that RunTask has returned and no
  // longer touches the worker.
  task_ = done.get_future();
  std::thread([this, done = std::move(done)]() mutable {
    RunTask();
    done.set_value();
  }).detach();
}

void RestartWorker::RunTask() {
  LOG(VERBOSE) << __func__ << ": sleep 500 ms to avoid crashing the requester";
  // Runs without mutex_, so requests and flag changes go through meanwhile; Stop has to sit out
  // this pause too.
  sleep_(kRequesterGrace);
  std::unique_lock lock(mutex_);
  condition_.wait(lock, [this]() REQUIRES(mutex_) {
    return stopping_ || (!has_active_routing_edges_ && !has_active_streams_);
  });
  if (stopping_) return;
  for (const Request& request : requests_) {
    LOG(INFO) << __func__ << ": restart the HAL due to " << request.ToString();
  }
  exit_.Exit();
}

void RestartWorker::OnRoutingGraphChanged(const audio::RoutingGraph& graph) {
  std::lock_guard lock(mutex_);
  const bool active = !graph.edges.empty();
  if (active == has_active_routing_edges_) return;
  has_active_routing_edges_ = active;
  condition_.notify_all();
}

void RestartWorker::SetHasActiveStreams(bool active) {
  std::lock_guard lock(mutex_);
  has_active_streams_ = active;
  condition_.notify_all();
}

void RestartWorker::Stop() {
  std::optional<std::future<void>> task;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    condition_.notify_all();
    // Taken out so that wait() runs after the lock is released: RunTask needs mutex_ to see
    // stopping_ and finish. A second Stop finds nothing to wait for.
    task = std::exchange(task_, std::nullopt);
  }
  if (task.has_value()) task->wait();
}

void RestartWorker::Dump(const utils::DumpsysInfo& info) {
  std::lock_guard lock(mutex_);
  utils::Dumpsys(info, LOG_TAG) << "Restart worker:";
  const utils::DumpsysInfo deeper = info.Deeper();
  utils::Dumpsys(deeper, LOG_TAG) << "Has active routing edges:" << has_active_routing_edges_;
  utils::Dumpsys(deeper, LOG_TAG) << "Has active streams:" << has_active_streams_;
  utils::Dumpsys(deeper, LOG_TAG) << "Requests(" << requests_.size() << "):";
  for (const Request& request : requests_) {
    utils::Dumpsys(deeper.Deeper(), LOG_TAG) << request.ToString();
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
