#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/utils/mixer/mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {

// Log with a tag chosen at run time (shared code of the two Cirrus chips).
#define CHIP_LOG(tag, severity) \
  ::android::base::LogMessage(__FILE__, __LINE__, ::android::base::severity, tag, -1).stream()

// What differs between the CS35L41 and CS35L43 amplifiers: control names,
// amplifier prefixes and firmware paths.
struct CirrusChip {
  const char* codec_tag;   // "AHal::Cs35l41Codec"
  const char* health_tag;  // "AHal::Cs35l41Health"
  const char* class_name;  // "Cs35l41Codec"
  const char* name;        // "codec-cs35l41"
  std::vector<const char*> prefixes;           // by amplifier index
  std::vector<const char*> codec_controls;     // by ControlType
  std::vector<const char*> firmware_controls;  // suffixes by ControlFirmwareType
  const char* booted_control;                  // already-loaded test (= 1)
  const char* load_start_path;
  const char* load_end_path;
  int cal_r_type;         // firmware-ready test (= 0)
  int pcm_source_ready;   // health precondition of "PCM Source"
};

const CirrusChip& Cs35l41Chip();
const CirrusChip& Cs35l43Chip();

// CS35L41 control types.
enum Cs35l41Control { kCs35l41DspBooted, kCs35l41PcmSource, kCs35l41AmpEnable, kCs35l41HibernateWake };
enum Cs35l41Firmware {
  kCs35l41CalR, kCs35l41CalStatus, kCs35l41CalChecksum, kCs35l41CalAmbient, kCs35l41CalSetStatus,
  kCs35l41CsplState, kCs35l41CsplErrorNo, kCs35l41CsplCommand, kCs35l41RtlogVariable,
  kCs35l41RtlogEnable, kCs35l41RtlogCount, kCs35l41RtlogState, kCs35l41RtlogData,
  kCs35l41MaxTemp, kCs35l41MaxExc, kCs35l41OverTempCount, kCs35l41OverExcCount,
  kCs35l41AbnormalMute, kCs35l41Heartbeat, kCs35l41SpkOutputPower,
};
// CS35L43 control types.
enum Cs35l43Control { kCs35l43PreloadSwitch, kCs35l43PcmSource, kCs35l43AmpEnable };
enum Cs35l43Firmware {
  kCs35l43CalRSel, kCs35l43CalR, kCs35l43CalRInit, kCs35l43ReAfterTrRes, kCs35l43MaxTemp,
  kCs35l43MaxExc, kCs35l43OverTempCount, kCs35l43OverExcCount, kCs35l43AbnormalMute,
  kCs35l43Heartbeat, kCs35l43PwrEst, kCs35l43PwrScale,
};

// Control names of one chip. An amplifier index beyond the chip's table is
// an error and gives the empty name (which no mixer has), so that no other
// amplifier's control is written in its place.
std::string CodecControlName(const CirrusChip& chip, const char* tag, int index, int type);
std::string FirmwareControlName(const CirrusChip& chip, const char* tag, int index, int type);

// First four bytes of a byte control as a big-endian 32-bit value.
std::optional<int32_t> GetMixerArrayValue(utils::mixer::Mixer& mixer, const std::string& name,
                                          const char* tag);

// 32-bit values of firmware controls are big-endian.
uint32_t SwapBytes(uint32_t value);
// Calibrated resistance in ohm (the two marker values pass through).
float ConvertResistance(uint32_t raw);

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
