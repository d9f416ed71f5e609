#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bluetooth_hal {

// Controller bring-up state owned by the HCI router.
enum class HalState : uint8_t {
  kShutdown = 0,
  kInit = 1,
  kPreFirmwareDownload = 2,
  kFirmwareDownloading = 3,
  kFirmwareDownloadCompleted = 4,
  kFirmwareReady = 5,
  kBtChipReady = 6,
  kRunning = 7,
};

// The state's name; "Unknown" for values above 7.
std::string_view HalStateToString(HalState state);

// Whether the fixed transition table allows `from` -> `to`.
bool IsHalStateChangeAllowed(HalState from, HalState to);

// "Shutdown (0) -> Init (1)".
std::string HalStateChangeText(HalState from, HalState to);

}  // namespace bluetooth_hal
