/*
 * Names the bring-up states and decides which may follow which. Bring-up moves one step at a time
 * from Shutdown to Running, every listed state may fall back to Shutdown, and Running may return
 * to BtChipReady. The lookups only read constant data, so they keep nothing between calls.
 */
#include "bluetooth_hal/hal_packet/hal_state.h"

#include <array>
#include <map>
#include <set>

namespace bluetooth_hal {
namespace {

// Indexed by the enum's numeric value, so the order must follow HalState.
constexpr std::array<std::string_view, 8> kStateNames = {
    "Shutdown",      "Init",          "PreFirmwareDownload", "FirmwareDownloading",
    "FirmwareDownloadCompleted", "FirmwareReady", "BtChipReady", "Running"};

using TransitionTable = std::map<HalState, std::set<HalState>>;

const TransitionTable& Transitions() {
  // Allocated once and never freed, so the table stays usable while static objects are destroyed
  // at exit.
  static const TransitionTable* const kTable = new TransitionTable{
      {HalState::kShutdown, {HalState::kShutdown, HalState::kInit}},
      {HalState::kInit, {HalState::kShutdown, HalState::kPreFirmwareDownload}},
      {HalState::kPreFirmwareDownload, {HalState::kShutdown, HalState::kFirmwareDownloading}},
      {HalState::kFirmwareDownloading,
       {HalState::kShutdown, HalState::kFirmwareDownloadCompleted}},
      {HalState::kFirmwareDownloadCompleted, {HalState::kShutdown, HalState::kFirmwareReady}},
      {HalState::kFirmwareReady, {HalState::kShutdown, HalState::kBtChipReady}},
      {HalState::kBtChipReady, {HalState::kShutdown, HalState::kBtChipReady, HalState::kRunning}},
      {HalState::kRunning, {HalState::kShutdown, HalState::kBtChipReady}},
  };
  return *kTable;
}

}  // namespace

std::string_view HalStateToString(HalState state) {
  const auto index = static_cast<size_t>(state);
  return index < kStateNames.size() ? kStateNames[index] : "Unknown";
}

bool IsHalStateChangeAllowed(HalState from, HalState to) {
  // A state without a row, such as 9, may change to nothing, not even Shutdown.
  const auto it = Transitions().find(from);
  return it != Transitions().end() && it->second.contains(to);
}

std::string HalStateChangeText(HalState from, HalState to) {
  std::string text(HalStateToString(from));
  text += " (" + std::to_string(static_cast<int>(from)) + ") -> ";
  text += HalStateToString(to);
  text += " (" + std::to_string(static_cast<int>(to)) + ")";
  return text;
}

}  // namespace bluetooth_hal
