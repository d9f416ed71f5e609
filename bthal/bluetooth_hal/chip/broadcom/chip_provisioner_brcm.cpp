#define LOG_TAG "bluetooth_hal.chip_provisioner.brcm"

#include "bthal/bluetooth_hal/chip/broadcom/chip_provisioner_brcm.h"

#include <android-base/logging.h>
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "platform/paths/path_resolver.h"

namespace bluetooth_hal::chip {
namespace {

using hci::HalPacket;

constexpr uint16_t kReadChipIdOpcode = 0xFC79;
constexpr uint16_t kLaunchRamOpcode = 0xFC4E;
constexpr int kChip188 = 188;
constexpr int kChip196 = 196;
constexpr int32_t kVendorUartTransport = 101;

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
  return static_cast<uint16_t>(header[0] | (header[1] << 8));
}

}  // namespace

std::unique_ptr<ChipProvisionerInterface> ChipProvisionerBrcm::Create() {
  return hci::MakeRouterClient<ChipProvisionerBrcm>();
}

ChipProvisionerBrcm::ChipProvisionerBrcm(config::FirmwareConfigLoader& loader,
                                         std::chrono::milliseconds command_timeout)
    : ChipProvisioner(loader, command_timeout) {}

ChipProvisionerBrcm::~ChipProvisionerBrcm() { EndFile(); }

void ChipProvisionerBrcm::OnCommandCallback(const HalPacket& event) {
  if (event.size() >= 2 && event[0] == 0x04) {
    std::optional<uint16_t> opcode;
    uint8_t status = 0xFF;
    if (event[1] == hci::kCommandCompleteEventCode && event.size() >= 7) {
      opcode = static_cast<uint16_t>(event[4] | (event[5] << 8));
      status = event[6];
    } else if (event[1] == hci::kCommandStatusEventCode && event.size() >= 7) {
      opcode = static_cast<uint16_t>(event[5] | (event[6] << 8));
      status = event[3];
    }
    if (opcode == kReadChipIdOpcode && status == 0 && event.size() > 7) {
      chip_id_ = event[7];
      LOG(INFO) << __func__ << ": Chip id " << chip_id_.load();
    }
  }
  ChipProvisioner::OnCommandCallback(event);
}

bool ChipProvisionerBrcm::WriteFwPatchramPacket() {
  const int chip_id = chip_id_;
  if (chip_id != kChip188 && chip_id != kChip196) return ChipProvisioner::WriteFwPatchramPacket();

  LOG(INFO) << __func__ << ": Start vendor specific handling to write firmware data.";
  if (!ResetFirmwareDataLoadingState(chip_id == kChip188 ? "BCM_188_U.hcd" : "BCM.hcd")) {
    LOG(ERROR) << __func__ << ": Failed to load firmware data.";
    return false;
  }

  const auto& priority = config::HalConfigLoader::GetLoader().GetTransportTypePriority();
  const bool by_packet =
      priority.empty() || static_cast<int32_t>(priority.front()) == kVendorUartTransport;
  if (by_packet) {
    LOG(INFO) << __func__ << ": Using by packet firmware data loading.";
  } else {
    LOG(INFO) << __func__ << ": Using by acuumulation firmware data loading.";
  }

  while (true) {
    if (IsCancelled()) {
      EndFile();
      return false;
    }
    std::optional<HalPacket> packet =
        by_packet ? GetNextFirmwareDataByPacket() : GetNextFirmwareDataByAccumulation();
    if (!packet.has_value()) {
      LOG(ERROR) << __func__ << ": Unabled to read firmware data.";
      return false;
    }
    if (packet->size() >= 3 && packet->GetCommandOpcode() == kLaunchRamOpcode) {
      if (!SendCommandAndWait(*packet)) {
        LOG(ERROR) << __func__ << ": Unabled to write last packet of firmware data.";
        return false;
      }
      const uint32_t delay_ms = loader().GetLaunchRamDelayMs();
      return delay_ms == 0 || WaitUnlessCancelled(std::chrono::milliseconds(delay_ms));
    }
    if (!SendCommandNoAck(*packet)) {
      LOG(ERROR) << __func__ << ": Unabled to write firmware data.";
      return false;
    }
  }
}

bool ChipProvisionerBrcm::ResetFirmwareDataLoadingState(const std::string& file_name) {
  EndFile();
  pending_header_.reset();
  // The configured firmware folder (a device path), never the working
  // directory.
  std::string folder = loader().GetFirmwareFolderName().value_or(kDefaultFirmwareFolder);
  if (folder.empty()) folder = kDefaultFirmwareFolder;
  if (folder.back() != '/') folder += '/';
  const std::string path = folder + file_name;
  const std::string host_path = platform::ResolvePath(path);
  firmware_fd_ = host_path.empty() ? -1 : Sys().Open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (firmware_fd_ < 0) {
    LOG(ERROR) << "ResetFirmwareDataLoadingState" << ": Cannot open firmware file: " << path
               << ".";
    return false;
  }
  return true;
}

void ChipProvisionerBrcm::EndFile() {
  if (firmware_fd_ >= 0) Sys().Close(firmware_fd_);
  firmware_fd_ = -1;
}

bool ChipProvisionerBrcm::ReadRecordHeader(RecordHeader* header) {
  return firmware_fd_ >= 0 && ReadExactly(firmware_fd_, header->data(), header->size());
}

bool ChipProvisionerBrcm::AppendRecord(const RecordHeader& header, HalPacket* out) {
  out->push_back(static_cast<uint8_t>(hci::HciPacketType::kCommand));
  out->Append(header);
  std::vector<uint8_t> parameters(header[2]);
  if (!parameters.empty() && !ReadExactly(firmware_fd_, parameters.data(), parameters.size())) {
    return false;
  }
  out->Append(parameters);
  return true;
}

std::optional<HalPacket> ChipProvisionerBrcm::GetNextFirmwareDataByPacket() {
  if (firmware_fd_ < 0) return std::nullopt;
  RecordHeader header;
  HalPacket packet;
  if (!ReadRecordHeader(&header) || !AppendRecord(header, &packet)) {
    EndFile();
    return std::nullopt;
  }
  if (OpcodeOf(header) == kLaunchRamOpcode) {
    LOG(INFO) << "GetNextFirmwareDataByPacket" << " Firmware data download is completed.";
    EndFile();
  }
  return packet;
}

std::optional<HalPacket> ChipProvisionerBrcm::GetNextFirmwareDataByAccumulation() {
  HalPacket batch;
  batch.reserve(kMaxBatchSize);
  while (true) {
    RecordHeader header;
    if (pending_header_.has_value()) {
      header = *pending_header_;
      pending_header_.reset();
    } else if (!ReadRecordHeader(&header)) {
      EndFile();
      return std::nullopt;
    }
    const bool launch_ram = OpcodeOf(header) == kLaunchRamOpcode;
    if (batch.size() + 1 + header.size() + header[2] > kMaxBatchSize ||
        (launch_ram && !batch.empty())) {
      pending_header_ = header;
      return batch;
    }
    if (!AppendRecord(header, &batch)) {
      EndFile();
      return std::nullopt;
    }
    if (launch_ram) {
      LOG(INFO) << "GetNextFirmwareDataByAccumulation" << " Firmware data download is completed.";
      EndFile();
      return batch;
    }
  }
}

}  // namespace bluetooth_hal::chip
