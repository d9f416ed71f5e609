#pragma once

#include <android-base/thread_annotations.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "audio/hal/aidl/utils/timer/timer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb {

namespace log_collector {
class LogCollecter;
}  // namespace log_collector

// Watches the PCM nodes of USB interfaces whose PCM could not be opened and
// asks for the USB routes to be re-applied while a node exists. Its thread
// "usb-soundcard-polling" runs while interfaces are polled, checking every
// 200 ms. Add/Remove come on the router's thread; the thread never takes
// the router mutex (the re-apply is queued).
class CardPoller {
 public:
  static constexpr char kThreadName[] = "usb-soundcard-polling";
  static constexpr std::chrono::milliseconds kPollingPeriod{200};
  // Queues a re-apply of the routes of these device connections.
  using Reapply = std::function<void(const std::vector<std::string>& device_connections)>;

  struct PollingInfo {
    int32_t card = 0;
    int32_t pcm_device = 0;
    bool is_playback = true;
    std::string ToString() const;
  };

  CardPoller(Reapply reapply, log_collector::LogCollecter* loggers,
             utils::ConditionWaiter waiter = {});
  ~CardPoller();
  CardPoller(const CardPoller&) = delete;
  CardPoller& operator=(const CardPoller&) = delete;

  void AddInterfacePolling(const std::string& name, int32_t card, int32_t pcm_device,
                           bool is_playback);
  void RemoveInterfacePolling(const std::string& name);
  // Simulated: the thread only logs; stops the running thread.
  void SetSimulatedAndStop(bool simulated);

  bool IsPolling(const std::string& name) const;
  bool running() const;

 private:
  void PollingThread();

  const Reapply reapply_;
  log_collector::LogCollecter* const loggers_;
  const utils::ConditionWaiter waiter_;
  mutable std::mutex mutex_;
  std::condition_variable condition_;
  bool running_ GUARDED_BY(mutex_) = false;
  std::unordered_map<std::string, PollingInfo> polling_infos_ GUARDED_BY(mutex_);
  // The interface the direct-access timing started under; it ends under it.
  std::optional<std::string> access_name_ GUARDED_BY(mutex_);
  bool simulated_ GUARDED_BY(mutex_) = false;
  std::thread thread_;  // started and joined on the caller's thread
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb
