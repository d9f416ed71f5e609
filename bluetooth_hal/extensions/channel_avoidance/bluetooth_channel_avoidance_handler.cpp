// Sends the host's channel map to the controller and blocks the caller until the completion, a
// failure or the time-out. SetBluetoothChannelStatus sends and waits on the calling thread, while
// OnCommandCallback supplies the result from the receive path through the base class.
#define LOG_TAG "bluetooth_hal.extensions.channel_avoidance"

#include "bluetooth_hal/extensions/channel_avoidance/bluetooth_channel_avoidance_handler.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>

#include <string>

namespace bluetooth_hal::extensions::channel_avoidance {
namespace {

std::string MapText(const std::array<uint8_t, 10>& map) {
  std::string text;
  for (uint8_t byte : map) {
    if (!text.empty()) text += ' ';
    text += android::base::StringPrintf("0x%02x", byte);
  }
  return text;
}

}  // namespace

hci::HalPacket BluetoothChannelAvoidanceHandler::BuildCommand(
    const std::array<uint8_t, 10>& channel_map) {
  // Opcode 0x0C3F goes low byte first, followed by the parameter length 10, which must equal the
  // map size. The finished packet has 14 bytes.
  std::vector<uint8_t> bytes{0x01, 0x3F, 0x0C, 0x0A};
  bytes.insert(bytes.end(), channel_map.begin(), channel_map.end());
  return hci::HalPacket(std::move(bytes));
}

bool BluetoothChannelAvoidanceHandler::SetBluetoothChannelStatus(
    const std::array<uint8_t, 10>& channel_map) {
  // Held during the whole wait, so a second caller queues here for up to one time-out.
  // OnCommandCallback must not take this mutex, or the awaited completion could not be delivered.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!IsBluetoothEnabled()) {
    LOG(WARNING) << __func__ << ": BT off, unable to set channel map <" << MapText(channel_map)
                 << ">.";
    return false;
  }
  LOG(INFO) << __func__ << ": Setting Channel Map <" << MapText(channel_map) << ">.";
  switch (SendCommandAndWait(BuildCommand(channel_map), timeout_)) {
    case Outcome::kSendFailed:
      LOG(ERROR) << __func__ << ": Failed to send HCI command.";
      return false;
    case Outcome::kTimedOut:
      LOG(ERROR) << __func__ << ": Command timed out.";
      return false;
    case Outcome::kFailed:
      return false;
    case Outcome::kSucceeded:
      return true;
  }
  return false;
}

void BluetoothChannelAvoidanceHandler::OnCommandCallback(const hci::HalPacket& packet) {
  const bool success = IsCommandSuccess(packet);
  LOG(success ? INFO : WARNING) << __func__ << ": Set Channel Avoidance VSE "
                                << (success ? "succeeded" : "failed") << ". Status: 0x" << std::hex
                                << static_cast<int>(packet.GetCommandCompleteEventResult());
  // Wakes the waiting request; a completion that comes after its time-out is only logged.
  Complete(success);
}

}  // namespace bluetooth_hal::extensions::channel_avoidance
