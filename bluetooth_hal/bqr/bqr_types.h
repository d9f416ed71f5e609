#pragma once

#include <cstdint>
#include <optional>

namespace bluetooth_hal::bqr {

// Report id of a quality report (byte 4 of its vendor event).
enum class BqrReportId : uint8_t {
  kMonitoring = 1,
  kApproachLsto = 2,
  kA2dpChoppy = 3,
  kScoChoppy = 4,
  kRootInflammation = 5,
  kEnergyMonitoring = 6,
  kLeAudioChoppy = 7,
  kConnectFail = 8,
  kAdvanceRfStats = 9,
  kAdvanceRfStatsPeriodic = 10,
  kControllerHealthMonitor = 11,
  kControllerHealthMonitorPeriodic = 12,
};

// Which parser a report needs; only link quality and root inflammation are
// parsed by the framework.
enum class BqrReportCategory : uint8_t {
  kNone = 0,
  kLinkQuality = 1,
  kRootInflammation = 2,
  kEnergy = 3,
  kRfStatistics = 4,
  kControllerHealth = 5,
};

// The report layout the controller speaks; 0 until learned.
enum class BqrVersion : uint8_t {
  kNone = 0,
  kV3 = 3,
  kV4 = 4,
  kV5 = 5,
  kV6 = 6,
  kV7 = 7,
};

const char* BqrReportIdToString(uint8_t report_id);
BqrReportCategory GetBqrReportCategory(uint8_t report_id);
// The version a vendor-capability value stands for, if it is known.
std::optional<BqrVersion> BqrVersionFromCapability(uint16_t value);

}  // namespace bluetooth_hal::bqr
