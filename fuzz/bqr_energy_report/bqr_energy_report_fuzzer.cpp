// Feeds controller bytes to the legacy energy-report recorder: the first two
// bytes choose the BQR version, the rest is the event. Records go to a file
// under a temporary root; each must hold 16 values, or 23 from version 0x0104.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bthal/legacy/conf/config.h"
#include "bthal/legacy/debug/bt_bqr_energy_recorder.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/paths/path_resolver.h"

namespace {

using android::hardware::bluetooth::V1_1::velkhost::BtBqrEnergyRecoder;
using android::hardware::bluetooth::V1_1::velkhost::kBqrEnergyLogPath;

BtBqrEnergyRecoder& Recorder() {
  static BtBqrEnergyRecoder* recorder = [] {
    hal::fuzz::Root().MakeDir("/data/vendor/bluetooth");
    android::hardware::bluetooth::conf::Config::Get().BqrEnergyReportLogging = true;
    auto* r = new BtBqrEnergyRecoder();
    r->StartLogging();
    return r;
  }();
  return *recorder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  BtBqrEnergyRecoder& recorder = Recorder();
  const uint16_t version = static_cast<uint16_t>(data[0] | (data[1] << 8));
  BtBqrEnergyRecoder::SetBqrVersion(version);
  recorder.StartLogging();  // a fresh file per input
  recorder.ParseBqrEnergyMonitorEvt(std::vector<uint8_t>(data + 2, data + size));
  recorder.StopLogging();
  std::string text;
  platform::ReadPathToString(kBqrEnergyLogPath, &text);
  // Creation stamp, header, and at most one record.
  size_t lines = 0, commas = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++lines;
    } else if (lines == 2 && text[i] == ',') {
      ++commas;
    }
  }
  if (lines > 3) std::abort();
  if (lines == 3 && commas != (version >= 0x0104 ? 22u : 15u)) std::abort();
  return 0;
}
