#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "bluetooth_hal/chip/chip_provisioner.h"
#include "bthal/bluetooth_hal/chip/broadcom/brcm_patch_reader.h"

namespace bluetooth_hal::chip {

// The chip provisioner for Broadcom controllers: learns the chip id from the
// reply to the chip-id command (0xFC79) and, for chips 188 and 196, downloads
// the patch from a fixed .hcd file in the configured firmware folder instead
// of the firmware configuration's files. Everything else is the base's.
// Runs on the provisioner's worker; OnCommandCallback on the reader thread.
class ChipProvisionerBrcm : public ChipProvisioner {
 public:
  static constexpr char kDefaultFirmwareFolder[] = "/vendor/firmware/brcm/";
  static constexpr size_t kMaxBatchSize = BrcmPatchReader::kMaxBatchSize;

  static std::unique_ptr<ChipProvisionerInterface> Create();

  explicit ChipProvisionerBrcm(
      config::FirmwareConfigLoader& loader = config::FirmwareConfigLoader::GetLoader(),
      std::chrono::milliseconds command_timeout = kCommandTimeout);
  ~ChipProvisionerBrcm() override;

  void OnCommandCallback(const hci::HalPacket& event) override;
  bool WriteFwPatchramPacket() override;

  // The last chip id read successfully; 0 before.
  int GetChipId() const { return chip_id_; }

 private:
  bool ResetFirmwareDataLoadingState(const std::string& file_name);

  BrcmPatchReader reader_;                   // worker thread only
  std::atomic<int> chip_id_{0};              // written by the reader thread
};

}  // namespace bluetooth_hal::chip
