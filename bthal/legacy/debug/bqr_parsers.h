#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace android::hardware::bluetooth::V1_1::velkhost::bqr {

enum BqrCmdScenario : uint8_t {
  kBqrCmdEnable = 0,   // root-inflammation reports only
  kBqrCmdDisable = 1,  // remove all
};

// The quality-report layout version, 0x0100 until the controller's vendor
// capability names another; kept for the process.
uint16_t BqrVersion();
void SetBqrVersionForTesting(uint16_t version);

// Events begin at the event code (0xFF, length, 0x58, report id, ...).
// The parsers below run on the transport's receive thread and only log
// (tag "bthal.bqr"); a report too short for its layout is logged and left.
void updateControllerCapability(const std::vector<uint8_t>& event);
void ParseLinkQualityRelatedEvt(const std::vector<uint8_t>& event);
void ParseVendorSpecificQualityEvt(const std::vector<uint8_t>& event);
void ParseVendorSpecificTraceEvt(const std::vector<uint8_t>& event);
void ParsePerPacketLogging(const std::vector<uint8_t>& event);
void ParseUartDumpEvt(const std::vector<uint8_t>& event);
void ParseAdvanceRFStatsEvt(const std::vector<uint8_t>& event);
void ParseControllerHealthMonitorEvt(const std::vector<uint8_t>& event);

std::string QualityReportIdToString(uint8_t id);
std::string PacketTypeToString(uint8_t type);
std::string TxBufQueueCountToString(uint32_t counts);
// `value` in decimal, left-aligned in `width` blanks; never cut.
std::string uint8ToStringAlign(int value, int width);

// The 19 parameter bytes of vendor command 0xFD5E.
std::vector<uint8_t> GetBqrV6Cmd(BqrCmdScenario scenario);

}  // namespace android::hardware::bluetooth::V1_1::velkhost::bqr
