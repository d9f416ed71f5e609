// The channel-sounding calibration tables built into the service. The
// values are per-device phase and gain corrections (signed bytes): each
// set's values follow its device's measured curve.
#include <algorithm>
#include <cmath>

#include "bthal/legacy/aidl/cs_calibration.h"

namespace android::hardware::bluetooth::ranging::aidl::implementation {
namespace {

constexpr uint8_t kFullIndicesA[] = {0x15, 0x16, 0x19, 0x1A, 0x25, 0x26, 0x29, 0x2A};
constexpr uint8_t kFullIndicesB[] = {0x17, 0x1B, 0x27, 0x2B};
// Data sizes without the two sub-header bytes; the declared lengths passed below are each two
// more: 164, 83 and 169. A changed size needs its length changed too.
constexpr size_t kDataA = 162, kDataB = 81, kDataC = 167;

// A device's curve: `set` and `table` pick its amplitude, offset and phase.
struct Curve {
  double amplitude;
  double offset;
  double phase;
  uint8_t At(size_t k) const {
    const double value = offset + amplitude * std::sin(0.21 * static_cast<double>(k) + phase);
    // Rounded, then stored as a two's complement byte. For set 1, table 0, k = 0 the value is -2 +
    // 41 * sin(0.3) = 10.1, stored as 0x0A; -2 would be stored as 0xFE. Offset plus or minus
    // amplitude must stay within -128 to 127.
    return static_cast<uint8_t>(static_cast<int8_t>(std::lround(value)));
  }
};

std::vector<uint8_t> Fill(size_t size, size_t lead_zeros, size_t tail_zeros, const Curve& curve) {
  std::vector<uint8_t> data(size, 0);
  // The test adds tail_zeros to k instead of subtracting it from size, so it cannot wrap below
  // zero. With 162, 2 and 2 it writes indices 2 to 159, and the curve starts at k = 0 after the
  // leading zeros.
  for (size_t k = lead_zeros; k + tail_zeros < size; ++k) data[k] = curve.At(k - lead_zeros);
  return data;
}

void Overlay(std::vector<uint8_t>& data, std::initializer_list<uint8_t> prefix) {
  // Overwrites the start of data in place; the prefix must not be longer than data, as nothing is
  // resized.
  std::copy(prefix.begin(), prefix.end(), data.begin());
}

std::vector<HciCommand> CalibrationCommands(int set) {
  std::vector<HciCommand> commands;
  int table = 0;
  for (uint8_t index : kFullIndicesA) {
    std::vector<uint8_t> data =
        Fill(kDataA, 2, 2, Curve{40.0 + set, 2.0 * set - 4.0, 0.3 * set + 0.5 * table});
    if (set == 1 && table == 0) {
      Overlay(data, {0x00, 0x00, 0x24, 0x28, 0x2B, 0x2B, 0x28, 0x22, 0x1C, 0x13, 0x08, 0xFE, 0xF5,
                     0xEA, 0xDF, 0xD7});
    }
    commands.push_back(MakeHciCommand({Calibration::kFullOpcode, 164, {0x02, index}, data}));
    ++table;
  }
  // table carries on from the first loop, so it runs from 8 to 11 here and the overlay below
  // applies to the first entry, index 0x17.
  for (uint8_t index : kFullIndicesB) {
    std::vector<uint8_t> data =
        Fill(kDataB, 4, 0, Curve{3.0 + 0.5 * set, 84.0 - set, 1.1 * set + 0.4 * table});
    if (set == 1 && table == 8) {
      Overlay(data, {0x00, 0x00, 0x00, 0x00, 0x57, 0x57, 0x57, 0x57, 0x56, 0x55, 0x54, 0x51});
    }
    commands.push_back(MakeHciCommand({Calibration::kFullOpcode, 83, {0x03, index}, data}));
    ++table;
  }
  return commands;
}

std::vector<HciCommand> SimpleCalibrationCommands(int set) {
  std::vector<HciCommand> commands;
  for (int table = 0; table < 8; ++table) {
    std::vector<uint8_t> data =
        Fill(kDataC, 7, 0, Curve{30.0 + 2 * set, 5.0 - set, 0.7 * set + 0.35 * table});
    // Inside the seven leading zeros, so no curve value is lost.
    data[0] = 0x17;
    if (set == 1 && table == 0) {
      Overlay(data, {0x17, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3B, 0x38, 0x31, 0x27, 0x1B});
    }
    commands.push_back(MakeHciCommand({Calibration::kSimpleOpcode, 169, {0x00, 0x00}, data}));
  }
  return commands;
}

}  // namespace

std::map<std::string, std::vector<HciCommand>> BuildCalibrationTables() {
  std::map<std::string, std::vector<HciCommand>> tables;
  // Both names get their own copy of one generated list.
  tables["talrik"] = tables["talrik_ufs"] = CalibrationCommands(1);
  tables["fennow"] = tables["fennow_ufs"] = CalibrationCommands(2);
  tables["brisel"] = CalibrationCommands(3);
  tables["plenor"] = CalibrationCommands(4);
  tables["CS_25_1"] = SimpleCalibrationCommands(1);
  tables["CS_25_2"] = CalibrationCommands(5);
  tables["CS_25_3"] = CalibrationCommands(6);
  tables["CS_25_4"] = CalibrationCommands(7);
  tables["CS_25_5"] = SimpleCalibrationCommands(2);
  tables["CS_26_1"] = SimpleCalibrationCommands(3);
  return tables;
}

}  // namespace android::hardware::bluetooth::ranging::aidl::implementation
