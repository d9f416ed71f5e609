#pragma once

#include <android-base/thread_annotations.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/worker/worker.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

class Router;

// Re-applies parts of the router's applied graph on the worker thread
// "reapply-routing-graph", on request of devices whose hardware changed.
// Requests come from any thread; with `wait` the caller blocks until its
// request is done. Stopping drops the queued requests and counts them as
// done, so no waiter is left blocked. Never holds its own mutexes while
// calling the router.
class ReapplyHelper : public utils::worker::Worker, public utils::Dumpable {
 public:
  static constexpr char kThreadName[] = "reapply-routing-graph";

  ReapplyHelper();
  ~ReapplyHelper() override;

  // Set once before Start().
  void set_router(Router* router) { router_ = router; }

  bool ReapplyByUseCases(const std::vector<std::string>& use_cases, bool wait);
  bool ReapplyByDevices(const std::vector<std::string>& device_connections, bool wait);

  void Dump(const utils::DumpsysInfo& info) override;
  void NotifyStop() override;
  void ThreadLoop() override;
  std::string ToYaml() override { return ""; }

  int64_t latest_completed_id() const;

 private:
  struct ReapplyInfo {
    int64_t id = 0;
    std::vector<std::string> use_cases;
    std::vector<std::string> device_connections;
  };

  bool Enqueue(std::vector<std::string> use_cases, std::vector<std::string> device_connections,
               bool wait);
  void MarkDone(int64_t id);

  Router* router_ = nullptr;
  std::mutex queue_mutex_;
  std::condition_variable queue_condition_;
  std::atomic<bool> stopping_ = false;
  int64_t next_id_ GUARDED_BY(queue_mutex_) = 1;
  std::deque<ReapplyInfo> queue_ GUARDED_BY(queue_mutex_);
  mutable std::mutex done_mutex_;
  std::condition_variable done_condition_;
  int64_t latest_completed_id_ GUARDED_BY(done_mutex_) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
