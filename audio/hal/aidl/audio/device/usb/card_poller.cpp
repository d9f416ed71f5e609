// Keeps one background thread going while interfaces wait for their PCM nodes and, unless
// simulated, calls the re-apply callback for each interface found ready on a pass. Adding an
// interface starts the thread if none is running; removing the last one clears the running flag,
// which the thread sees at its next check. The map and flags are shared under one mutex, which the
// loop drops while it looks at the file system and runs the callback.
#define LOG_TAG "AHal::Usb::CardPoller"

#include "audio/hal/aidl/audio/device/usb/card_poller.h"

#include <android-base/logging.h>
#include <pthread.h>

#include <vector>

#include "audio/hal/aidl/audio/device/usb/log_collecter.h"
#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb {

std::string CardPoller::PollingInfo::ToString() const {
  return "Polling info: { card: " + std::to_string(card) +
         ", pcm_device: " + std::to_string(pcm_device) +
         ", is_playback: " + std::to_string(is_playback ? 1 : 0) + "}";
}

CardPoller::CardPoller(Reapply reapply, log_collector::LogCollecter* loggers,
                       utils::ConditionWaiter waiter)
    : reapply_(std::move(reapply)), loggers_(loggers), waiter_(std::move(waiter)) {}

CardPoller::~CardPoller() {
  {
    // The lock ends before the join: the thread needs the mutex to see the cleared flag and leave
    // its loop, so joining while holding it would deadlock.
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  condition_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CardPoller::AddInterfacePolling(const std::string& name, int32_t card, int32_t pcm_device,
                                     bool is_playback) {
  std::unique_lock lock(mutex_);
  // A name already present keeps its first card and device, and the log shows that stored entry.
  auto [it, added] = polling_infos_.try_emplace(name, PollingInfo{card, pcm_device, is_playback});
  LOG(INFO) << __func__ << ": add polling for " << it->second.ToString();
  if (running_) return;
  if (thread_.joinable()) {
    // The previous thread ends at its next check; it needs the mutex.
    lock.unlock();
    condition_.notify_all();
    thread_.join();
    lock.lock();
  }
  running_ = true;
  if (loggers_ != nullptr) {
    access_name_ = name;
    loggers_->direct_access_logger().RecordDirectUsbAccessStart(name);
  }
  thread_ = std::thread([this] {
    // Linux rejects thread names longer than 15 characters, so the thread shows up as
    // "usb-soundcard-p".
    pthread_setname_np(pthread_self(), std::string(kThreadName).substr(0, 15).c_str());
    PollingThread();
  });
}

void CardPoller::RemoveInterfacePolling(const std::string& name) {
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__ << ": Remove Polling for interface: " << name;
  polling_infos_.erase(name);
  if (polling_infos_.empty() && running_) {
    running_ = false;
    // With A added first and B second, removing A and then B records the end under A, matching the
    // start.
    if (loggers_ != nullptr && access_name_.has_value()) {
      loggers_->direct_access_logger().RecordDirectUsbAccessEnd(*access_name_);
      access_name_.reset();
    }
  }
  LOG(INFO) << __func__ << ": " << polling_infos_.size() << " interface(s) left for polling.";
}

void CardPoller::SetSimulatedAndStop(bool simulated) {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    simulated_ = simulated;
  }
  condition_.notify_all();
}

bool CardPoller::IsPolling(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return polling_infos_.count(name) != 0;
}

bool CardPoller::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void CardPoller::PollingThread() {
  LOG(INFO) << ": Starting polling thread.";
  std::unique_lock lock(mutex_);
  while (running_) {
    // The copy lets the pass run unlocked; an interface removed meanwhile can still be checked
    // once more.
    const std::unordered_map<std::string, PollingInfo> infos = polling_infos_;
    const bool simulated = simulated_;
    lock.unlock();
    if (simulated) {
      LOG(DEBUG) << __func__ << ": Faked Restarting USB routing.";
    } else {
      for (const auto& [name, info] : infos) {
        const std::string card = "/proc/asound/card" + std::to_string(info.card);
        const std::string node = "/dev/snd/pcmC" + std::to_string(info.card) + "D" +
                                 std::to_string(info.pcm_device) + (info.is_playback ? "p" : "c");
        if (platform::PathExists(card) && platform::PathExists(node)) {
          LOG(INFO) << __func__ << ": " << info.ToString() << " is ready";
          // A ready interface stays in the map, so it asks again on each pass until it is removed.
          if (reapply_) reapply_({"usb"});
        }
      }
    }
    lock.lock();
    // A stop may have come while the mutex was free, when its notify had no waiter to wake.
    if (!running_) break;
    utils::WaitFor(waiter_, condition_, lock, kPollingPeriod, [this]() NO_THREAD_SAFETY_ANALYSIS {
      return !running_;
    });
  }
  LOG(INFO) << ": Polling thread stopped.";
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb
