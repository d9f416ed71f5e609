// The legacy stack's "bt_vendor.conf": the input is the file. Whatever it
// holds, string values come out trimmed and free of separators, lists hold
// no separator either (their items keep inner blanks), and loading the same file again gives the same values.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bthal/legacy/conf/config.h"
#include "fuzz/support/fuzz_support.h"

namespace {

using android::hardware::bluetooth::conf::Config;

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckValue(const std::string& value) {
  Check(value.find_first_of("=\n\r") == std::string::npos);
  if (!value.empty()) {
    Check(value.front() != ' ' && value.front() != '\t');
    Check(value.back() != ' ' && value.back() != '\t');
  }
}

// Items are not trimmed: only the value's ends are.
void CheckList(const std::vector<std::string>& items) {
  for (const std::string& item : items) Check(item.find_first_of("-=\n\r") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& root = hal::fuzz::Root();
  root.WriteFile(Config::kConfigPath, std::string(reinterpret_cast<const char*>(data), size));
  Config config;
  config.LoadConfig(Config::kConfigPath);
  for (const std::string* value :
       {&config.UartPort, &config.BtOffloadTrunkGroup, &config.CsCalibrationTableName}) {
    CheckValue(*value);
  }
  CheckList(config.BtOffloadCap);
  CheckList(config.HwStageDoesNotCtrlPowerPinFromUkt);
  CheckList(config.HwStageWithOldChipFwNoLongerSupport);

  Config again;
  again.LoadConfig(Config::kConfigPath);
  Check(again.UartPort == config.UartPort);
  Check(again.UserialTypePriority == config.UserialTypePriority);
  Check(again.BtOffloadCap == config.BtOffloadCap);
  Check(again.SkipUnimplementedPacket == config.SkipUnimplementedPacket);
  Check(again.KernelRxWakelockTimeInMilliseconds == config.KernelRxWakelockTimeInMilliseconds);
  return 0;
}
