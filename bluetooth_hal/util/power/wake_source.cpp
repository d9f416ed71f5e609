/*
 * Gives each wake source its log name and its time-out in milliseconds. A new source needs an
 * entry in both functions.
 */
#include "bluetooth_hal/util/power/wake_source.h"

namespace bluetooth_hal::util::power {

std::string_view WakeSourceToString(WakeSource source) {
  switch (source) {
    case WakeSource::kTx:
      return "TX";
    case WakeSource::kRx:
      return "RX";
    case WakeSource::kHciBusy:
      return "HciBusy";
    case WakeSource::kRouterTask:
      return "RouterTask";
    case WakeSource::kTransport:
      return "Transport";
    case WakeSource::kInitialize:
      return "Initialize";
    case WakeSource::kClose:
      return "Close";
  }
  // Reached only by values outside the enum. Without a default label, the compiler can warn when a
  // new enumerator has no case.
  return "Unknown";
}

const std::map<WakeSource, int32_t>& GetWakeSourceTimeouts() {
  // Built once on first use and never freed, so references stay valid even during process exit.
  static const std::map<WakeSource, int32_t>* const kTimeouts = new std::map<WakeSource, int32_t>{
      {WakeSource::kTx, 5000},         {WakeSource::kRx, 5000},
      {WakeSource::kHciBusy, 10000},   {WakeSource::kRouterTask, 5000},
      {WakeSource::kTransport, 20000}, {WakeSource::kInitialize, 20000},
      {WakeSource::kClose, 20000},
  };
  return *kTimeouts;
}

}  // namespace bluetooth_hal::util::power
