// Runs reapply requests one at a time in ID order, with separate locks for the queue and for
// progress. Enqueue numbers and queues a request, ThreadLoop pops it and calls the router, and
// MarkDone then raises the completed ID that waiters compare with their own. Requests are refused
// until the router is set.
#define LOG_TAG "AHal::ReapplyHelper"

#include "audio/hal/aidl/audio/router/reapply_helper.h"

#include <android-base/logging.h>

#include <algorithm>

#include "audio/hal/aidl/audio/router/router.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

ReapplyHelper::ReapplyHelper() : Worker(kThreadName, 0) {}

// Stops here because the queue and conditions used by ThreadLoop are destroyed before the base
// class destructor runs.
ReapplyHelper::~ReapplyHelper() { Stop(); }

bool ReapplyHelper::ReapplyByUseCases(const std::vector<std::string>& use_cases, bool wait) {
  if (router_ == nullptr) {
    LOG(ERROR) << __func__ << ": router is nullptr";
    return false;
  }
  if (use_cases.empty()) {
    LOG(ERROR) << __func__ << ": empty use cases";
    return false;
  }
  return Enqueue(use_cases, {}, wait);
}

bool ReapplyHelper::ReapplyByDevices(const std::vector<std::string>& device_connections,
                                     bool wait) {
  if (router_ == nullptr) {
    LOG(ERROR) << __func__ << ": router is nullptr";
    return false;
  }
  if (device_connections.empty()) {
    LOG(ERROR) << __func__ << ": empty device connections";
    return false;
  }
  return Enqueue({}, device_connections, wait);
}

bool ReapplyHelper::Enqueue(std::vector<std::string> use_cases,
                            std::vector<std::string> device_connections, bool wait) {
  int64_t id = 0;
  {
    std::lock_guard lock(queue_mutex_);
    // The ID is taken under the same lock as the push, so queue order is ID order and a completed
    // ID of 5 means that 1 to 4 are finished too.
    id = next_id_++;
    CHECK_GT(id, 0) << "reapply ID <= 0!";
    queue_.push_back({id, std::move(use_cases), std::move(device_connections)});
  }
  queue_condition_.notify_one();
  if (wait) {
    std::unique_lock lock(done_mutex_);
    // A stopped helper has dropped the request: nothing is left to wait for.
    done_condition_.wait(lock, [this, id] { return latest_completed_id_ >= id || stopping_; });
  }
  // True means accepted, not that the router succeeded: ThreadLoop ignores the router's result.
  return true;
}

void ReapplyHelper::MarkDone(int64_t id) {
  {
    std::lock_guard lock(done_mutex_);
    // The maximum keeps the value from going back, as NotifyStop passes 0 when the queue was
    // empty.
    latest_completed_id_ = std::max(latest_completed_id_, id);
  }
  done_condition_.notify_all();
}

void ReapplyHelper::ThreadLoop() {
  ReapplyInfo info;
  {
    std::unique_lock lock(queue_mutex_);
    queue_condition_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    if (stopping_ || router_ == nullptr || queue_.empty()) return;
    info = std::move(queue_.front());
    queue_.pop_front();
  }
  if (!info.device_connections.empty()) router_->ReapplyByDeviceConnections(info.device_connections);
  if (!info.use_cases.empty()) router_->RestartByUseCases(info.use_cases);
  MarkDone(info.id);
}

void ReapplyHelper::NotifyStop() {
  int64_t dropped_up_to = 0;
  {
    std::lock_guard lock(queue_mutex_);
    // Set before MarkDone takes done_mutex_, so a waiter either sees the flag in its check or is
    // already waiting when the notification comes.
    stopping_ = true;
    for (const ReapplyInfo& info : queue_) dropped_up_to = std::max(dropped_up_to, info.id);
    queue_.clear();
  }
  queue_condition_.notify_all();
  // Dropped requests count as done; waiters also see the stopping flag.
  MarkDone(dropped_up_to);
}

int64_t ReapplyHelper::latest_completed_id() const {
  std::lock_guard lock(done_mutex_);
  return latest_completed_id_;
}

void ReapplyHelper::Dump(const utils::DumpsysInfo& info) {
  int64_t next_id = 0;
  {
    std::lock_guard lock(queue_mutex_);
    // This is the next ID to hand out: after two finished requests the dump shows ID 3 and latest
    // completed ID 2.
    next_id = next_id_;
  }
  utils::Dumpsys(info, LOG_TAG) << "Reapply helper:";
  utils::Dumpsys(info.Deeper(), LOG_TAG) << "ID: " << next_id;
  utils::Dumpsys(info.Deeper(), LOG_TAG) << "Latest completed ID: " << latest_completed_id();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
