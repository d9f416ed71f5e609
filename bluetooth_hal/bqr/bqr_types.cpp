/*
 * Maps raw report ids and capability values to names, categories and layout versions. The
 * functions are stateless switches, and each has a fallback for values it does not know, so bytes
 * straight from a packet can be passed in.
 */
#include "bluetooth_hal/bqr/bqr_types.h"

namespace bluetooth_hal::bqr {

const char* BqrReportIdToString(uint8_t report_id) {
  switch (report_id) {
    case 1:
      return "Monitoring";
    case 2:
      return "Appro LSTO";
    case 3:
      return "A2DP Choppy";
    case 4:
      return "SCO Choppy";
    case 5:
      return "Root Inflammation";
    case 6:
      return "Energy Monitoring";
    case 7:
      return "LE Audio Choppy";
    case 8:
      return "Connect Fail";
    case 9:
      return "Advance RF Stats";
    case 10:
      return "Advance RF Stats Periodic";
    case 11:
      return "Controller Health Monitor";
    case 12:
      return "Controller Health Monitor Periodic";
    default:
      // The result is never null, which lets callers hand it directly to a %s format.
      return "Unknown BQR Report ID";
  }
}

BqrReportCategory GetBqrReportCategory(uint8_t report_id) {
  switch (report_id) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
    case 8:
      return BqrReportCategory::kLinkQuality;
    case 5:
      return BqrReportCategory::kRootInflammation;
    case 6:
      return BqrReportCategory::kEnergy;
    case 9:
    case 10:
      return BqrReportCategory::kRfStatistics;
    case 11:
    case 12:
      return BqrReportCategory::kControllerHealth;
    default:
      return BqrReportCategory::kNone;
  }
}

// Matches whole values rather than ranges: 0x0001 and 0x0101 share the V3 layout, 0x0201 gives V4,
// and 0x0601 gives nullopt instead of being treated as the newest known version.
std::optional<BqrVersion> BqrVersionFromCapability(uint16_t value) {
  switch (value) {
    case 0x0001:
    case 0x0101:
      return BqrVersion::kV3;
    case 0x0201:
      return BqrVersion::kV4;
    case 0x0301:
      return BqrVersion::kV5;
    case 0x0401:
      return BqrVersion::kV6;
    case 0x0501:
      return BqrVersion::kV7;
    default:
      return std::nullopt;
  }
}

}  // namespace bluetooth_hal::bqr
