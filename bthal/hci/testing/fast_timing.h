#pragma once

#include "bthal/hci/ykw_ap_transport_helper.h"

namespace android::hardware::bluetooth::hci::testing {

// Preparation pacing for tests: few attempts, no settling sleeps.
inline YkwApTransportHelper::Timing FastTiming() {
  using namespace std::chrono_literals;
  YkwApTransportHelper::Timing timing;
  timing.attempts = 3;
  timing.ready_timeout = 1s;
  timing.retry_delay = 1ms;
  timing.power_on_settle = 0ms;
  timing.restore_retry_delay = 0ms;
  return timing;
}

}  // namespace android::hardware::bluetooth::hci::testing
