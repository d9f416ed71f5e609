// Looks up a named list of prebuilt HCI commands and hands each one to the Bluetooth gateway.
// init_calibration_table fills the map first; until then every lookup fails and
// send_calibration_commands returns false. OnBluetoothEnabled gives the gateway to two watchers,
// one per opcode, and sending goes through whichever watcher matches the command's opcode, so that
// watcher can recognise the replies. The mutex covers only the table map, since the watchers keep
// their own atomic state.
#define LOG_TAG "bthal.aidl.ranging.cs.calibration"

#include "bthal/legacy/aidl/cs_calibration.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>

namespace android::hardware::bluetooth::ranging::aidl::implementation {

using android::base::StringPrintf;

HciCommand MakeHciCommand(const CalibrationRecord& record) {
  HciCommand command;
  command.declared_length = record.declared_length;
  command.packet.reserve(5 + record.data.size());
  // The opcode goes low byte first, so 0xFD64 with a declared length of 164 starts 64 FD A4. The
  // declared length counts the two sub_header bytes as well as the data: 2 + 162 = 164. Only its
  // low byte is sent, so it must not exceed 255.
  command.packet = {static_cast<uint8_t>(record.opcode), static_cast<uint8_t>(record.opcode >> 8),
                    static_cast<uint8_t>(record.declared_length), record.sub_header[0],
                    record.sub_header[1]};
  command.packet.insert(command.packet.end(), record.data.begin(), record.data.end());
  return command;
}

Calibration& Calibration::Get() {
  static Calibration* calibration = new Calibration();
  return *calibration;
}

Calibration::Calibration()
    : full_watcher_("bthal.aidl.ranging.cs.calibration", kFullOpcode, /*log=*/false,
                    "OnEventReceive: Calibration"),
      simple_watcher_("bthal.aidl.ranging.cs.calibration", kSimpleOpcode, /*log=*/false,
                      "OnEventReceive: Calibration") {
  LOG(DEBUG) << "Calibration";
}

void Calibration::OnBluetoothEnabled(HciFlowControl* flow_control) {
  full_watcher_.Enable(flow_control);
  simple_watcher_.Enable(flow_control);
}

void Calibration::OnBluetoothDisabled() {
  full_watcher_.Disable();
  simple_watcher_.Disable();
}

void Calibration::init_calibration_table() {
  std::lock_guard<std::mutex> lock(mutex_);
  calibration_tables_ = BuildCalibrationTables();
  LOG(INFO) << StringPrintf("%s: calibration_tables size %zu", "init_calibration_table",
                            calibration_tables_.size());
}

uint32_t Calibration::Pending(uint16_t opcode) const {
  // Any opcode other than kSimpleOpcode reports the count of the full watcher.
  return opcode == kSimpleOpcode ? simple_watcher_.Pending() : full_watcher_.Pending();
}

bool Calibration::send_calibration_commands(const std::string& table_name) {
  const char* function = "send_calibration_commands";
  LOG(INFO) << StringPrintf("%s: Sending commands for table: %s", function, table_name.c_str());
  std::vector<HciCommand> commands;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = calibration_tables_.find(table_name);
    if (it == calibration_tables_.end()) {
      LOG(WARNING) << StringPrintf("%s: Calibration table_name '%s' not found.", function,
                                   table_name.c_str());
      return false;
    }
    // The list is copied so that mutex_ is free while the commands are sent.
    commands = it->second;
  }
  if (commands.empty()) {
    LOG(WARNING) << StringPrintf("%s: Calibration table '%s' is empty. No commands to send.",
                                 function, table_name.c_str());
    return false;
  }
  // A failed send is only logged and the loop goes on, so true means the table had commands, not
  // that each was sent.
  for (const HciCommand& command : commands) send_hci_command(table_name, command);
  LOG(INFO) << StringPrintf("%s: Finished sending %zu commands for table: %s", function,
                            commands.size(), table_name.c_str());
  return true;
}

void Calibration::send_hci_command(const std::string& table_name, const HciCommand& command) {
  const std::vector<uint8_t>& packet = command.packet;
  // The header and both sub-header bytes are read below, so a shorter packet is dropped before
  // indexing.
  if (packet.size() < 5) return;
  const auto opcode = static_cast<uint16_t>(packet[0] | (packet[1] << 8));
  LOG(DEBUG) << StringPrintf(
      "%s: Table '%s'. Opcode: 0x%04X, SubOpcode: %02X%02X, Declared Payload: %d, Actual Packet "
      "Size: %zu",
      "send_calibration_commands", table_name.c_str(), opcode, packet[3], packet[4], packet[2],
      packet.size());
  // Counted only once handed to the gateway: a command never sent is never
  // answered, and its count would swallow a completion meant for the stack.
  auto& watcher = opcode == kSimpleOpcode ? simple_watcher_ : full_watcher_;
  if (!watcher.SendCommand(packet)) {
    LOG(WARNING) << StringPrintf("%s: Unable to send command.", "send_hci_command");
  }
}

}  // namespace android::hardware::bluetooth::ranging::aidl::implementation
