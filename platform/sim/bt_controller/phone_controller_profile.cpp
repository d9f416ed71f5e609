/*
 * Builds the 64-octet supported-commands mask from the table of bit positions and looks commands
 * up in such a mask through the same table.
 */
#include "platform/sim/bt_controller/phone_controller_profile.h"

namespace platform::sim::profile {

Bytes SupportedCommands() {
  Bytes mask(64, 0x00);
  for (const auto& [command, position] : kSupportedCommandBits) {
    mask[static_cast<size_t>(position.first)] |= static_cast<uint8_t>(1 << position.second);
  }
  return mask;
}

bool IsCommandSupported(const Bytes& mask, uint16_t command) {
  for (const auto& [listed, position] : kSupportedCommandBits) {
    if (listed != command) continue;
    const auto octet = static_cast<size_t>(position.first);
    // A mask too short to hold the octet counts as not supported.
    return octet < mask.size() && ((mask[octet] >> position.second) & 1);
  }
  return false;
}

}  // namespace platform::sim::profile
