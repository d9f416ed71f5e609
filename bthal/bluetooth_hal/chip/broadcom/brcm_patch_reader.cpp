// Splits a patch file into H4 command packets, either one record per call (NextPacket) or many
// records packed into one buffer (NextBatch). Open has to succeed first; after that the progress
// is the descriptor's file position plus, for NextBatch, a record header it has read but not yet
// used. Read a file with one of the two calls throughout, since NextPacket does not look at that
// saved header. A failed read or the Launch RAM record closes the file.
#define LOG_TAG "bluetooth_hal.chip_provisioner.brcm"

#include "bthal/bluetooth_hal/chip/broadcom/brcm_patch_reader.h"

#include <android-base/logging.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "bluetooth_hal/util/system_call_wrapper.h"

namespace bluetooth_hal::chip {
namespace {

using hci::HalPacket;

util::SystemCallWrapper& Sys() { return util::SystemCallWrapper::GetWrapper(); }

// Reads exactly `size` bytes (retrying interrupted reads); false on an error,
// the end of the file or a short read.
bool ReadExactly(int fd, uint8_t* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t count = TEMP_FAILURE_RETRY(Sys().Read(fd, buffer + done, size - done));
    if (count <= 0) return false;
    done += static_cast<size_t>(count);
  }
  return true;
}

uint16_t OpcodeOf(const std::array<uint8_t, 3>& header) {
  // Low byte first: header bytes 4E FC give 0xFC4E, the Launch RAM opcode.
  return static_cast<uint16_t>(header[0] | (header[1] << 8));
}

}  // namespace

bool BrcmPatchReader::Open(const std::string& host_path) {
  Close();
  // A header left over from an earlier file would otherwise be joined to this file's first bytes.
  pending_header_.reset();
  fd_ = host_path.empty() ? -1 : Sys().Open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

void BrcmPatchReader::Close() {
  if (fd_ >= 0) Sys().Close(fd_);
  fd_ = -1;
}

bool BrcmPatchReader::ReadRecordHeader(RecordHeader* header) {
  return fd_ >= 0 && ReadExactly(fd_, header->data(), header->size());
}

bool BrcmPatchReader::AppendRecord(const RecordHeader& header, HalPacket* out) {
  out->push_back(static_cast<uint8_t>(hci::HciPacketType::kCommand));
  out->Append(header);
  std::vector<uint8_t> parameters(header[2]);
  // A record without parameters needs no read. On failure `out` already holds the type byte and
  // header, so the callers drop the whole packet.
  if (!parameters.empty() && !ReadExactly(fd_, parameters.data(), parameters.size())) {
    return false;
  }
  out->Append(parameters);
  return true;
}

std::optional<HalPacket> BrcmPatchReader::NextPacket() {
  if (fd_ < 0) return std::nullopt;
  RecordHeader header;
  HalPacket packet;
  if (!ReadRecordHeader(&header) || !AppendRecord(header, &packet)) {
    Close();
    return std::nullopt;
  }
  if (OpcodeOf(header) == kLaunchRamOpcode) {
    LOG(INFO) << "GetNextFirmwareDataByPacket" << " Firmware data download is completed.";
    Close();
  }
  return packet;
}

std::optional<HalPacket> BrcmPatchReader::NextBatch() {
  HalPacket batch;
  batch.reserve(kMaxBatchSize);
  while (true) {
    RecordHeader header;
    if (pending_header_.has_value()) {
      header = *pending_header_;
      pending_header_.reset();
    } else if (!ReadRecordHeader(&header)) {
      Close();
      return std::nullopt;
    }
    const bool launch_ram = OpcodeOf(header) == kLaunchRamOpcode;
    // A record takes 1 type byte, 3 header bytes and at most 255 parameters, 259 in all, so the
    // first one fits and the batch returned here is never empty.
    if (batch.size() + 1 + header.size() + header[2] > kMaxBatchSize ||
        (launch_ram && !batch.empty())) {
      // The file now stands at this record's parameters, so the next call must start from the
      // saved header instead of reading one.
      pending_header_ = header;
      return batch;
    }
    if (!AppendRecord(header, &batch)) {
      Close();
      return std::nullopt;
    }
    if (launch_ram) {
      LOG(INFO) << "GetNextFirmwareDataByAccumulation" << " Firmware data download is completed.";
      Close();
      return batch;
    }
  }
}

}  // namespace bluetooth_hal::chip
