/*
 * Turns mixer control values of the amplifiers into lists of index and integer value, one list per
 * health quantity. Control names are checked against the mixer and cached first; the shared read
 * path then skips amplifiers that are not enabled or not readable, converts the rest and returns
 * nullopt when nothing is left. Temperature, excursion and heartbeat use that path on both chips,
 * as does the CS35L43 impedance. CS35L41 impedance instead configures a firmware log, samples it
 * over five timed rounds and picks one round per amplifier, so that call blocks for at least a
 * second when it has speakers to measure.
 */
#include "audio/hal/aidl/audio/device/speaker/cirrus_health.h"

#include <android-base/logging.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {

namespace {

// Five decimal places are kept in an integer, so 7.5 ohm becomes 750000. Heartbeats are passed on
// without this scale.
constexpr double kUnitScale = 100000.0;

// A health value scaled to the unit's integer, saturated to 32 bits.
int32_t ToUnitValue(double value) {
  // The limits are tested before the cast because converting an out-of-range double to int32_t is
  // undefined. The negated comparison also catches NaN, which ends up as the minimum. Saturation
  // starts at about 21474.8 in the original unit.
  const double scaled = value * kUnitScale;
  if (!(scaled > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (scaled >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(scaled);
}

void BigEndian(uint32_t value, uint8_t* out) {
  out[0] = value >> 24;
  out[1] = value >> 16;
  out[2] = value >> 8;
  out[3] = value;
}

uint32_t ReadBigEndian(const uint8_t* in) {
  // Each byte is widened to uint32_t before shifting; a plain uint8_t would be promoted to signed
  // int, and a top byte of 0x80 or more would not fit after the shift by 24.
  return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | in[3];
}

}  // namespace

// Keeps references to the chip and the mixer, so both must outlive this object. No control is
// touched here; the first mixer access comes with PrepareAllControls or a read.
CirrusHealth::CirrusHealth(const CirrusChip& chip, utils::mixer::Mixer& mixer, int speaker_count,
                           std::vector<Control> prepared, int temperature_type,
                           int excursion_type, int heartbeat_type)
    : chip_(chip),
      tag_(chip.health_tag),
      mixer_(mixer),
      speaker_count_(speaker_count),
      prepared_controls_(std::move(prepared)),
      temperature_type_(temperature_type),
      excursion_type_(excursion_type),
      heartbeat_type_(heartbeat_type) {
  controls_.max_load_factor(1.0);
}

std::string CirrusHealth::ControlName(int index, Control control) const {
  // find is used rather than operator[], which would insert an empty name and later make emplace
  // in PrepareControl keep it.
  auto it = controls_.find(Key(index, control));
  return it == controls_.end() ? std::string() : it->second;
}

bool CirrusHealth::PrepareControl(int index, Control control) {
  const std::string name = control.codec
                               ? CodecControlName(chip_, tag_, index, control.type)
                               : FirmwareControlName(chip_, tag_, index, control.type);
  // A trial read decides whether the control exists; the value itself is dropped.
  if (!mixer_.GetIntegerValue(name).has_value()) {
    CHIP_LOG(tag_, ERROR) << "PrepareControl: invalid control:" << name;
    return false;
  }
  // The key holds the amplifier index in the low four bits, the type from bit 4 and the codec flag
  // in bit 16. Index 1, type 3 on the codec side gives 0x10031, while the firmware control of the
  // same type gives 0x31, so the two don't collide. This holds for indexes below 16 and types
  // below 4096.
  const int key = Key(index, control);
  // emplace leaves an existing entry alone, so a repeated preparation after a partial failure
  // neither replaces nor logs names found earlier.
  if (controls_.emplace(key, name).second) {
    CHIP_LOG(tag_, INFO) << "PrepareControl: add new control[0x" << Hex(key) << "]=" << name;
  }
  return true;
}

// Stops at the first control that fails and leaves prepared_ false, so the next call starts again
// from amplifier 0. Names found before the failure stay in the map. After one success the mixer is
// not probed again.
bool CirrusHealth::PrepareAllControls() {
  if (prepared_) return true;
  bool ok = true;
  for (int index = 0; index < speaker_count_ && ok; ++index) {
    for (const Control& control : prepared_controls_) {
      if (!PrepareControl(index, control)) {
        ok = false;
        break;
      }
    }
  }
  prepared_ = ok;
  return ok;
}

bool CirrusHealth::IsSpeakerReady(int index) {
  // The name is built directly instead of looked up in the map, so this check works even when
  // preparation has failed.
  const std::string name = CodecControlName(chip_, tag_, index, 2);
  const std::optional<int> value = mixer_.GetIntegerValue(name);
  if (!value.has_value()) {
    CHIP_LOG(tag_, DEBUG) << "IsSpeakerReady: fail to get " << name;
    return false;
  }
  if (*value == 1) return true;
  CHIP_LOG(tag_, DEBUG) << "IsSpeakerReady: " << name << " amp is disabled or doesn't exist "
                        << *value;
  return false;
}

// The result can be shorter than the speaker count: with amplifier 0 disabled and 1 enabled it
// holds a single entry with index 1. Callers must go by the stored index, not by the position in
// the list.
std::optional<SpeakerHealthUnits> CirrusHealth::ReadAll(
    const char* operation, int type,
    const std::function<int32_t(int32_t, const std::string&)>& unit) {
  if (!PrepareAllControls()) {
    CHIP_LOG(tag_, ERROR) << operation << ": all controls aren't ready.";
    return std::nullopt;
  }
  SpeakerHealthUnits units;
  for (int index = 0; index < speaker_count_; ++index) {
    if (!IsSpeakerReady(index)) continue;
    const std::string name = ControlName(index, {false, type});
    const std::optional<int32_t> raw = GetMixerArrayValue(mixer_, name, tag_);
    if (!raw.has_value()) continue;
    units.push_back({index, unit(*raw, name)});
    // The hook gets the raw value after the entry has been stored, so its diagnostics don't change
    // the result.
    if (type == heartbeat_type_) OnHeartbeat(index, *raw);
  }
  if (units.empty()) return std::nullopt;
  return units;
}

std::optional<SpeakerHealthUnits> CirrusHealth::GetTemperatures() {
  return ReadAll("GetTemperatures", temperature_type_, [this](int32_t raw, const std::string& name) {
    // The raw value has 14 fractional bits: 0x64000 is 409600, which gives 25 C and a unit value
    // of 2500000. Dividing by a double keeps the fraction and the sign.
    const double value = raw / 16384.0;
    CHIP_LOG(tag_, INFO) << "GetTemperatures: " << name << " Max temp: 0x" << Hex(raw)
                         << " ==> " << value << " C";
    return ToUnitValue(value);
  });
}

std::optional<SpeakerHealthUnits> CirrusHealth::GetExcursions() {
  return ReadAll("GetExcursions", excursion_type_, [this](int32_t raw, const std::string& name) {
    // Here 19 bits are fractional: 0x40000 gives 0.5 mm and a unit value of 50000.
    const double value = raw / 524288.0;
    CHIP_LOG(tag_, INFO) << "GetExcursions: " << name << " Max exc: 0x" << Hex(raw) << " ==> "
                         << value << " mm";
    return ToUnitValue(value);
  });
}

std::optional<SpeakerHealthUnits> CirrusHealth::GetHeartBeats() {
  return ReadAll("GetHeartBeats", heartbeat_type_, [this](int32_t raw, const std::string& name) {
    CHIP_LOG(tag_, INFO) << "GetHeartBeats: " << name << " dsp heartbeat = 0x" << Hex(raw);
    return raw;
  });
}

// ---------------------------------------------------------------------------
// CS35L41.

Cs35l41Health::Cs35l41Health(utils::mixer::Mixer& mixer, int speaker_count)
    : CirrusHealth(Cs35l41Chip(), mixer, speaker_count,
                   {{true, kCs35l41PcmSource},
                    {true, kCs35l41AmpEnable},
                    {false, kCs35l41RtlogVariable},
                    {false, kCs35l41RtlogEnable},
                    {false, kCs35l41RtlogCount},
                    {false, kCs35l41RtlogState},
                    {false, kCs35l41RtlogData},
                    {false, kCs35l41MaxTemp},
                    {false, kCs35l41MaxExc},
                    {false, kCs35l41OverTempCount},
                    {false, kCs35l41OverExcCount},
                    {false, kCs35l41AbnormalMute},
                    {false, kCs35l41Heartbeat},
                    {false, kCs35l41CsplState},
                    {false, kCs35l41CsplErrorNo},
                    {false, kCs35l41CsplCommand}},
                   kCs35l41MaxTemp, kCs35l41MaxExc, kCs35l41Heartbeat) {}

// Two raw values are codes rather than resistances. For 0xFFFFFD the peaks decide, and current is
// tested first, so it wins when both peaks are high. The threshold 0x80000 is bit 19, the point
// where the peaks logged by MeasureRound become nonzero. Ordinary results above 80 ohm are all
// reported as 100, the value PickImpedance steps over.
double Cs35l41Health::ClassifyImpedance(uint32_t raw, uint32_t voltage_peak,
                                        uint32_t current_peak) {
  if (raw == 0xFFFFFD) {
    if (current_peak >= 0x80000) return 3.0;
    return voltage_peak >= 0x80000 ? 100.0 : 1.0;
  }
  if (raw == 0xFFFFFE) return 1.0;
  const double ohms = ConvertResistance(raw);
  return ohms <= 80.0 ? ohms : 100.0;
}

std::optional<int32_t> Cs35l41Health::PickImpedance(std::vector<uint32_t> rounds) {
  if (rounds.size() != 5) return std::nullopt;
  // Sorting moves failed rounds, stored as 0, to the front, so the first nonzero position tells
  // how many failed. Without failures the median is taken; one or two zeros move the pick to index
  // 3, three or four to index 4. For 0, 0, 700000, 710000, 10000000 the pick is 710000. For 0, 0,
  // 0, 800000, 10000000 it starts at the 100-ohm value and steps down to 800000.
  std::sort(rounds.begin(), rounds.end());
  int index;
  if (rounds[0] != 0) {
    index = 2;
  } else if (rounds[1] != 0 || rounds[2] != 0) {
    index = 3;
  } else if (rounds[3] != 0 || rounds[4] != 0) {
    index = 4;
  } else {
    return std::nullopt;
  }
  while (rounds[index] == 10000000 && index > 0) --index;
  // When all five rounds are 100 ohm, the walk stops at index 0 and 10000000 is returned. The
  // clamp keeps larger inputs from wrapping negative in the cast.
  return static_cast<int32_t>(std::min<uint32_t>(rounds[index], INT32_MAX));
}

// Failures return 0, which PickImpedance treats as a round without a measurement.
std::optional<uint32_t> Cs35l41Health::MeasureRound(int index) {
  const std::string state_name = ControlName(index, {false, kCs35l41RtlogState});
  const uint8_t zero[4] = {};
  // The state is cleared first so that a 1 left from an earlier round is not mistaken for new
  // data.
  if (!mixer_.SetByteArray(state_name, zero, sizeof(zero))) {
    CHIP_LOG(tag_, WARNING) << "GetImpedances: set rtlog_state failed";
  }
  sleep_(std::chrono::milliseconds(3));
  int32_t state = GetMixerArrayValue(mixer_, state_name, tag_).value_or(0);
  int retry = 0;
  // Up to three reads are made, 3 ms apart. An unreadable state counts as 0 and is retried; a
  // value other than 0 or 1 ends the wait at once and fails the round.
  while (state == 0 && retry < 2) {
    sleep_(std::chrono::milliseconds(3));
    state = GetMixerArrayValue(mixer_, state_name, tag_).value_or(0);
    ++retry;
  }
  if (state != 1) {
    CHIP_LOG(tag_, DEBUG) << "GetImpedances: retry_count: " << (state == 0 ? 3 : retry);
    return 0;
  }
  const std::string data_name = ControlName(index, {false, kCs35l41RtlogData});
  const std::optional<int> count = mixer_.GetNumValues(data_name);
  if (!count.has_value()) {
    CHIP_LOG(tag_, ERROR) << "GetImpedances: unable to get value count";
    return 0;
  }
  // A negative count must be stopped here, since the conversion to size_t below would turn it into
  // a huge number and pass the length check.
  if (*count < 0) {
    CHIP_LOG(tag_, ERROR) << "GetImpedances: count: " << *count << " is not right";
    return 0;
  }
  uint8_t data[128] = {};
  const size_t n = std::min<size_t>(*count, sizeof(data));
  // The three words end at byte 24.
  if (n < 24 || !mixer_.GetByteArray(data_name, data, n)) {
    CHIP_LOG(tag_, ERROR) << "GetImpedances: count: " << *count << ", failed to get values from "
                          << data_name;
    return 0;
  }
  // The words used sit at offsets 4, 12 and 20; the four bytes before each are ignored.
  const uint32_t raw = ReadBigEndian(data + 4);
  const uint32_t voltage = ReadBigEndian(data + 12);
  const uint32_t current = ReadBigEndian(data + 20);
  CHIP_LOG(tag_, VERBOSE) << "GetImpedances: impedance_raw " << ConvertResistance(raw)
                          << ", voltage_peak " << ((voltage >> 19) * 1000) << ", current_peak "
                          << ((current >> 19) * 1000);
  const double ohms = ClassifyImpedance(raw, voltage, current);
  CHIP_LOG(tag_, VERBOSE) << "GetImpedances: impedance_raw " << ohms;
  return static_cast<uint32_t>(ohms * kUnitScale);
}

std::optional<SpeakerHealthUnits> Cs35l41Health::GetImpedances() {
  // A failed preparation is only logged here, whereas ReadAll gives up.
  if (!PrepareAllControls()) CHIP_LOG(tag_, ERROR) << "GetImpedances: all controls aren't ready.";
  for (int index = 0; index < speaker_count_; ++index) {
    uint8_t word[4] = {};
    // Logging is switched off while the variables and the count are changed, and switched on last,
    // so it starts with the complete setup. A failed write is logged and the sequence goes on.
    if (!mixer_.SetByteArray(ControlName(index, {false, kCs35l41RtlogEnable}), word, 4)) {
      CHIP_LOG(tag_, WARNING) << "GetImpedances: set rtlog_enable failed";
    }
    uint8_t variables[12];
    BigEndian(0x39D, variables);
    BigEndian(0x3B3, variables + 4);
    BigEndian(0x3B4, variables + 8);
    if (!mixer_.SetByteArray(ControlName(index, {false, kCs35l41RtlogVariable}), variables, 12)) {
      CHIP_LOG(tag_, WARNING) << "GetImpedances: set rtlog_variable failed";
    }
    // The count matches the three 4-byte words written to the variable control above and has to
    // change together with them.
    BigEndian(3, word);
    if (!mixer_.SetByteArray(ControlName(index, {false, kCs35l41RtlogCount}), word, 4)) {
      CHIP_LOG(tag_, WARNING) << "GetImpedances: set rtlog_count failed";
    }
    BigEndian(1, word);
    if (!mixer_.SetByteArray(ControlName(index, {false, kCs35l41RtlogEnable}), word, 4)) {
      CHIP_LOG(tag_, WARNING) << "GetImpedances: set rtlog_enable failed";
    }
  }
  // Rounds skipped because an amplifier was not ready stay 0 and count as failed. The max keeps a
  // negative speaker count from becoming a huge vector size.
  std::vector<std::vector<uint32_t>> rounds(std::max(speaker_count_, 0),
                                            std::vector<uint32_t>(5, 0));
  // The 200 ms wait is shared by all amplifiers in a round. With two ready ones the sleeps add up
  // to 1030 ms when each state is 1 on the first read, and to 1090 ms at worst.
  for (int round = 0; round < 5; ++round) {
    sleep_(std::chrono::milliseconds(200));
    for (int index = 0; index < speaker_count_; ++index) {
      // Readiness is checked again in each round, so an amplifier enabled midway still contributes
      // its later rounds.
      if (!IsSpeakerReady(index)) continue;
      rounds[index][round] = MeasureRound(index).value_or(0);
    }
  }
  SpeakerHealthUnits units;
  for (int index = 0; index < speaker_count_; ++index) {
    const std::optional<int32_t> value = PickImpedance(rounds[index]);
    if (!value.has_value()) continue;
    CHIP_LOG(tag_, INFO) << "GetImpedances: speaker [" << index << "] impedance: "
                         << *value / kUnitScale << " Ohms";
    units.push_back({index, *value});
  }
  if (units.empty()) return std::nullopt;
  return units;
}

void Cs35l41Health::OnHeartbeat(int index, int32_t value) {
  // A nonzero heartbeat needs no diagnostics. For zero, the three firmware state controls are
  // logged, and unreadable ones are passed over.
  if (value != 0) return;
  for (int type : {kCs35l41CsplState, kCs35l41CsplErrorNo, kCs35l41CsplCommand}) {
    const std::string name = ControlName(index, {false, type});
    if (std::optional<int32_t> diagnostic = GetMixerArrayValue(mixer_, name, tag_)) {
      CHIP_LOG(tag_, WARNING) << "GetHeartBeats: " << name << " = 0x" << Hex(*diagnostic);
    }
  }
}

// ---------------------------------------------------------------------------
// CS35L43.

Cs35l43Health::Cs35l43Health(utils::mixer::Mixer& mixer, int speaker_count)
    : CirrusHealth(Cs35l43Chip(), mixer, speaker_count,
                   {{true, kCs35l43PcmSource},
                    {true, kCs35l43AmpEnable},
                    {false, kCs35l43ReAfterTrRes},
                    {false, kCs35l43MaxTemp},
                    {false, kCs35l43MaxExc},
                    {false, kCs35l43OverTempCount},
                    {false, kCs35l43OverExcCount},
                    {false, kCs35l43AbnormalMute},
                    {false, kCs35l43Heartbeat}},
                   kCs35l43MaxTemp, kCs35l43MaxExc, kCs35l43Heartbeat) {}

// A single read per ready amplifier is enough here, with no log setup or waiting. The signed mixer
// value is reinterpreted as unsigned before the conversion, and ToUnitValue saturates the result.
std::optional<SpeakerHealthUnits> Cs35l43Health::GetImpedances() {
  return ReadAll("GetImpedances", kCs35l43ReAfterTrRes,
                 [this](int32_t raw, const std::string& name) {
                   const double ohms = ConvertResistance(static_cast<uint32_t>(raw));
                   CHIP_LOG(tag_, INFO) << "GetImpedances: " << name << " Impedance: 0x"
                                        << Hex(raw) << " ==> " << ohms << " Ohms";
                   return ToUnitValue(ohms);
                 });
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
