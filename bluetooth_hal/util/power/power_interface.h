#pragma once

namespace bluetooth_hal::util::power {

inline constexpr char kWakelockName[] = "bthal_wakelock";

// The platform's one system wake lock of the framework ("bthal_wakelock").
class PowerInterface {
 public:
  // True when the platform call returned 0.
  static bool AcquireWakelock();
  static bool ReleaseWakelock();
};

}  // namespace bluetooth_hal::util::power
