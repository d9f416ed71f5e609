// Brings the controller up with a state machine: DownloadFirmware loops, and RunStep performs the
// action of one state and returns the next. Most steps send a configured command and sleep on a
// condition variable until OnCommandCallback, on another thread, records the result for the
// awaited opcode. Cancelling uses the same mutex and condition variable, so it ends command waits
// and delays alike. HAL states go out through the callback stored by Initialize, and the router's
// HAL state is read back to choose a branch. ResetFirmware is a separate, shorter path for turning
// Bluetooth on or off with the firmware already loaded.
#define LOG_TAG "bluetooth_hal.chip_provisioner"

#include "bluetooth_hal/chip/chip_provisioner.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "platform/paths/path_resolver.h"

namespace bluetooth_hal::chip {
namespace {

using config::SetupCommandType;
using hci::HalPacket;

constexpr char kBdAddrDeviceTreePath[] = "/proc/device-tree/chosen/config/bt_addr";
constexpr char kBdAddrPersistPath[] = "/mnt/vendor/persist/bluetooth/bdaddr.txt";
constexpr char kBdAddrProperty[] = "ro.vendor.bluetooth.evb_bdaddr";
constexpr uint8_t kEventIndicator = 0x04;

// An unreadable file gives nullopt, while an empty file, or one that begins with a newline, gives
// an empty string. ProvisionBluetoothAddress treats the two differently. Without a newline `find`
// returns npos and the whole content is kept.
std::optional<std::string> FirstLineOf(const char* path) {
  std::string content;
  if (!platform::ReadPathToString(path, &content)) return std::nullopt;
  return content.substr(0, content.find('\n'));
}

}  // namespace

std::string_view ProvisioningStateToString(ProvisioningState state) {
  switch (state) {
    case ProvisioningState::kIdle:
      return "Idle";
    case ProvisioningState::kInitialReset:
      return "InitialReset";
    case ProvisioningState::kReadChipId:
      return "ReadChipId";
    case ProvisioningState::kSetRuntimeBaudRate:
      return "SetRuntimeBaudRate";
    case ProvisioningState::kCheckFirmwareStatus:
      return "CheckFirmwareStatus";
    case ProvisioningState::kSetFastDownload:
      return "SetFastDownload";
    case ProvisioningState::kDownloadMinidrv:
      return "DownloadMinidrv";
    case ProvisioningState::kWriteFirmware:
      return "WriteFirmware";
    case ProvisioningState::kFinalReset:
      return "FinalReset";
    case ProvisioningState::kReadFwVersion:
      return "ReadFwVersion";
    case ProvisioningState::kWriteBdAddress:
      return "WriteBdAddress";
    case ProvisioningState::kSetupLowPowerMode:
      return "SetupLowPowerMode";
    case ProvisioningState::kDone:
      return "Done";
    case ProvisioningState::kError:
      return "Error";
  }
  return "Unknown";
}

ChipProvisioner::ChipProvisioner(config::FirmwareConfigLoader& loader,
                                 std::chrono::milliseconds command_timeout)
    : loader_(loader), command_timeout_(command_timeout) {}

void ChipProvisioner::Initialize(const std::function<void(HalState)>& on_hal_state_update) {
  on_hal_state_update_ = on_hal_state_update;
}

void ChipProvisioner::SetCancelled(bool cancelled) {
  // Changing the flag under the mutex means a waiter that has just tested its predicate cannot
  // miss the notification.
  std::lock_guard<std::mutex> lock(completion_mutex_);
  cancelled_ = cancelled;
  completion_cv_.notify_all();
}

bool ChipProvisioner::IsCancelled() {
  std::lock_guard<std::mutex> lock(completion_mutex_);
  return cancelled_;
}

bool ChipProvisioner::WaitUnlessCancelled(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> lock(completion_mutex_);
  // `wait_for` returns the predicate's value, so true means cancelled; the negation makes a fully
  // elapsed delay the success case.
  return !completion_cv_.wait_for(lock, delay, [this]() REQUIRES(completion_mutex_) {
    return cancelled_;
  });
}

void ChipProvisioner::UpdateHalState(HalState state) {
  // IsCancelled releases the mutex before the callback runs, so a slow callback does not hold up
  // SetCancelled or OnCommandCallback.
  if (IsCancelled()) return;
  if (!on_hal_state_update_) {
    LOG(WARNING) << __func__ << ": No download callback registered.";
    return;
  }
  on_hal_state_update_(state);
}

bool ChipProvisioner::ExecuteCurrentSetupStep(SetupCommandType type) {
  const auto packet = loader_.GetSetupCommandPacket(type);
  // A command absent from the configuration counts as success, so the state machine moves on as if
  // the step had been done.
  if (!packet.has_value()) {
    LOG(INFO) << __func__ << ": No command for type " << config::SetupCommandTypeToString(type);
    return true;
  }
  return SendCommandAndWait(packet->get().GetPacket());
}

bool ChipProvisioner::SendCommandAndWait(const HalPacket& packet) {
  std::unique_lock<std::mutex> lock(completion_mutex_);
  if (cancelled_) return false;
  // The opcode is registered before sending, because the reply may arrive before SendCommand
  // returns. The lock is released for the send so that OnCommandCallback can record such an early
  // reply.
  awaited_opcode_ = packet.GetCommandOpcode();
  completed_ = false;
  lock.unlock();

  if (!SendCommand(packet)) {
    LOG(ERROR) << __func__ << ": Failed to send next setup command.";
    lock.lock();
    awaited_opcode_.reset();
    return false;
  }

  // If the reply is already in, the predicate is true on the first test and the wait below returns
  // without sleeping.
  lock.lock();
  // The time-out runs only while the receive path is idle: completions of
  // earlier unacknowledged commands (a patch batch's Write RAMs) that are
  // still being handled ahead of ours do not use it up.
  auto& router = hci::HciRouter::GetRouter();
  bool completed = false;
  while (true) {
    // With the default 2000 ms and a count of 40 on entry, a count of 43 after the wait starts
    // another 2000 ms round; if it is still 43 after that, the command has timed out. The total
    // wait therefore has no fixed upper bound while packets keep arriving, but a cancel ends it.
    const uint64_t received = router.GetReceivedPacketCount();
    completed = completion_cv_.wait_for(lock, command_timeout_, [this]() REQUIRES(
                                                                    completion_mutex_) {
      return completed_ || cancelled_;
    });
    if (completed || router.GetReceivedPacketCount() == received) break;
  }
  // Cleared while the lock is still held, so a completion arriving from now on finds no awaited
  // opcode and is dropped.
  awaited_opcode_.reset();
  completed_ = false;
  // Cancellation wins even when the reply came at the same moment. The stored result is meaningful
  // only if `completed` is true.
  if (cancelled_) return false;
  if (!completed) {
    LOG(ERROR) << __func__ << ": Command timeout waiting for " << packet.ToString(hci::kLoggedPacketBytes);
    return false;
  }
  return last_command_result_;
}

bool ChipProvisioner::SendCommandNoAck(const HalPacket& packet) {
  // Leaves awaited_opcode_ alone, so a completion delivered for this command is dropped by
  // OnCommandCallback instead of ending a wait.
  if (IsCancelled()) return false;
  if (packet.GetType() != static_cast<uint8_t>(hci::HciPacketType::kCommand)) {
    LOG(WARNING) << __func__ << ": Invalid Packet Type.";
    return false;
  }
  return hci::HciRouter::GetRouter().SendCommandNoAck(packet);
}

void ChipProvisioner::OnCommandCallback(const HalPacket& packet) {
  const bool is_event = packet.GetType() == kEventIndicator;
  // The status byte sits at a different place in the two events. A Command Complete for HCI Reset
  // is 04 0e 04 01 03 0c 00, with the status at index 6 after the opcode; a Command Status is 04
  // 0f 04 00 01 03 0c, with the status at index 3 before it. The size checks keep a short event
  // from being read past its end; it counts as a failure.
  const bool success =
      is_event && ((packet.GetEventCode() == hci::kCommandCompleteEventCode &&
                    packet.size() >= 7 && packet[6] == 0) ||
                   (packet.GetEventCode() == hci::kCommandStatusEventCode && packet.size() >= 4 &&
                    packet[3] == 0));
  const uint16_t opcode = packet.GetCommandOpcodeFromGeneratedEvent();

  std::lock_guard<std::mutex> lock(completion_mutex_);
  // Testing `completed_` as well keeps a duplicate completion from overwriting the first result
  // before the waiter has woken.
  if (!awaited_opcode_.has_value() || *awaited_opcode_ != opcode || completed_) {
    // A completion that arrives after its wait timed out must not satisfy
    // the wait of a later command.
    LOG(WARNING) << __func__ << ": Dropping completion no one waits for: " << packet.ToString(hci::kLoggedPacketBytes);
    return;
  }
  if (success) {
    LOG(INFO) << __func__ << ": Recv VSE <" << packet.ToString(hci::kLoggedPacketBytes) << "> [Success]";
  } else {
    LOG(WARNING) << __func__ << ": Recv VSE <" << packet.ToString(hci::kLoggedPacketBytes) << "> [Failed]";
  }
  // A failure also completes the wait, so the sender returns false at once instead of running into
  // its time-out.
  last_command_result_ = success;
  completed_ = true;
  completion_cv_.notify_all();
}

bool ChipProvisioner::DownloadFirmware() {
  LOG(INFO) << __func__ << ": DownloadFirmware";
  UpdateHalState(HalState::kPreFirmwareDownload);
  // Set on entry, so a call after a finished or cancelled bring-up starts over from the first
  // reset.
  provisioning_state_ = ProvisioningState::kInitialReset;
  while (true) {
    LOG(INFO) << "RunProvisioningSequence" << ": Executing provisioning state: "
              << ProvisioningStateToString(provisioning_state_) << " ("
              << static_cast<int32_t>(provisioning_state_) << ")";
    // Tested before cancellation: a cancel that arrives after the last step still returns true,
    // although UpdateHalState then reports nothing.
    if (provisioning_state_ == ProvisioningState::kDone) {
      UpdateHalState(HalState::kBtChipReady);
      LOG(INFO) << __func__ << ": Firmware download completed successfully.";
      return true;
    }
    // Must come before the range check below. A cancelled wait makes its step return kError, which
    // would otherwise end the process as a real failure.
    if (IsCancelled()) {
      // The stack closed: stop where we are, without the fatal end.
      LOG(INFO) << __func__ << ": Bring-up cancelled in state "
                << ProvisioningStateToString(provisioning_state_) << ".";
      provisioning_state_ = ProvisioningState::kIdle;
      return false;
    }
    // Only states 1 to 11 have a step to run. kDone (12) has returned above, so kError (13) is the
    // value a failed step brings here.
    const auto value = static_cast<int32_t>(provisioning_state_);
    if (value <= static_cast<int32_t>(ProvisioningState::kIdle) ||
        value >= static_cast<int32_t>(ProvisioningState::kError)) {
      LOG(FATAL) << __func__ << ": Failed to complete download firmware. Final state: "
                 << static_cast<int32_t>(provisioning_state_);
      return false;
    }
    provisioning_state_ = RunStep(provisioning_state_);
  }
}

// A full download visits 1, 2, 3, 4, 5, 6, 7, 8, then 3 and 4 again, and ends with 9, 10, 11, 12.
// State 8 goes back to 3, so the chip id is read only once, while the baud rate command is sent
// again after the firmware reset.
ProvisioningState ChipProvisioner::RunStep(ProvisioningState state) {
  using S = ProvisioningState;
  auto step = [this](SetupCommandType type, S next) {
    return ExecuteCurrentSetupStep(type) ? next : S::kError;
  };
  switch (state) {
    case S::kInitialReset:
      return step(SetupCommandType::kReset, S::kReadChipId);
    case S::kReadChipId:
      return step(SetupCommandType::kReadChipId, S::kSetRuntimeBaudRate);
    case S::kSetRuntimeBaudRate:
      return step(SetupCommandType::kUpdateChipBaudRate, S::kCheckFirmwareStatus);
    case S::kCheckFirmwareStatus:
      // Tells the second visit from the first. kWriteFirmware has reported
      // kFirmwareDownloadCompleted by then, and the callback must already have applied it to the
      // router; otherwise the patch would be downloaded once more.
      if (hci::HciRouter::GetRouter().GetHalState() == HalState::kFirmwareDownloadCompleted) {
        UpdateHalState(HalState::kFirmwareReady);
        return S::kReadFwVersion;
      }
      UpdateHalState(HalState::kFirmwareDownloading);
      return S::kSetFastDownload;
    case S::kSetFastDownload:
      return step(SetupCommandType::kSetFastDownload, S::kDownloadMinidrv);
    case S::kDownloadMinidrv:
      return step(SetupCommandType::kDownloadMinidrv, S::kWriteFirmware);
    case S::kWriteFirmware: {
      const uint32_t delay_ms = loader_.GetLoadMiniDrvDelayMs();
      if (delay_ms > 0 && !WaitUnlessCancelled(std::chrono::milliseconds(delay_ms))) {
        return S::kError;
      }
      LOG(INFO) << "RunProvisioningSequence" << ": Writing firmware patchram.";
      if (!WriteFwPatchramPacket()) {
        LOG(ERROR) << "RunProvisioningSequence" << ": Failed to write Firmware PatchRam Packets.";
        return S::kError;
      }
      // Has to be reported before the final reset, since the next visit to kCheckFirmwareStatus
      // depends on it.
      UpdateHalState(HalState::kFirmwareDownloadCompleted);
      return S::kFinalReset;
    }
    case S::kFinalReset:
      return step(SetupCommandType::kReset, S::kSetRuntimeBaudRate);
    case S::kReadFwVersion:
      if (!ExecuteCurrentSetupStep(SetupCommandType::kReadFwVersion)) return S::kError;
      LOG(INFO) << "RunProvisioningSequence" << ": ReadFwVersion successful.";
      return S::kWriteBdAddress;
    case S::kWriteBdAddress:
      LOG(INFO) << "RunProvisioningSequence" << ": Writing BDA to controller.";
      // A missing or malformed address does not stop the bring-up; the controller simply gets no
      // address from here. If the cause was a cancel, the loop in DownloadFirmware notices it
      // before the next step.
      if (!ProvisionBluetoothAddress()) {
        LOG(ERROR) << "RunProvisioningSequence"
                   << ": Failed to provision and write Bluetooth address.";
      }
      return S::kSetupLowPowerMode;
    case S::kSetupLowPowerMode:
      if (!config::HalConfigLoader::GetLoader().IsLowPowerModeSupported()) {
        LOG(WARNING) << "RunProvisioningSequence" << ": Low power mode is disabled!";
        return S::kDone;
      }
      if (!ExecuteCurrentSetupStep(SetupCommandType::kSetupLowPowerMode)) {
        LOG(ERROR) << "RunProvisioningSequence" << ": Failed to send low power mode command.";
        return S::kError;
      }
      return S::kDone;
    default:
      return S::kError;
  }
}

// Streams the fragments of each file without waiting and waits only for the packet marked last.
// For a file of five Write RAM records and a Launch RAM, five packets go out unacknowledged and
// the sixth is awaited, after which the file counts as completed.
bool ChipProvisioner::WriteFwPatchramPacket() {
  const size_t file_count = loader_.GetFirmwareFileCount();
  // Having no files is a success without any launch delay, and the caller still reports the
  // download as completed.
  if (file_count == 0) {
    LOG(INFO) << __func__ << ": No firmware files to write.";
    return true;
  }
  // Puts the loader back at the first file, so a repeated download does not continue where an
  // earlier one stopped.
  if (!loader_.ResetFirmwareDataLoadingState()) {
    LOG(ERROR) << __func__ << ": Failed to open initial firmware file.";
    return false;
  }
  size_t completed_files = 0;
  while (true) {
    if (IsCancelled()) return false;
    std::optional<config::DataPacket> data = loader_.GetNextFirmwareData();
    if (!data.has_value()) break;
    if (!data->IsLast()) {
      if (!SendCommandNoAck(data->GetPacket())) {
        LOG(ERROR) << __func__ << ": Failed to send firmware data fragment.";
        return false;
      }
      continue;
    }
    if (!SendCommandAndWait(data->GetPacket())) {
      LOG(ERROR) << __func__ << ": Failed to send final firmware data packet.";
      return false;
    }
    ++completed_files;
  }
  // The loader simply runs out of data when a file has no packet marked last, so only this count
  // reveals it: two files of which one is cut short give 1 against 2.
  if (completed_files != file_count) {
    LOG(ERROR) << __func__ << ": Incomplete firmware download. Expected " << file_count
               << " files, but completed " << completed_files;
    return false;
  }
  const uint32_t delay_ms = loader_.GetLaunchRamDelayMs();
  return delay_ms == 0 || WaitUnlessCancelled(std::chrono::milliseconds(delay_ms));
}

bool ChipProvisioner::ProvisionBluetoothAddress() {
  // The next source is tried only when a file cannot be read. A readable but empty first file ends
  // the search with an error, even if a later source holds an address.
  std::optional<std::string> text = FirstLineOf(kBdAddrDeviceTreePath);
  if (!text.has_value()) text = FirstLineOf(kBdAddrPersistPath);
  if (!text.has_value()) {
    text = util::AndroidBaseWrapper::GetWrapper().GetProperty(kBdAddrProperty, "");
  }
  if (text->empty()) {
    LOG(ERROR) << __func__ << ": Can't fetch the provisioning BDA (empty string).";
    return false;
  }

  uint8_t octets[6] = {};
  char trailing = 0;
  // The extra `%c` catches trailing text. "AA:BB:CC:DD:EE:FF" converts 6 items, while the same
  // text followed by ":11", a space or a carriage return converts 7 and is rejected.
  // "AABBCCDDEEFF" stops after 1 item here, for want of a colon, and gets its 6 from the second
  // pattern.
  int items = sscanf(text->c_str(), "%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx%c", &octets[0],
                     &octets[1], &octets[2], &octets[3], &octets[4], &octets[5], &trailing);
  if (items != 6) {
    items = sscanf(text->c_str(), "%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%c", &octets[0],
                   &octets[1], &octets[2], &octets[3], &octets[4], &octets[5], &trailing);
  }
  if (items != 6) {
    LOG(ERROR) << __func__ << ": Can't fetch the provisioning BDA (invalid format).";
    return false;
  }
  // HCI carries the address least significant byte first, so AA:BB:CC:DD:EE:FF is stored as ff ee
  // dd cc bb aa.
  for (size_t i = 0; i < 6; ++i) bluetooth_address_[i] = octets[5 - i];
  LOG(INFO) << __func__ << ": BDADDR <"
            << android::base::StringPrintf("xx:xx:xx:xx:%02x:%02x", octets[4], octets[5]) << ">";

  // H4 command type 01, opcode 0xFC01 in little-endian order, then a parameter length of 6 for the
  // address that follows.
  std::vector<uint8_t> bytes = {0x01, 0x01, 0xFC, 0x06};
  bytes.insert(bytes.end(), bluetooth_address_.begin(), bluetooth_address_.end());
  const HalPacket packet(std::move(bytes));
  std::string hex;
  for (uint8_t byte : packet) hex += android::base::StringPrintf("%02x", byte);
  LOG(INFO) << "PrepareWriteBdAddressPacket" << ": Prepared VSC <" << hex << ">";

  if (!SendCommandAndWait(packet)) {
    LOG(ERROR) << __func__ << ": Failed to send write Bluetooth address command.";
    return false;
  }
  return true;
}

bool ChipProvisioner::ResetFirmware() {
  LOG(INFO) << __func__ << ": ResetFirmware";
  switch (hci::HciRouter::GetRouter().GetHalState()) {
    case HalState::kRunning:
      // When turning off, the state is lowered before the reset is sent, so an observer may see
      // kBtChipReady while the reset is still unanswered. The turning-on case reports kRunning
      // only after its reset has succeeded.
      UpdateHalState(HalState::kBtChipReady);
      if (!ExecuteCurrentSetupStep(SetupCommandType::kReset) && !IsCancelled()) {
        LOG(ERROR) << __func__ << ": Failed to reset firmware when turning OFF BT.";
        // SIGKILL ends the process without running handlers or destructors. A reset cut short by a
        // cancel does not get here and still returns true.
        util::SystemCallWrapper::GetWrapper().Kill(getpid(), SIGKILL);
      }
      return true;
    case HalState::kBtChipReady:
      if (!ExecuteCurrentSetupStep(SetupCommandType::kReset)) {
        if (IsCancelled()) return false;  // the HAL is shutting down
        LOG(FATAL) << __func__ << ": Failed to reset firmware when turning ON BT.";
      }
      UpdateHalState(HalState::kRunning);
      return true;
    default:
      return false;
  }
}

}  // namespace bluetooth_hal::chip
