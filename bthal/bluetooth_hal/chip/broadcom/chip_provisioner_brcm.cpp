// Picks up the controller's chip id from command replies and uses it to choose how the firmware
// patch is sent. OnCommandCallback stores the id in an atomic; WriteFwPatchramPacket later reads
// it and either leaves the work to the base class or streams a fixed file through the patch
// reader. The records go out without waiting for replies until Launch RAM, which is sent and
// waited for. The chip id must therefore have been read before the download starts; otherwise the
// base's path is taken.
#define LOG_TAG "bluetooth_hal.chip_provisioner.brcm"

#include "bthal/bluetooth_hal/chip/broadcom/chip_provisioner_brcm.h"

#include <android-base/logging.h>

#include <thread>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "platform/paths/path_resolver.h"

namespace bluetooth_hal::chip {
namespace {

using hci::HalPacket;

constexpr uint16_t kReadChipIdOpcode = 0xFC79;
constexpr int kChip188 = 188;
constexpr int kChip196 = 196;
constexpr int32_t kVendorUartTransport = 101;

}  // namespace

std::unique_ptr<ChipProvisionerInterface> ChipProvisionerBrcm::Create() {
  return hci::MakeRouterClient<ChipProvisionerBrcm>();
}

ChipProvisionerBrcm::ChipProvisionerBrcm(config::FirmwareConfigLoader& loader,
                                         std::chrono::milliseconds command_timeout)
    : ChipProvisioner(loader, command_timeout) {}

ChipProvisionerBrcm::~ChipProvisionerBrcm() = default;

void ChipProvisionerBrcm::OnCommandCallback(const HalPacket& event) {
  if (event.size() >= 2 && event[0] == 0x04) {
    std::optional<uint16_t> opcode;
    uint8_t status = 0xFF;
    // Command Complete has its opcode in bytes 4 and 5 and the status in byte 6; Command Status
    // has the status in byte 3 and the opcode in bytes 5 and 6. Other events leave `opcode` empty,
    // which equals no opcode below.
    if (event[1] == hci::kCommandCompleteEventCode && event.size() >= 7) {
      opcode = static_cast<uint16_t>(event[4] | (event[5] << 8));
      status = event[6];
    } else if (event[1] == hci::kCommandStatusEventCode && event.size() >= 7) {
      opcode = static_cast<uint16_t>(event[5] | (event[6] << 8));
      status = event[3];
    }
    // The id follows the status at byte 7, so a reply of just 7 bytes is successful but carries no
    // id and leaves the old one in place.
    if (opcode == kReadChipIdOpcode && status == 0 && event.size() > 7) {
      chip_id_ = event[7];
      LOG(INFO) << __func__ << ": Chip id " << chip_id_.load();
    }
  }
  // Passed on after the id is stored, so whatever the base does on this reply already finds the
  // new value.
  ChipProvisioner::OnCommandCallback(event);
}

bool ChipProvisionerBrcm::WriteFwPatchramPacket() {
  // One read into a local keeps the check and the file choice on the same id even if the reader
  // thread stores another meanwhile.
  const int chip_id = chip_id_;
  if (chip_id != kChip188 && chip_id != kChip196) return ChipProvisioner::WriteFwPatchramPacket();

  LOG(INFO) << __func__ << ": Start vendor specific handling to write firmware data.";
  if (!ResetFirmwareDataLoadingState(chip_id == kChip188 ? "BCM_188_U.hcd" : "BCM.hcd")) {
    LOG(ERROR) << __func__ << ": Failed to load firmware data.";
    return false;
  }

  const auto& priority = config::HalConfigLoader::GetLoader().GetTransportTypePriority();
  // The first transport in the configured list decides; an empty list also means packet by packet.
  const bool by_packet =
      priority.empty() || static_cast<int32_t>(priority.front()) == kVendorUartTransport;
  if (by_packet) {
    LOG(INFO) << __func__ << ": Using by packet firmware data loading.";
  } else {
    LOG(INFO) << __func__ << ": Using by acuumulation firmware data loading.";
  }

  while (true) {
    if (IsCancelled()) {
      reader_.Close();
      return false;
    }
    std::optional<HalPacket> packet = by_packet ? reader_.NextPacket() : reader_.NextBatch();
    if (!packet.has_value()) {
      LOG(ERROR) << __func__ << ": Unabled to read firmware data.";
      return false;
    }
    // For a batch this is the opcode of its first command. NextBatch hands out Launch RAM alone,
    // so the test finds it in both modes.
    if (packet->size() >= 3 && packet->GetCommandOpcode() == BrcmPatchReader::kLaunchRamOpcode) {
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
  // The configured firmware folder (a device path), never the working
  // directory.
  std::string folder = loader().GetFirmwareFolderName().value_or(kDefaultFirmwareFolder);
  // The fallback above covers a missing setting; this covers one that is present but empty, on
  // which back() would be undefined.
  if (folder.empty()) folder = kDefaultFirmwareFolder;
  if (folder.back() != '/') folder += '/';
  const std::string path = folder + file_name;
  if (!reader_.Open(platform::ResolvePath(path))) {
    LOG(ERROR) << "ResetFirmwareDataLoadingState" << ": Cannot open firmware file: " << path
               << ".";
    return false;
  }
  return true;
}

}  // namespace bluetooth_hal::chip
