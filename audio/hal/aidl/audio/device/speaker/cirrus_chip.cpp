/*
 * Holds the tables that describe the two amplifier chips and turns an amplifier index and a
 * control type into a mixer control name. Shared code picks a CirrusChip once and then passes it
 * to CodecControlName or FirmwareControlName, which check the index and type before they touch the
 * tables. The remaining helpers convert between the big-endian values of firmware controls and
 * host integers, and turn a raw resistance into ohms.
 */
#include "audio/hal/aidl/audio/device/speaker/cirrus_chip.h"

#include <android-base/logging.h>

#include <algorithm>
#include <cstring>

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {

// Never destroyed: calibration and health threads may still read them while
// the process exits.
const CirrusChip& Cs35l41Chip() {
  // The control lists are indexed by Cs35l41Control and Cs35l41Firmware, so their order must stay
  // the same as in those enums; a moved entry would silently address another control.
  static const CirrusChip& chip = *new CirrusChip{
      .codec_tag = "AHal::Cs35l41Codec",
      .health_tag = "AHal::Cs35l41Health",
      .class_name = "Cs35l41Codec",
      .name = "codec-cs35l41",
      .prefixes = {"", "R ", "L2 ", "R2 "},
      .codec_controls = {"DSP Booted", "PCM Source", "Main AMP Enable Switch",
                         "Hibernate Force Wake"},
      .firmware_controls = {"cd CAL_R", "cd CAL_STATUS", "cd CAL_CHECKSUM", "cd CAL_AMBIENT",
                            "cd CAL_SET_STATUS", "cd CSPL_STATE", "cd CSPL_ERRORNO",
                            "cd CSPL_COMMAND", "cd RTLOG_VARIABLE", "cd RTLOG_ENABLE",
                            "cd RTLOG_COUNT", "cd RTLOG_STATE", "cd RTLOG_DATA",
                            "cd BDLOG_MAX_TEMP", "cd BDLOG_MAX_EXC", "cd BDLOG_OVER_TEMP_COUNT",
                            "cd BDLOG_OVER_EXC_COUNT", "cd BDLOG_ABNORMAL_MUTE",
                            "400a4 HALO_HEARTBEAT", "cd SPK_OUTPUT_POWER"},
      .booted_control = "DSP Booted",
      .load_start_path = "cs35l41-load-protection-firmware-start",
      .load_end_path = "cs35l41-load-protection-firmware-end",
      .cal_r_type = kCs35l41CalR,
      .pcm_source_ready = 1,
  };
  return chip;
}

// Kept alive for the same reason as the table above. It has two prefixes, so amplifier index 2 or
// higher gets an empty name, and its lists follow the order of Cs35l43Control and Cs35l43Firmware.
const CirrusChip& Cs35l43Chip() {
  static const CirrusChip& chip = *new CirrusChip{
      .codec_tag = "AHal::Cs35l43Codec",
      .health_tag = "AHal::Cs35l43Health",
      .class_name = "Cs35l43Codec",
      .name = "codec-cs35l43",
      .prefixes = {"", "R "},
      .codec_controls = {"DSP1 Preload Switch", "PCM Source", "Main AMP Enable Switch"},
      .firmware_controls = {"5f210 CAL_R_SEL", "5f210 CAL_R", "5f210 CAL_R_INIT",
                            "5f210 RE_AFTER_TR_RES", "5f21f MAX_TEMP", "5f21f MAX_EXC",
                            "5f21f OVER_TEMP_COUNT", "5f21f OVER_EXC_COUNT",
                            "5f21f ABNORMAL_MUTE", "1820d6 HALO_HEARTBEAT",
                            "5f227 SPL_SM_PWR_EST", "5f227 SPL_PWR_SCALE"},
      .booted_control = "DSP1 Preload Switch",
      .load_start_path = "cs35l43-load-protection-firmware-start",
      .load_end_path = "cs35l43-load-protection-firmware-end",
      .cal_r_type = kCs35l43CalR,
      .pcm_source_ready = 9,
  };
  return chip;
}

namespace {

// Guards the prefix table, whose length sets how many amplifiers can be addressed: four for the
// CS35L41, two for the CS35L43.
bool ValidIndex(const CirrusChip& chip, const char* tag, int index) {
  if (index < 0 || index >= static_cast<int>(chip.prefixes.size())) {
    CHIP_LOG(tag, ERROR) << "BuildControlName: invalid speaker index " << index
                         << ", the chip addresses " << chip.prefixes.size() << " amplifiers";
    return false;
  }
  return true;
}

// The amplifier's prefix, `infix` and the control of `type` in `table`.
std::string PrefixedName(const CirrusChip& chip, const char* tag, int index,
                         const std::vector<const char*>& table, int type, const char* infix) {
  // The type is checked too, because the enums of the two chips differ in length and are passed as
  // plain int.
  if (!ValidIndex(chip, tag, index) || type < 0 || type >= static_cast<int>(table.size())) {
    return "";
  }
  // Index 1 with kCs35l41CalR gives "R DSP1 Protection cd CAL_R"; index 0 has an empty prefix and
  // starts at "DSP1".
  return std::string(chip.prefixes[index]) + infix + table[type];
}

}  // namespace

std::string CodecControlName(const CirrusChip& chip, const char* tag, int index, int type) {
  return PrefixedName(chip, tag, index, chip.codec_controls, type, "");
}

std::string FirmwareControlName(const CirrusChip& chip, const char* tag, int index, int type) {
  return PrefixedName(chip, tag, index, chip.firmware_controls, type, "DSP1 Protection ");
}

std::optional<int32_t> GetMixerArrayValue(utils::mixer::Mixer& mixer, const std::string& name,
                                          const char* tag) {
  const std::optional<int> count = mixer.GetNumValues(name);
  if (!count.has_value()) {
    CHIP_LOG(tag, ERROR) << "GetMixerArrayValue: fail to get number of value " << name;
    return std::nullopt;
  }
  // A negative count has to stop here: converted to size_t below it would turn into a huge number
  // and pass as 8 bytes.
  if (*count < 0) {
    CHIP_LOG(tag, ERROR) << "GetMixerArrayValue: count " << *count << " is not right";
    return std::nullopt;
  }
  uint8_t bytes[8] = {};
  // Longer controls are read up to the 8-byte buffer, though just the first four bytes form the
  // result; fewer than four cannot form one.
  const size_t n = std::min<size_t>(*count, sizeof(bytes));
  if (n < 4 || !mixer.GetByteArray(name, bytes, n)) {
    CHIP_LOG(tag, ERROR) << "GetMixerArrayValue: count:" << *count
                         << ", failed to get a value from " << name;
    return std::nullopt;
  }
  // Each byte is widened to unsigned before the shift, as shifting a byte of 0x80 or more by 24 in
  // a signed int would overflow. Bytes 00 00 20 00 give 8192; a first byte of 0x80 or more gives a
  // negative result.
  return static_cast<int32_t>((uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                              (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]});
}

// Reverses the four bytes, so 0x00002000 becomes 0x00200000; applying it twice gives the value
// back.
uint32_t SwapBytes(uint32_t value) { return __builtin_bswap32(value); }

float ConvertResistance(uint32_t raw) {
  // The markers must return before the scaling, which would turn them into a plausible-looking
  // 11995 ohm or so. An ordinary raw value of 8192 gives 5.857143 ohm.
  if (raw == 0xFFFFFD) return 16777213.0f;
  if (raw == 0xFFFFFE) return 16777214.0f;
  return static_cast<float>(raw * 5.857143 / 8192);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
