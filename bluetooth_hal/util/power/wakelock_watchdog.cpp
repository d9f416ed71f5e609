// Counts down a time budget for each voting wake source and aborts the process when one runs out.
// Start adds a source and sets the shared tick timer going; each Tick subtracts one interval from
// every source, warns from half the budget on, and schedules the next tick. Stop drops the source,
// and the timer with the last one. Transport is the exception: it only logs when its time is used
// up.
#define LOG_TAG "bluetooth_hal.wakelock_watchdog"

#include "bluetooth_hal/util/power/wakelock_watchdog.h"

#include <android-base/logging.h>

#include "bluetooth_hal/debug/log_helper.h"

namespace bluetooth_hal::util::power {

WakelockWatchdog& WakelockWatchdog::GetWatchdog() {
  static WakelockWatchdogImpl* const kWatchdog = new WakelockWatchdogImpl();
  return *kWatchdog;
}

WakelockWatchdogImpl::WakelockWatchdogImpl(WatchdogTiming timing, TimerManager& timers)
    : timing_(std::move(timing)), tick_timer_(timers) {}

WakelockWatchdogImpl::~WakelockWatchdogImpl() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (tick_timer_.IsScheduled()) tick_timer_.Cancel();
}

void WakelockWatchdogImpl::Start(WakeSource source) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // One timer serves all sources, so a source that joins late gets a short first interval: with
  // 1000 ms ticks, joining 900 ms after a tick costs it a full 1000 just 100 ms later.
  if (!tick_timer_.IsScheduled()) tick_timer_.Schedule([this] { Tick(); }, timing_.tick);
  if (!remaining_ms_.contains(source)) {
    const auto timeout = timing_.timeouts_ms.find(source);
    // A source without a configured time-out starts at 0, so it expires at the first tick that is
    // not paused.
    remaining_ms_[source] = timeout != timing_.timeouts_ms.end() ? timeout->second : 0;
  }
}

void WakelockWatchdogImpl::Stop(WakeSource source) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  remaining_ms_.erase(source);
  if (remaining_ms_.empty() && tick_timer_.IsScheduled()) tick_timer_.Cancel();
}

void WakelockWatchdogImpl::Pause() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Only the subtraction stops; the timer keeps ticking, so Resume has nothing to restart.
  paused_ = true;
  HAL_LOG(WARNING) << "Pause" << ": Watchdog is paused!";
}

void WakelockWatchdogImpl::Resume() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  paused_ = false;
  HAL_LOG(INFO) << "Resume" << ": Watchdog is resumed";
}

void WakelockWatchdogImpl::Tick() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A tick already under way when the last source stopped ends here and schedules nothing; the
  // next Start sets the timer going again.
  if (remaining_ms_.empty()) return;
  if (!paused_) {
    for (auto& [source, remaining] : remaining_ms_) {
      remaining -= static_cast<int32_t>(timing_.tick.count());
      if (remaining <= 0) {
        // Remaining time goes on below zero (0, -1000, -2000), so this branch is taken on each
        // later tick. The Start call finds the entry present and inserts nothing, so the loop's
        // iteration is undisturbed.
        if (source == WakeSource::kTransport) {
          HAL_LOG_ANCHOR(kWakelockWatchdog, VERBOSE)
              << __func__ << ": Long transport wakelock detected.";
          // Leaves the entry as it is, so the line repeats on every tick.
          Start(WakeSource::kTransport);
          continue;
        }
        Bite(source);
      } else if (source != WakeSource::kTransport) {
        const auto timeout = timing_.timeouts_ms.find(source);
        // Inclusive and repeated: with 5000 ms and 1000 ms ticks it barks at 2000 and again at
        // 1000.
        if (timeout != timing_.timeouts_ms.end() && remaining <= timeout->second / 2) {
          Bark(source, remaining);
        }
      }
    }
  }
  // The Start call above may already have scheduled the timer; cancelling first leaves one pending
  // tick, a full interval from now.
  if (tick_timer_.IsScheduled()) tick_timer_.Cancel();
  tick_timer_.Schedule([this] { Tick(); }, timing_.tick);
}

void WakelockWatchdogImpl::Bark(WakeSource source, int32_t remaining_ms) {
  HAL_LOG_ANCHOR(kWakelockWatchdog, WARNING)
      << __func__ << ": Watchdog BARK! WakeSource = " << WakeSourceToString(source)
      << ", remain time = " << remaining_ms << "ms.";
}

// LOG(FATAL) aborts the process, so the breaks after it are not reached. Each source has its own
// text, which tells from the abort message what was stuck.
void WakelockWatchdogImpl::Bite(WakeSource source) {
  switch (source) {
    case WakeSource::kTx:
      LOG(FATAL) << "TxTimeout" << ": wakelock watchdog BITE due to TX timeout!";
      break;
    case WakeSource::kRx:
      LOG(FATAL) << "RxTimeout" << ": wakelock watchdog BITE due to unable to complete RX!";
      break;
    case WakeSource::kHciBusy:
      LOG(FATAL) << "HciTimeout" << ": wakelock watchdog BITE due to HCI timeout!";
      break;
    case WakeSource::kRouterTask:
      LOG(FATAL) << "RouterTaskTimeout" << ": wakelock watchdog BITE due to Router Task timeout!";
      break;
    case WakeSource::kInitialize:
      LOG(FATAL) << "InitializeTimeout" << ": wakelock watchdog BITE due to initialize timeout!";
      break;
    case WakeSource::kClose:
      LOG(FATAL) << "CloseTimeout" << ": wakelock watchdog BITE due to close timeout!";
      break;
    // Tick handles an expired transport vote itself and does not call Bite for it.
    case WakeSource::kTransport:
      break;
  }
}

}  // namespace bluetooth_hal::util::power
