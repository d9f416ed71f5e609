#pragma once

#include <cstdint>

namespace aidl::vendor::zorbel::bluetooth_ext {

enum class LmpEventId : int8_t { CONNECT_IND = 0, LL_PHY_UPDATE_IND = 1 };
enum class Direction : int8_t { TX = 0, RX = 1 };

// Settings of a link's confidence reports; the service keeps none of them.
struct ConfidenceReportConfig {};

struct Timestamp {
  int64_t systemTime = 0;
  int64_t bluetoothTime = 0;
};

}  // namespace aidl::vendor::zorbel::bluetooth_ext
