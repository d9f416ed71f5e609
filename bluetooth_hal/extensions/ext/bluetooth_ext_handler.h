#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "bluetooth_hal/extensions/command_waiter.h"

namespace bluetooth_hal::extensions::ext {

// Injects any HCI command for the vendor extension service and waits for its
// completion. Binder threads call it one at a time; the completion arrives
// on the receive path.
class BluetoothExtHandler : public WaitingRouterClient {
 public:
  static constexpr std::chrono::milliseconds kCommandTimeout{1000};
  // The one-byte parameter length of an HCI command.
  static constexpr size_t kMaxParameterBytes = 255;

  explicit BluetoothExtHandler(std::chrono::milliseconds timeout = kCommandTimeout)
      : timeout_(timeout) {}

  // Sends `opcode` with `parameters`; *result tells whether the controller
  // accepted it within the time-out. False (nothing sent) only when the
  // parameters do not fit one command.
  bool SetBluetoothCmdPacket(char16_t opcode, const std::vector<uint8_t>& parameters,
                             bool* result);
  static hci::HalPacket BuildCommand(uint16_t opcode, const std::vector<uint8_t>& parameters);

  void OnCommandCallback(const hci::HalPacket& packet) override;

 private:
  const std::chrono::milliseconds timeout_;
  std::mutex mutex_;  // one request at a time
};

}  // namespace bluetooth_hal::extensions::ext
