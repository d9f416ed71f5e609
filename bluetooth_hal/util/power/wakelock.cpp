// Turns a set of votes into one system wake lock. The first vote takes the lock, and the last one
// to end starts a timer whose callback releases it, or releases it directly when the delay is
// below 1. system_lock_held_ is tracked apart from votes_, because the lock outlives the votes
// during the delay. One recursive mutex guards this state, and the watchdog is started and stopped
// under it.
#define LOG_TAG "bluetooth_hal.wakelock"

#include "bluetooth_hal/util/power/wakelock.h"

#include <android-base/logging.h>

#include "bluetooth_hal/debug/log_helper.h"
#include "bluetooth_hal/util/power/power_interface.h"

namespace bluetooth_hal::util::power {

Wakelock& Wakelock::GetWakelock() {
  // Never deleted, so a timer callback that holds its pointer cannot outlive it at process exit.
  static WakelockImpl* const kWakelock = new WakelockImpl();
  return *kWakelock;
}

WakelockImpl::WakelockImpl(WakelockWatchdog& watchdog, TimerManager& timers)
    : watchdog_(watchdog), release_timer_(timers) {}

WakelockImpl::~WakelockImpl() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The scheduled callback captures this, so it must not stay behind.
  if (release_timer_.IsScheduled()) release_timer_.Cancel();
}

void WakelockImpl::Acquire(WakeSource source) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (votes_.contains(source)) return;
  watchdog_.Start(source);
  if (votes_.empty()) {
    // Ends the release still pending from the previous last vote. In that case the lock is still
    // held, and the check below skips a second platform call.
    if (release_timer_.IsScheduled()) release_timer_.Cancel();
    if (!system_lock_held_) {
      HAL_LOG(DEBUG) << __func__ << ": Acuqire system wakelock";
      PowerInterface::AcquireWakelock();
      system_lock_held_ = true;
    }
  }
  votes_.insert(source);
  HAL_LOG(VERBOSE) << __func__ << ": Wakelock VOTE for: " << WakeSourceToString(source)
                   << ", current wakelocks: " << VotesText();
}

void WakelockImpl::Release(WakeSource source) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!votes_.contains(source)) return;
  votes_.erase(source);
  HAL_LOG(VERBOSE) << __func__ << ": Wakelock UNVOTE for: " << WakeSourceToString(source)
                   << ", current wakelocks: " << VotesText();
  if (votes_.empty()) {
    if (release_delay_ms_ >= 1) {
      if (release_timer_.IsScheduled()) release_timer_.Cancel();
      release_timer_.Schedule([this] { ReleaseSystemWakelock(); },
                              std::chrono::milliseconds(release_delay_ms_));
    } else {
      // Locks mutex_ again on the same thread, which is why the mutex is recursive.
      ReleaseSystemWakelock();
    }
  }
  watchdog_.Stop(source);
}

void WakelockImpl::ReleaseSystemWakelock() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A step already taken out by the timer thread when a new first vote came
  // in must leave the lock to that vote.
  if (!system_lock_held_ || !votes_.empty()) return;
  HAL_LOG(DEBUG) << __func__ << ": Release system wakelock";
  PowerInterface::ReleaseWakelock();
  system_lock_held_ = false;
}

bool WakelockImpl::IsAcquired() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return !votes_.empty();
}

bool WakelockImpl::IsWakeSourceAcquired(WakeSource source) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return votes_.contains(source);
}

void WakelockImpl::SetWakelockTimeout(int timeout_ms) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (timeout_ms == release_delay_ms_) return;
  HAL_LOG(DEBUG) << __func__ << ": Wakelock timeout set to " << timeout_ms;
  // Applies from the next time the last vote ends; a release already scheduled keeps its old
  // delay.
  release_delay_ms_ = timeout_ms;
}

std::string WakelockImpl::VotesText() {
  std::string text = "[";
  // The set iterates in enum order, giving for example [TX, HciBusy]; no votes give [].
  for (auto it = votes_.begin(); it != votes_.end(); ++it) {
    if (it != votes_.begin()) text += ", ";
    text += WakeSourceToString(*it);
  }
  return text + "]";
}

}  // namespace bluetooth_hal::util::power
