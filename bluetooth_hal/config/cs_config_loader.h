#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bluetooth_hal/hal_packet/hal_packet.h"

namespace bluetooth_hal::config {

inline constexpr char kCsConfigPathProperty[] = "persist.vendor.bluetooth.cs_config_path";
inline constexpr char kDefaultCsConfigPath[] =
    "/vendor/etc/bluetooth/bluetooth_channel_sounding_calibration.json";

// The channel-sounding calibration commands, as ready HCI packets.
// Process-wide (GetLoader(), loaded on creation); loads are expected at
// start-up, the list is then read-only.
class CsConfigLoader {
 public:
  static CsConfigLoader& GetLoader();

  virtual ~CsConfigLoader() = default;

  // The file named by the property (or the default), then the default with
  // the product name appended.
  virtual bool LoadConfig() = 0;
  virtual bool LoadConfigFromFile(std::string_view path) = 0;
  // False (the list unchanged) when the content does not parse.
  virtual bool LoadConfigFromString(std::string_view content) = 0;
  virtual const std::vector<hci::HalPacket>& GetCsCalibrationCommands() = 0;
  virtual std::string DumpConfigToString() = 0;
};

class CsConfigLoaderImpl : public CsConfigLoader {
 public:
  bool LoadConfig() override;
  bool LoadConfigFromFile(std::string_view path) override;
  bool LoadConfigFromString(std::string_view content) override;
  const std::vector<hci::HalPacket>& GetCsCalibrationCommands() override { return commands_; }
  std::string DumpConfigToString() override;

 private:
  std::vector<hci::HalPacket> commands_;
};

}  // namespace bluetooth_hal::config
