// Wraps an opcode and its parameters in one HCI command packet, sends it and blocks the caller
// until the outcome is known. One request holds mutex_ through its whole wait, so others queue
// behind it. OnCommandCallback reports the outcome without taking mutex_, which the waiting
// request still holds.
#define LOG_TAG "bluetooth_hal.extensions.ext"

#include "bluetooth_hal/extensions/ext/bluetooth_ext_handler.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>

namespace bluetooth_hal::extensions::ext {

// The opcode goes low byte first, so 0xFD62 becomes 62 FD after the 0x01 packet type. The length
// is cast to one byte, so the size must be checked beforehand: 256 parameters would announce 0.
hci::HalPacket BluetoothExtHandler::BuildCommand(uint16_t opcode,
                                                 const std::vector<uint8_t>& parameters) {
  std::vector<uint8_t> bytes{0x01, static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
                             static_cast<uint8_t>(parameters.size())};
  bytes.insert(bytes.end(), parameters.begin(), parameters.end());
  return hci::HalPacket(std::move(bytes));
}

bool BluetoothExtHandler::SetBluetoothCmdPacket(char16_t opcode,
                                                const std::vector<uint8_t>& parameters,
                                                bool* result) {
  std::lock_guard<std::mutex> lock(mutex_);
  *result = false;
  const auto code = static_cast<uint16_t>(opcode);
  if (parameters.size() > kMaxParameterBytes) {
    LOG(ERROR) << __func__ << ": "
               << android::base::StringPrintf("0x%04x", code) << " has " << parameters.size()
               << " parameter bytes, more than one command holds.";
    return false;
  }
  LOG(INFO) << __func__ << ": Inject hci_cmd: "
            << android::base::StringPrintf("0x%04x LEN 0x%02x", code,
                                           static_cast<unsigned>(parameters.size()));
  // A failed send, a time-out and a rejection all leave *result false, yet the method still
  // returns true.
  switch (SendCommandAndWait(BuildCommand(code, parameters), timeout_)) {
    case Outcome::kSendFailed:
      LOG(ERROR) << __func__ << ": Failed to send command.";
      break;
    case Outcome::kTimedOut:
      LOG(WARNING) << __func__ << ": Wait for VSE 0x" << std::hex << code << std::dec
                   << " timed out after " << timeout_.count() << "ms";
      break;
    // Adds no log line because OnCommandCallback has already logged the rejection.
    case Outcome::kFailed:
      break;
    case Outcome::kSucceeded:
      *result = true;
      break;
  }
  return true;
}

void BluetoothExtHandler::OnCommandCallback(const hci::HalPacket& packet) {
  const bool success = IsCommandSuccess(packet);
  if (success) {
    LOG(INFO) << __func__ << ": Recv VSE [Success]";
  } else {
    LOG(WARNING) << __func__ << ": Recv VSE [Failed]";
  }
  Complete(success);
}

}  // namespace bluetooth_hal::extensions::ext
