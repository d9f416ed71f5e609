#pragma once

#include <cstdint>
#include <map>
#include <string_view>

namespace bluetooth_hal::util::power {

// Why the framework keeps the system awake. Each source votes at most once.
enum class WakeSource : uint8_t {
  kTx = 0,
  kRx = 1,
  kHciBusy = 2,
  kRouterTask = 3,
  kTransport = 4,
  kInitialize = 5,
  kClose = 6,
};

// "TX", "RX", "HciBusy", ...; "Unknown" for other values.
std::string_view WakeSourceToString(WakeSource source);

// Watchdog time-out of every source, in milliseconds.
const std::map<WakeSource, int32_t>& GetWakeSourceTimeouts();

}  // namespace bluetooth_hal::util::power
