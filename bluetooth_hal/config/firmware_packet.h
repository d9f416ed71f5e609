#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "bluetooth_hal/hal_packet/hal_packet.h"

namespace bluetooth_hal::config {

// The set-up commands a firmware configuration may carry.
enum class SetupCommandType : int32_t {
  kReset = 0,
  kReadChipId = 1,
  kUpdateChipBaudRate = 2,
  kSetFastDownload = 3,
  kDownloadMinidrv = 4,
  kReadFwVersion = 5,
  kSetupLowPowerMode = 6,
  kWriteBdAddress = 7,
};

// "Reset", "ReadChipId", ...; "" for kWriteBdAddress and unknown values.
std::string_view SetupCommandTypeToString(SetupCommandType type);

// One packet handed out by the firmware configuration loader.
class FirmwarePacket {
 public:
  enum class Kind : int32_t { kSetupCommand = 0, kFirmwareData = 1 };

  FirmwarePacket(Kind kind, hci::HalPacket packet) : kind_(kind), packet_(std::move(packet)) {}
  virtual ~FirmwarePacket() = default;

  Kind GetKind() const { return kind_; }
  const hci::HalPacket& GetPacket() const { return packet_; }

 private:
  Kind kind_;
  hci::HalPacket packet_;
};

class SetupCommandPacket : public FirmwarePacket {
 public:
  SetupCommandPacket(SetupCommandType type, hci::HalPacket packet)
      : FirmwarePacket(Kind::kSetupCommand, std::move(packet)), type_(type) {}
  SetupCommandType GetCommandType() const { return type_; }

 private:
  SetupCommandType type_;
};

// Firmware data; the end marker is set on the launch-RAM record (record
// reading) or the last chunk of a file (chunk reading).
class DataPacket : public FirmwarePacket {
 public:
  enum class EndMarker : int32_t { kMore = 0, kLast = 1 };

  DataPacket(EndMarker end_marker, hci::HalPacket packet)
      : FirmwarePacket(Kind::kFirmwareData, std::move(packet)), end_marker_(end_marker) {}
  EndMarker GetEndMarker() const { return end_marker_; }
  bool IsLast() const { return end_marker_ == EndMarker::kLast; }

 private:
  EndMarker end_marker_;
};

}  // namespace bluetooth_hal::config
