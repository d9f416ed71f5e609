#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <map>
#include <mutex>

#include "bluetooth_hal/util/power/wake_source.h"
#include "bluetooth_hal/util/timer_manager.h"

namespace bluetooth_hal::util::power {

// Counts down every voting wake source once per tick. A source barks (warns)
// from half its time-out and bites (ends the process) when it is used up;
// Transport never bites. Process-wide (GetWatchdog()); all methods may be
// called from any thread; ticks run on the timer manager's task thread.
class WakelockWatchdog {
 public:
  static WakelockWatchdog& GetWatchdog();

  virtual void Start(WakeSource source) = 0;
  virtual void Stop(WakeSource source) = 0;
  // Freezes and unfreezes the countdown of every source.
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual ~WakelockWatchdog() = default;
};

// Tick period and time-outs; tests shorten them.
struct WatchdogTiming {
  std::chrono::milliseconds tick{1000};
  std::map<WakeSource, int32_t> timeouts_ms = GetWakeSourceTimeouts();
};

class WakelockWatchdogImpl : public WakelockWatchdog {
 public:
  explicit WakelockWatchdogImpl(WatchdogTiming timing = {},
                                TimerManager& timers = TimerManager::GetManager());
  ~WakelockWatchdogImpl() override;

  void Start(WakeSource source) override;
  void Stop(WakeSource source) override;
  void Pause() override;
  void Resume() override;

 private:
  void Tick();
  void Bark(WakeSource source, int32_t remaining_ms);
  static void Bite(WakeSource source);

  const WatchdogTiming timing_;
  std::recursive_mutex mutex_;
  Timer tick_timer_;
  std::map<WakeSource, int32_t> remaining_ms_ GUARDED_BY(mutex_);
  bool paused_ GUARDED_BY(mutex_) = false;
};

}  // namespace bluetooth_hal::util::power
