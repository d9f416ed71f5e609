#pragma once

#include <android-base/thread_annotations.h>

#include <mutex>
#include <set>
#include <string>

#include "bluetooth_hal/util/power/wake_source.h"
#include "bluetooth_hal/util/power/wakelock_watchdog.h"
#include "bluetooth_hal/util/timer_manager.h"

namespace bluetooth_hal::util::power {

// Holds the system wake lock "bthal_wakelock" while any wake source votes and
// releases it a short delay (100 ms) after the last vote ends; a new first
// vote within the delay keeps it held. Every vote is watched by the watchdog.
// Process-wide (GetWakelock()); all methods may be called from any thread.
// Lock order: wake lock, then watchdog.
class Wakelock {
 public:
  static Wakelock& GetWakelock();

  // Both are idempotent per source.
  virtual void Acquire(WakeSource source) = 0;
  virtual void Release(WakeSource source) = 0;
  // True while at least one source votes.
  virtual bool IsAcquired() = 0;
  virtual bool IsWakeSourceAcquired(WakeSource source) = 0;
  // Release delay in milliseconds; below 1 releases at once.
  virtual void SetWakelockTimeout(int timeout_ms) = 0;
  virtual ~Wakelock() = default;
};

class WakelockImpl : public Wakelock {
 public:
  explicit WakelockImpl(WakelockWatchdog& watchdog = WakelockWatchdog::GetWatchdog(),
                        TimerManager& timers = TimerManager::GetManager());
  ~WakelockImpl() override;

  void Acquire(WakeSource source) override;
  void Release(WakeSource source) override;
  bool IsAcquired() override;
  bool IsWakeSourceAcquired(WakeSource source) override;
  void SetWakelockTimeout(int timeout_ms) override;

 private:
  void ReleaseSystemWakelock();
  std::string VotesText() REQUIRES(mutex_);

  WakelockWatchdog& watchdog_;
  std::recursive_mutex mutex_;
  bool system_lock_held_ GUARDED_BY(mutex_) = false;
  std::set<WakeSource> votes_ GUARDED_BY(mutex_);
  Timer release_timer_;
  int release_delay_ms_ GUARDED_BY(mutex_) = 100;
};

}  // namespace bluetooth_hal::util::power
