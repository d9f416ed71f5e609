#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host::bluetooth {

using Bytes = std::vector<uint8_t>;

// Sends one HCI command (opcode and parameters) and returns its Command
// Complete's return parameters (status first), or nothing when none came.
using CommandSender = std::function<std::optional<Bytes>(uint16_t opcode, const Bytes& parameters)>;

// What the stack learnt about the controller.
struct ControllerInfo {
  std::string version;         // "Bluetooth 5.3 (HCI 0x0c revision 0x1234), ..."
  std::string buffers;         // ACL, SCO, LE ACL and ISO buffers
  std::string lmp_features;    // page 0 as hex and the features named
  std::string le_features;     // hex and the features named
  std::string le_capabilities; // advertising sets, resolving list, data length
  std::string address;         // the last two bytes only
};

// The commands a Bluetooth stack sends once the HAL reports Running, in the
// order a stack sends them: Reset, local version, commands and features,
// address, buffer sizes, event masks, then the LE controller's features and
// capacities. Command layouts follow the Bluetooth Core specification. Logs
// each step through `print`; nothing when every command succeeded.
std::optional<ControllerInfo> RunStackBringUp(const CommandSender& send,
                                              const std::function<void(const std::string&)>& print);

}  // namespace host::bluetooth
