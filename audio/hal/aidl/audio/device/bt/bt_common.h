#pragma once

#include <aidl/android/hardware/bluetooth/audio/SessionType.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "audio/hal/aidl/utils/timer/timer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

// State of one offload session as a wrapper follows it.
enum class State : int {
  kDisabled = 0,    // no usable session
  kStandby = 1,     // session ready, stream not running
  kResuming = 2,    // start requested
  kStarted = 3,
  kSuspending = 4,  // suspend requested
};
std::string ToString(State state);
// "State::kStarted(3)"
std::ostream& operator<<(std::ostream& os, State state);

// Commands of the Bluetooth device's monitor thread.
enum class MonitorCmd : int {
  kA2dpForceRestart = 0,
  kA2dpStateChange = 1,
  kA2dpLatencyModeChange = 2,
  kA2dpRetryStart = 3,
  kA2dpRetryStop = 4,
  kBleRestart = 5,
  kBleRetryStart = 6,
  kBleRetryStop = 7,
  kBleInputRetryStart = 8,
  kBleInputRetryStop = 9,
  kBleBroadcastRetryStart = 10,
  kBleBroadcastRetryStop = 11,
  kBleMute = 12,
  kMonitorThreadExit = 13,
};
std::string ToString(MonitorCmd cmd);

// The monitor thread as the LE-audio wrappers reach it.
class MonitorThreadInterface {
 public:
  virtual ~MonitorThreadInterface() = default;
  virtual void SendCommandToMonitorThread(MonitorCmd cmd) = 0;
  virtual bool SendBleOutputEncoderInfo() = 0;
};

// The bounded waits of the Bluetooth paths; tests shorten them.
struct BtTimeouts {
  // A start or suspend answer from the session.
  std::chrono::milliseconds state_wait{4500};
  // Stands in for that wait (tests); empty waits on the condition for real.
  utils::ConditionWaiter state_waiter;
  // Enable's start-and-retry window, and the pause between its tries and
  // between the monitor thread's retries.
  std::chrono::milliseconds start_window{500};
  std::chrono::milliseconds retry_interval{200};
  // Stands in for the monitor thread's pause between retries (tests).
  utils::ConditionWaiter retry_waiter;
  // Remote latency polling.
  std::chrono::milliseconds poll_interval{400};
  // Stands in for the wait between polls (tests).
  utils::ConditionWaiter poll_waiter;
  // The previous asynchronous route re-application.
  std::chrono::milliseconds reapply_wait{500};
  // The clock of the Bluetooth usage log.
  std::function<std::chrono::steady_clock::time_point()> usage_clock = std::chrono::steady_clock::now;
};

using SessionType = ::aidl::android::hardware::bluetooth::audio::SessionType;
// "LE Output", "LE Input", "LE Broadcast", "Sco" or "Unsupported".
const char* SessionName(SessionType type);

// Codec summary of a converted configuration.
struct CodecSummary {
  uint32_t format = 0;  // 0x1F000000 SBC, 0x0400000x AAC, 0x08000000 Opus, 0x2B000000 LC3
  int channel_mode = 0;
  int bit_width = 0;
  int sample_rate = 0;
  bool operator==(const CodecSummary&) const = default;
};

inline constexpr uint32_t kFormatSbc = 0x1F000000;
inline constexpr uint32_t kFormatAacLc = 0x04000002;
inline constexpr uint32_t kFormatAacLtp = 0x04000008;
inline constexpr uint32_t kFormatAacScalable = 0x04000020;
inline constexpr uint32_t kFormatOpus = 0x08000000;
inline constexpr uint32_t kFormatLc3 = 0x2B000000;

// Result of a conversion that could not be made.
inline constexpr int kBadConfig = -5;

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
