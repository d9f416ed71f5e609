#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "bluetooth_hal/extensions/command_waiter.h"

namespace bluetooth_hal::extensions::channel_avoidance {

// Hands the controller the host's AFH channel classification (0x0C3F) and
// waits for its completion. Owned by its binder service; binder threads call
// it one at a time, the completion arrives on the receive path.
class BluetoothChannelAvoidanceHandler : public WaitingRouterClient {
 public:
  static constexpr std::chrono::milliseconds kCommandTimeout{1000};

  explicit BluetoothChannelAvoidanceHandler(std::chrono::milliseconds timeout = kCommandTimeout)
      : timeout_(timeout) {}

  // True when the controller accepted the map within the time-out.
  bool SetBluetoothChannelStatus(const std::array<uint8_t, 10>& channel_map);
  static hci::HalPacket BuildCommand(const std::array<uint8_t, 10>& channel_map);

  void OnCommandCallback(const hci::HalPacket& packet) override;

 private:
  const std::chrono::milliseconds timeout_;
  std::mutex mutex_;  // one request at a time
};

}  // namespace bluetooth_hal::extensions::channel_avoidance
