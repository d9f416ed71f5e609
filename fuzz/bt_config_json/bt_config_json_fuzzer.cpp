// The Bluetooth HAL's three JSON files (hal_config.json, firmware_config.json,
// the channel-sounding calibration): the last input byte picks the loader, the
// rest is the file. A load either fails and leaves the values as they were, or
// succeeds; loading the same text again gives the same dump.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bluetooth_hal/config/cs_config_loader.h"
#include "bluetooth_hal/config/firmware_config_loader.h"
#include "bluetooth_hal/config/hal_config_loader.h"

namespace {

using bluetooth_hal::config::CsConfigLoaderImpl;
using bluetooth_hal::config::FirmwareConfigLoaderImpl;
using bluetooth_hal::config::HalConfigLoaderImpl;
using bluetooth_hal::config::SetupCommandType;
using bluetooth_hal::transport::TransportType;

void Check(bool condition) {
  if (!condition) std::abort();
}

template <typename Loader>
void LoadTwice(std::string_view text) {
  Loader loader;
  const std::string before = loader.DumpConfigToString();
  if (!loader.LoadConfigFromString(text)) {
    Check(loader.DumpConfigToString() == before);
    return;
  }
  const std::string once = loader.DumpConfigToString();
  Check(loader.LoadConfigFromString(text));
  Check(loader.DumpConfigToString() == once);
}

void LoadFirmwareConfig(std::string_view text) {
  FirmwareConfigLoaderImpl loader([] { return TransportType::kUnknown; });
  if (!loader.LoadConfigFromString(text)) return;
  for (int type : {1, 2, 3, 100, 101, 102}) {
    if (!loader.SelectFirmwareConfiguration(static_cast<TransportType>(type))) continue;
    loader.GetLoadMiniDrvDelayMs();
    loader.GetLaunchRamDelayMs();
    loader.GetFirmwareFileCount();
    loader.GetFirmwareFolderName();
    for (int command = 0; command <= 7; ++command) {
      const auto packet = loader.GetSetupCommandPacket(static_cast<SetupCommandType>(command));
      // A set-up command is a whole H4 command: type, opcode, length, parameters.
      if (packet.has_value()) Check(packet->get().GetPacket().size() > 0);
    }
  }
  loader.DumpConfigToString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size - 1);
  switch (data[size - 1] % 3) {
    case 0:
      LoadTwice<HalConfigLoaderImpl>(text);
      break;
    case 1:
      LoadTwice<FirmwareConfigLoaderImpl>(text);
      LoadFirmwareConfig(text);
      break;
    case 2:
      LoadTwice<CsConfigLoaderImpl>(text);
      break;
  }
  return 0;
}
