// The legacy H4 receive path with resynchronisation: the first byte picks
// the recovery switch (resynchronise, or drop silently), the rest is cut into
// reads. Every packet delivered must be as long as its header says, and a
// resynchronised stream never delivers a packet of a type it does not know.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bthal/legacy/conf/config.h"
#include "bthal/legacy/hci/h4_protocol.h"
#include "fuzz/support/fuzz_support.h"

namespace {

using android::hardware::bluetooth::conf::Config;
using android::hardware::bluetooth::hci::H4Protocol;
using Bytes = std::vector<uint8_t>;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hal::fuzz::Root().MakeDir("/data/vendor/bluetooth");
  FuzzedDataProvider input(data, size);
  Config& config = Config::Get();
  const bool resynchronise = input.ConsumeBool();
  config.SkipUnimplementedPacket = resynchronise;
  config.SilentRecoverUnimplementedPacket = !resynchronise;

  H4Protocol h4(
      -1, [](const Bytes& p) { Check(p.size() >= 2 && p.size() == p[1] + 2u); },
      [](const Bytes& p) { Check(p.size() >= 4 && p.size() == 4u + (p[2] | (p[3] << 8))); },
      [](const Bytes& p) { Check(p.size() >= 3 && p.size() == 3u + p[2]); },
      [](const Bytes& p) {
        Check(p.size() >= 4 && p.size() == 4u + (p[2] | ((p[3] & 0x3F) << 8)));
      },
      [](const Bytes& p) { Check(p.size() >= 4 && p.size() == 4u + (p[2] | (p[3] << 8))); });
  while (input.remaining_bytes() > 0) {
    const Bytes read = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(1, 512));
    if (read.empty()) break;
    h4.ProcessBytes(read.data(), read.size());
  }
  return 0;
}
