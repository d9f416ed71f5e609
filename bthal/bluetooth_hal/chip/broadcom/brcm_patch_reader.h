#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "bluetooth_hal/hal_packet/hal_packet.h"

namespace bluetooth_hal::chip {

// Reads a Broadcom .hcd patch file: records of an opcode (2 bytes, little
// endian), a parameter length and the parameters, each handed out as an H4
// command. The Launch RAM record is the last one read; a file that ends or
// breaks off before it ends the data with nothing. Used by one thread.
class BrcmPatchReader {
 public:
  static constexpr uint16_t kLaunchRamOpcode = 0xFC4E;
  static constexpr size_t kMaxBatchSize = 32768;

  BrcmPatchReader() = default;
  ~BrcmPatchReader() { Close(); }
  BrcmPatchReader(const BrcmPatchReader&) = delete;
  BrcmPatchReader& operator=(const BrcmPatchReader&) = delete;

  // Opens a host path (already resolved); false when it cannot be opened.
  bool Open(const std::string& host_path);
  void Close();

  // One record; nothing once the file is closed, ended or broken off.
  std::optional<hci::HalPacket> NextPacket();
  // Whole records up to kMaxBatchSize bytes; Launch RAM always on its own.
  std::optional<hci::HalPacket> NextBatch();

 private:
  using RecordHeader = std::array<uint8_t, 3>;

  bool ReadRecordHeader(RecordHeader* header);
  // The record as an H4 command (0x01, header, parameters) appended to `out`.
  bool AppendRecord(const RecordHeader& header, hci::HalPacket* out);

  int fd_ = -1;
  std::optional<RecordHeader> pending_header_;
};

}  // namespace bluetooth_hal::chip
