#pragma once

#include <android-base/thread_annotations.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bthal/legacy/aidl/extension_services.h"

namespace android::hardware::bluetooth::ranging::aidl::implementation {

using hci::HciFlowControl;

// One calibration command: opcode (little endian), parameter length,
// parameters; no H4 type byte.
struct HciCommand {
  uint16_t declared_length = 0;
  std::vector<uint8_t> packet;
};

// The compiled-in calibration record a command is built from.
struct CalibrationRecord {
  uint16_t opcode;
  uint16_t declared_length;
  uint8_t sub_header[2];
  std::vector<uint8_t> data;
};
HciCommand MakeHciCommand(const CalibrationRecord& record);

// The compiled-in calibration tables, by table (product) name.
std::map<std::string, std::vector<HciCommand>> BuildCalibrationTables();

// Sends the controller the channel-sounding calibration of a table and
// consumes the Command Completes of the commands it sent, counted per
// opcode, so a completion of the same opcode meant for the stack passes on.
// One process-wide object; binder threads send, the receive thread answers.
class Calibration {
 public:
  static constexpr uint16_t kFullOpcode = 0xFD64;
  static constexpr uint16_t kSimpleOpcode = 0xFD4F;

  static Calibration& Get();

  void OnBluetoothEnabled(HciFlowControl* flow_control);
  void OnBluetoothDisabled();
  void init_calibration_table();
  // False when the table is unknown or empty.
  bool send_calibration_commands(const std::string& table_name);
  uint32_t Pending(uint16_t opcode) const;

 private:
  Calibration();
  void send_hci_command(const std::string& table_name, const HciCommand& command);

  vendor::zorbel::bluetooth_ext::PendingCommandWatcher full_watcher_;
  vendor::zorbel::bluetooth_ext::PendingCommandWatcher simple_watcher_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<HciCommand>> calibration_tables_ GUARDED_BY(mutex_);
};

}  // namespace android::hardware::bluetooth::ranging::aidl::implementation
