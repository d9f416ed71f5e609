// Feeds controller bytes to the legacy quality-report parsers: the first two
// bytes choose the BQR version (little-endian), the rest is the event from
// its event code. Every parser must stay within the event, whatever its
// counts and sizes claim; the capability reply must set the version it carries.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bthal/legacy/debug/bqr_parsers.h"

namespace bqr = android::hardware::bluetooth::V1_1::velkhost::bqr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint16_t version = static_cast<uint16_t>(data[0] | data[1] << 8);
  const std::vector<uint8_t> event(data + 2, data + size);
  bqr::SetBqrVersionForTesting(version);
  bqr::ParseLinkQualityRelatedEvt(event);
  bqr::ParseVendorSpecificQualityEvt(event);
  bqr::ParseVendorSpecificTraceEvt(event);
  bqr::ParsePerPacketLogging(event);
  bqr::ParseUartDumpEvt(event);
  bqr::ParseAdvanceRFStatsEvt(event);
  bqr::ParseControllerHealthMonitorEvt(event);
  bqr::updateControllerCapability(event);
  const uint16_t expected = event.size() > 15 ? (event[14] | event[15] << 8) : version;
  if (bqr::BqrVersion() != expected) std::abort();
  return 0;
}
