// Brings a Bluetooth controller up by sending it HCI commands, loads its patch file, and
// afterwards tracks when the host may let it sleep. The order of steps matters: the reset also
// reads the chip id, which then picks the patch file and the download mode, and the download puts
// the port back to 115200, so the reset and the speed change are repeated after it. A waited
// command registers a one-shot watcher whose promise carries the status back to the blocked
// caller, while the whole event is kept for steps that need its payload. After bring-up, transmit
// requests and a periodic timer share the awake state and the wake lock under one recursive mutex.
#define LOG_TAG "bthal.bcmproto"

#include "bthal/legacy/hci/btbcm_protocol.h"

#include <android-base/logging.h>
#include <android-base/properties.h>
#include <android-base/stringprintf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "bluetooth_hal/hal_packet/bluetooth_address.h"
#include "bthal/legacy/conf/config.h"
#include "bthal/legacy/debug/debug_central.h"
#include "bthal/legacy/debug/log_file.h"
#include "bthal/legacy/debug/vnd_snoop_logger.h"
#include "bthal/legacy/hci/shim.h"
#include "platform/paths/path_resolver.h"
#include "platform/power/power.h"

namespace android::hardware::bluetooth {
namespace {

using android::base::GetProperty;
using android::base::SetProperty;
using android::base::StringPrintf;
using V1_1::velkhost::BtActivitiesLogger;
using V1_1::velkhost::VndSnoopLogger;
using V1_1::velkhost::debug::DebugAnchor;
using V1_1::velkhost::debug::DebugCentral;

// In an HCI opcode the upper six bits are the group and the lower ten the command. Values from
// 0xFC00 up are in the vendor group; the 0x0C ones are standard commands.
constexpr uint16_t kHciReset = 0x0C03;
constexpr uint16_t kReadChipId = 0xFC79;
constexpr uint16_t kUpdateBaudRate = 0xFC18;
constexpr uint16_t kCheckOtp = 0xFE2F;
constexpr uint16_t kSetDownloadConfig = 0xFE72;
constexpr uint16_t kDownloadMinidriver = 0xFC2E;
constexpr uint16_t kLaunchRam = 0xFC4E;
constexpr uint16_t kReadLocalName = 0x0C14;
constexpr uint16_t kSetSleepMode = 0xFC27;
constexpr uint16_t kWriteBdAddr = 0xFC01;
constexpr uint16_t kDebugDump = 0xFD5B;
// Acquire and release are matched by this name, so both calls must pass the same string.
constexpr char kWakeLock[] = "bthal_wakelock";

// The watcher stores the event on the thread that delivers it while the sender reads it on its
// own, hence the lock.
std::mutex last_response_mutex;
// Holds a whole event: [0] event code, [1] length, [2] packet count, [3] and [4] opcode low byte
// first, [5] status, return parameters from [6]. It is not cleared before a command, so a time-out
// leaves the previous event here.
std::vector<uint8_t> last_response;

// Returns a copy, so the caller can index it without the lock even if another event is stored
// meanwhile.
std::vector<uint8_t> LastResponse() {
  std::lock_guard<std::mutex> lock(last_response_mutex);
  return last_response;
}

void Record(uint8_t kind, const std::string& text) { DebugCentral::Get().UpdateRecord(kind, text); }

// Consumes the Command Complete of one command and hands over its status.
class BtbcmEventWatcher : public hci::HciEventWatcher {
 public:
  // 0x0E is the HCI event code of Command Complete, passed on together with the opcode whose
  // completion is awaited.
  BtbcmEventWatcher(const char* name, uint16_t opcode, bool store_response)
      : HciEventWatcher(name, 0x0E, opcode, /*post=*/false, /*log=*/true),
        store_response_(store_response) {}

  bool OnEventReceive(const std::vector<uint8_t>& event) override {
    // A promise can be fulfilled once and a second set_value would throw, so a repeated event is
    // declined.
    if (done_) return false;
    // The status follows the event code, length, packet count and two opcode bytes. An event of
    // five bytes or fewer has none and counts as failure 0xFF.
    const uint8_t status = event.size() > 5 ? event[5] : 0xFF;
    if (status == 0) {
      LOG(INFO) << "OnEventReceive: Recv Success VSE <" << hci::BufferToHexString(event) << ">";
    } else {
      LOG(ERROR) << "OnEventReceive: Recv Failure VSE <" << hci::BufferToHexString(event) << ">";
    }
    // Must come before the promise is fulfilled: the waiter may wake at once and call
    // LastResponse(), and would otherwise find the event of an earlier command.
    if (store_response_) {
      std::lock_guard<std::mutex> lock(last_response_mutex);
      last_response = event;
    }
    done_ = true;
    promise_.set_value(status);
    return true;
  }
  void OnEventPost(const std::vector<uint8_t>&) override {}
  // A promise gives out its future once, so each sender fetches it a single time, before the
  // watcher is registered.
  std::future<uint8_t> Future() { return promise_.get_future(); }

 private:
  const bool store_response_;
  bool done_ = false;  // under the flow-control mutex
  std::promise<uint8_t> promise_;
};

// Lays out a command as opcode low byte, opcode high byte, length, parameters. HCI reset, 0x0C03
// without parameters, becomes 03 0C 00. With null params the length byte is still written but no
// bytes follow, so callers pass length 0 in that case.
std::vector<uint8_t> Command(uint16_t opcode, uint8_t length, const uint8_t* params) {
  std::vector<uint8_t> command(3u + (params != nullptr ? length : 0u));
  command[0] = static_cast<uint8_t>(opcode);
  command[1] = static_cast<uint8_t>(opcode >> 8);
  command[2] = length;
  if (params != nullptr && length > 0) std::copy(params, params + length, command.begin() + 3);
  return command;
}

// Loops because read may deliver fewer bytes than asked for. When it returns false, *got tells
// why: 0 for an end of file before the first byte, a positive count for data cut short, a negative
// value for a read error. With 3 bytes wanted and 2 left, *got is 2.
bool ReadFully(int fd, uint8_t* data, size_t length, ssize_t* got) {
  size_t total = 0;
  while (total < length) {
    const ssize_t count = TEMP_FAILURE_RETRY(read(fd, data + total, length - total));
    if (count <= 0) {
      *got = count < 0 ? count : static_cast<ssize_t>(total);
      return false;
    }
    total += static_cast<size_t>(count);
  }
  *got = static_cast<ssize_t>(total);
  return true;
}

}  // namespace

BtBcmProtocol& BtBcmProtocol::Get() {
  // Allocated once and not deleted, so no destructor runs at process exit while a timer or receive
  // thread may still use the object.
  static auto* protocol = new BtBcmProtocol();
  return *protocol;
}

// Blocks the caller for up to timeout_. It must not run on the thread that delivers events, since
// the completion could then not arrive and the call would end in a time-out.
uint8_t BtBcmProtocol::btbcm_send_command_wait_complete(hci::HciFlowControl* flow,
                                                        uint16_t opcode, uint8_t length,
                                                        const uint8_t* params) {
  if (flow == nullptr) {
    LOG(ERROR) << "btbcm_send_command_wait_complete: Unable to send command";
    return 2;
  }
  BtbcmEventWatcher watcher("bthal.bcmproto", opcode, /*store_response=*/true);
  std::future<uint8_t> status_future = watcher.Future();
  // Registered before the command goes out, so that even an immediate completion finds its
  // watcher.
  flow->RegisterEventWatcher(&watcher);
  const std::vector<uint8_t> command = Command(opcode, length, params);
  VndSnoopLogger::GetInstance().Capture(command, VndSnoopLogger::kOutgoing,
                                        VndSnoopLogger::kCommand);
  // The 1 is the HCI packet type for commands; the type is passed apart from the command bytes and
  // is not part of the vector.
  flow->Send(1, command.data(), command.size());
  uint8_t status = 3;
  // If the wait runs out, status keeps the 3 set above, which the code below treats like any
  // failed command.
  if (status_future.wait_for(timeout_) == std::future_status::ready) status = status_future.get();
  // The watcher lives on this stack frame. Leaving it registered, above all after a time-out,
  // would give the flow control a dangling pointer for a late event.
  flow->UnregisterEventWatcher(&watcher);
  if (status != 0) {
    LOG(ERROR) << StringPrintf("btbcm_send_command_wait_complete: 0x%04x LEN 0x%02x Result 0x%02x",
                               opcode, length, status);
    Record(0x40, StringPrintf("%s: opcode 0x%04x LEN 0x%02x Result 0x%02x",
                              "btbcm_send_command_wait_complete", opcode, length, status));
  }
  return status;
}

// Registers no watcher, so the controller's status for this command is not seen here. The result
// is what SendNoAck reports, or 0 without a flow control.
size_t BtBcmProtocol::btbcm_send_command_no_wait(hci::HciFlowControl* flow, uint16_t opcode,
                                                 uint8_t length, const uint8_t* params) {
  if (flow == nullptr) return 0;
  const std::vector<uint8_t> command = Command(opcode, length, params);
  VndSnoopLogger::GetInstance().Capture(command, VndSnoopLogger::kOutgoing,
                                        VndSnoopLogger::kCommand);
  LOG(DEBUG) << StringPrintf("btbcm_send_command_no_wait: 0x%04x LEN 0x%02x", opcode, length);
  return flow->SendNoAck(1, command.data(), command.size());
}

// The flag makes this a plain on/off state and not a count: two acquires followed by one release
// leave the lock free. The mutex is recursive because LpmWakeUp calls this while already holding
// it.
void BtBcmProtocol::AcquireWakeLock() {
  std::lock_guard<std::recursive_mutex> lock(lpm_mutex_);
  if (wakelock_held_) {
    Record(0x42, "skip duplicated AcquireWakeLock");
    return;
  }
  acquire_wake_lock(PARTIAL_WAKE_LOCK, kWakeLock);
  wakelock_held_ = true;
  Record(0x43, "AcquireWakeLock");
}

void BtBcmProtocol::ReleaseWakeLock() {
  std::lock_guard<std::recursive_mutex> lock(lpm_mutex_);
  if (!wakelock_held_) {
    Record(0x42, "skip duplicated ReleaseWakeLock");
    return;
  }
  release_wake_lock(kWakeLock);
  wakelock_held_ = false;
  Record(0x44, "ReleaseWakeLock");
}

// Runs the bring-up on the calling thread. For a kernel device it only stores the flow control and
// reports success, without sending a command or taking the wake lock.
bool BtBcmProtocol::Initialize(hci::HciFlowControl* flow) {
  Record(0x32, "Initialize");
  flow_ = flow;
  const int type = hci::shim::GetUserialType();
  if (type == hci::shim::kUserialKernelDevice) {
    const std::string text = "Initialize: Do no-op for USERIAL ( " + std::to_string(type) + " )";
    LOG(INFO) << text;
    Record(0x37, text);
    return true;
  }
  // Keeps the system from suspending while the steps below wait and sleep. It is given back at the
  // end, or by lpm_teardown when a step calls Shutdown.
  AcquireWakeLock();
  DebugCentral& centre = DebugCentral::Get();
  if (!first_hci_reset()) {
    Shutdown();
    centre.ReportBqrError(V1_1::velkhost::debug::kHostResetBeforeFw,
                          "HCI Reset error before downloading firmware");
  }
  // Raising the speed before the download lets the patch data travel at the higher rate. Passing
  // false means the controller is told as well as the host port.
  if (!baudrate_change(hci::shim::RequiredBaudRate(), false)) {
    Shutdown();
    centre.ReportBqrError(V1_1::velkhost::debug::kHostChangeBaudrate,
                          "Unable to change to 4M baud rate before downloading firmware");
  }
  if (!firmware_download()) {
    Shutdown();
    centre.ReportBqrError(V1_1::velkhost::debug::kHostDownloadFw,
                          "Unable to download firmware patchram");
  }
  // Resets the controller once more, now running the patched firmware, and reads the chip id
  // again. This still happens at the 115200 that firmware_download set.
  if (!btbcm_reset()) {
    Shutdown();
    centre.ReportBqrError(V1_1::velkhost::debug::kHostResetAfterFw,
                          "HCI Reset error after firmware downloaded");
  }
  // The first speed change was undone by the download, so the rate has to be negotiated again with
  // the new firmware.
  if (!baudrate_change(hci::shim::RequiredBaudRate(), false)) {
    Shutdown();
    centre.ReportBqrError(V1_1::velkhost::debug::kHostChangeBaudrate,
                          "Unable to change to 4M baud rate after firmware downloaded");
  }
  // The name is informative, so a failure is logged and recorded and bring-up goes on.
  if (!read_local_name()) {
    LOG(ERROR) << "Initialize: Unable to get local name information";
    Record(0x3A, "Initialize: Unable to get local name information");
  }
  // The result is not used: bring-up counts as done even without low-power mode. If a failed setup
  // has already dropped the wake lock through lpm_teardown, the release below is just recorded as
  // a duplicate.
  lpm_setup();
  ReleaseWakeLock();
  return true;
}

// Makes at most three attempts with two recoveries between them. When all fail, failures goes from
// 0 to 1 to 2, and the third failure leaves the loop. The logged count is therefore 2 both for
// success on the third try and for complete failure; ok tells them apart.
bool BtBcmProtocol::first_hci_reset() {
  int failures = 0;
  bool ok = false;
  while (true) {
    // Moves only the host port to 115200. No command is sent, since the controller has not
    // answered yet and could not confirm a change.
    baudrate_change(115200, true);
    // Set just for the duration of the reset, so that the receive thread can tell through
    // IsFirstReset() that an attempt of this loop is under way.
    first_reset_ = true;
    ok = btbcm_reset();
    first_reset_ = false;
    if (ok || failures == 2) break;
    ++failures;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    LOG(ERROR) << "first_hci_reset: fail, Deinitialize & Initialize Controller for recovery";
    hci::shim::DeinitializeController();
    hci::shim::InitializeController();
  }
  LOG(INFO) << "first_hci_reset: return ret (" << ok << "), count:" << failures;
  return ok;
}

// Dropping flow_ makes later waited commands that use it return 2 at once without sending.
// lpm_teardown then stops the timer and releases the wake lock if it is held.
void BtBcmProtocol::Shutdown() {
  LOG(INFO) << "Shutdown";
  Record(0x4D, "Shutdown");
  flow_ = nullptr;
  lpm_teardown();
}

// Succeeds when the reset completes and a non-zero chip id can be read after it. A failed reset
// returns early and leaves chip_id_ as it was, whereas a failed id read sets it to 0.
bool BtBcmProtocol::btbcm_reset() {
  DebugAnchor anchor(0x24, "btbcm_reset");
  if (!hci::shim::IsUserialReady()) {
    LOG(ERROR) << "btbcm_reset: Userial port is not ready";
    return false;
  }
  const uint8_t status = btbcm_send_command_wait_complete(flow_, kHciReset, 0, nullptr);
  LOG(INFO) << "send_hci_reset: Done (status:" << static_cast<int>(status) << ")";
  if (status != 0) {
    LOG(ERROR) << "btbcm_reset: hci_reset fail";
    return false;
  }
  const uint8_t chip_status = btbcm_send_command_wait_complete(flow_, kReadChipId, 0, nullptr);
  if (chip_status == 0) {
    const std::vector<uint8_t> response = LastResponse();
    // The id is the first return parameter after the status. An event with 79 FC 00 BC at indexes
    // 3 to 6 gives 0xBC, which is chip 188. A shorter event gives 0 and so makes the method fail.
    chip_id_ = response.size() > 6 ? response[6] : 0;
    LOG(INFO) << "read_btbcm_chip_id: chip_id: " << static_cast<int>(chip_id_);
    Record(0x3F, StringPrintf("%s, chip_id: %u", "read_btbcm_chip_id", chip_id_));
  } else {
    LOG(ERROR) << "read_btbcm_chip_id: Read verbose config failed: "
               << static_cast<int>(chip_status);
    chip_id_ = 0;
  }
  return chip_id_ != 0;
}

// After a failed reset it asks for a debug dump without waiting for a completion, then pauses 500
// ms to leave time for the data before the caller goes on. The result stays that of the reset.
bool BtBcmProtocol::AcceleratedReset() {
  const bool ok = btbcm_reset();
  if (!ok) {
    LOG(ERROR) << "AcceleratedReset: hci_reset fail, try to get fw debug dump";
    LOG(INFO) << "send_debug_info_cmd";
    btbcm_send_command_no_wait(flow_, kDebugDump, 0, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return ok;
}

// chip_id_ is 0 until a reset has read it, so the answer is false before bring-up.
bool BtBcmProtocol::IsThreadSupportedChip() const {
  return chip_id_ == 191 || chip_id_ == 196 || chip_id_ == 200;
}

// Changes the controller first and the host port second. The command and its completion both
// travel at the old rate; switching the host earlier would make the answer unreadable. With
// host_only no command is sent and just the port moves.
bool BtBcmProtocol::baudrate_change(uint32_t rate, bool host_only) {
  DebugAnchor anchor(0x26, "baudrate_change");
  if (!hci::shim::IsUserialReady()) {
    LOG(ERROR) << "baudrate_change: Userial port is not ready";
    return false;
  }
  if (hci::shim::GetUserialType() == hci::shim::kUserialKernelDevice) {
    LOG(DEBUG) << "baudrate_change: Userial port does not support baudrate change";
    return true;
  }
  // Rates outside this list are refused before anything is sent, so both ends keep their present
  // speed.
  if (rate != 115200 && rate != 3000000 && rate != 4000000 && rate != 6000000 &&
      rate != 9600000) {
    LOG(ERROR) << "baudrate_change: Baud rate (" << rate << ") unsupported";
    return false;
  }
  LOG(INFO) << "baudrate_change: Sending Update Baud Rate (" << rate << ") command";
  if (!host_only) {
    // Two zero bytes, then the rate with its lowest byte first. 4000000 is 0x003D0900, so the
    // parameters are 00 00 00 09 3D 00.
    const uint8_t params[6] = {0, 0, static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8),
                               static_cast<uint8_t>(rate >> 16), static_cast<uint8_t>(rate >> 24)};
    const uint8_t status = btbcm_send_command_wait_complete(flow_, kUpdateBaudRate, 6, params);
    if (status != 0) {
      LOG(ERROR) << "baudrate_change: Update Baud Rate command failed: "
                 << static_cast<int>(status);
      Record(0x39, StringPrintf("%s: Update Baud Rate command failed: 0x%2X", "baudrate_change",
                                status));
      // The host port has not been touched yet, so returning here leaves it at the rate it had.
      return false;
    }
  }
  hci::shim::BaudrateChange(rate);
  LOG(INFO) << "baudrate_change: Done";
  return true;
}

// A stored "Written" answers without asking the controller. "Empty" is not trusted in the same
// way: the command is sent again on the next call.
bool BtBcmProtocol::isOtpWritten() {
  if (GetProperty("persist.bluetooth.otp.status", "") == "Written") return true;
  LOG(INFO) << "isOtpWritten Send check OTP command";
  const uint8_t params[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const uint8_t status = btbcm_send_command_wait_complete(flow_, kCheckOtp, 10, params);
  // An error status does not end the method, because one particular error code is the very answer
  // looked for below.
  if (status != 0) {
    LOG(ERROR) << "isOtpWritten: Check OTP status command error: " << static_cast<int>(status);
  }
  std::vector<uint8_t> r = LastResponse();
  // Pads a short or empty event with zeros so that indexes 0 to 5 exist for the log and the test;
  // the padding cannot match the first byte 0x0E.
  r.resize(std::max<size_t>(r.size(), 6), 0);
  LOG(INFO) << StringPrintf(
      "isOtpWritten: Check OTP status response event :0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x",
      r[0], r[1], r[2], r[3], r[4], r[5]);
  // True for a Command Complete of opcode 0xFE2F, whose bytes arrive as 2F FE, with status 0x0C. A
  // status of 0 therefore means "Empty", although the command itself succeeded.
  const bool written = r[0] == 0x0E && r[2] == 0x01 && r[3] == 0x2F && r[4] == 0xFE &&
                       r[5] == 0x0C;
  if (!SetProperty("persist.bluetooth.otp.status", written ? "Written" : "Empty")) {
    LOG(ERROR) << "persist.bluetooth.otp.status: Property set failed";
  }
  LOG(INFO) << (written ? "isOtpWritten: OTP is not empty!" : "isOtpWritten: OTP is empty!");
  return written;
}

// Builds a list of names from most specific to most general and takes the first file that exists.
// Chip 188 with otp_written false and no selection set tries BCM_188_U.hcd, then BCM.hcd. If none
// exists, the bare directory is returned.
std::string BtBcmProtocol::FindFirmware(bool otp_written) {
  std::vector<std::string> names;
  const std::string selection = GetProperty("persist.bluetooth.firmware.selection", "BCM.hcd");
  // The property is honoured for these two names alone. Other values, the default included, add
  // nothing here, since BCM.hcd is appended as the last choice anyway.
  if (selection == "BTFW_D.hcd" || selection == "BTFW_B.hcd") names.push_back(selection);
  if (chip_id_ == 188) {
    names.push_back(StringPrintf(otp_written ? "BCM_%d_S.hcd" : "BCM_%d_U.hcd", chip_id_));
  }
  if (chip_id_ == 174 || chip_id_ == 181 || chip_id_ == 185 || chip_id_ == 200) {
    names.push_back(StringPrintf("BCM_%d.hcd", chip_id_));
  }
  names.push_back("BCM.hcd");
  for (const std::string& name : names) {
    const std::string path = std::string(kFirmwareDir) + name;
    LOG(INFO) << "Check Firmware file:" << path;
    if (!platform::PathExists(path)) continue;
    LOG(INFO) << "Firmware file:" << path << " be used";
    // Publishes which file was picked; a failure to set the property does not stop the download.
    if (!SetProperty("persist.bluetooth.firmware.download", name)) {
      LOG(ERROR) << "persist.bluetooth.firmware.download :Property set failed";
    }
    Record(0x3D, "Firmware file: " + path);
    return path;
  }
  return kFirmwareDir;
}

// Prepares the controller, then leaves the transfer to one of two download methods. The file is
// opened before the minidriver command, so a file that cannot be opened is found while the
// controller is still out of download mode. From the open on, each exit has to close fd.
bool BtBcmProtocol::firmware_download() {
  DebugAnchor anchor(0x28, "firmware_download");
  if (!hci::shim::IsUserialReady()) {
    LOG(ERROR) << "firmware_download: Userial is not ready";
    return false;
  }
  // The && keeps the OTP command from being sent to other chips; for them the value stays false
  // and FindFirmware does not look at it.
  const bool otp_written = chip_id_ == 188 && isOtpWritten();
  const std::string path = FindFirmware(otp_written);
  LOG(INFO) << "firmware_download: Looking for patchfile [" << path << "]";
  const int fd = platform::OpenPath(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    LOG(ERROR) << "firmware_download: Unable to open patchfile [" << path << "]";
    Record(0x3C, "firmware_download: Unable to open patchfile [" + path + "]");
    return false;
  }
  struct stat info{};
  // The size serves the log alone. info starts zeroed, so a failing fstat shows 0 and changes
  // nothing else.
  fstat(fd, &info);
  LOG(INFO) << "firmware_download: Patchram file size " << info.st_size;

  const conf::Config& config = conf::Config::Get();
  bool fast = false;
  // Fast means that records are sent without waiting for each completion. Chips above 173 must
  // first accept a command for it, and a refusal merely falls back to waiting. Chip 170 is fast
  // without asking, chip 171 is not, and the config switch turns it off for all.
  if (!config.FastDownloadDisable && chip_id_ > 173) {
    LOG(INFO) << "enable_fast_download: Sending Set Download Config command";
    const uint8_t params[2] = {0x00, 0x01};
    const uint8_t status = btbcm_send_command_wait_complete(flow_, kSetDownloadConfig, 2, params);
    if (status == 0) {
      fast = true;
    } else {
      LOG(ERROR) << "enable_fast_download: Set Download Config command returned: "
                 << static_cast<int>(status);
      Record(0x3B, StringPrintf("enable_fast_download: Set Download Config command returned: %d",
                                status));
    }
  } else if (!config.FastDownloadDisable && chip_id_ == 170) {
    fast = true;
  }
  const std::string fast_text =
      std::string("firmware_download: Fast download ") + (fast ? "is" : "is not") + " supported";
  LOG(INFO) << fast_text;
  Record(0x3B, fast_text);

  LOG(INFO) << "firmware_download: Sending Download Minidrv command";
  const uint8_t status = btbcm_send_command_wait_complete(flow_, kDownloadMinidriver, 0, nullptr);
  if (status != 0) {
    LOG(ERROR) << "firmware_download: Download Minidrv command failed: "
               << static_cast<int>(status);
    Record(0x3C, StringPrintf("firmware_download: Download Minidrv command failed: %d", status));
    close(fd);
    return false;
  }
  // Gives the controller time to get ready for patch data after it has acknowledged the command.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool passthrough = hci::shim::GetUserialType() == hci::shim::kUserialCoprocessor;
  LOG(INFO) << "firmware_download: UKT passthrough " << (passthrough ? "is" : "is not")
            << " supported";
  // fast matters for the direct path alone; the passthrough path hands over whole batches instead.
  const bool ok = passthrough ? download_passthrough(fd) : download_direct(fd, fast);
  close(fd);
  if (!ok) return false;
  // The patched firmware starts at its default speed.
  baudrate_change(115200, true);
  // Lets the patched firmware start before the caller sends its next command, the reset.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  LOG(INFO) << "firmware_download: Done";
  Record(0x3E, "firmware_download: Done");
  return true;
}

// The file is a row of records shaped like HCI commands: opcode low byte, high byte, length,
// parameters. The bytes 4C FC 05 announce opcode 0xFC4C with five parameter bytes. Records are
// sent one by one until a Launch RAM record or the end of the file.
bool BtBcmProtocol::download_direct(int fd, bool fast) {
  LOG(INFO) << "download_direct: Downloading Firmware Patchram data";
  bool launched = false;
  uint8_t head[3];
  // The length is a single byte, so 255 bytes hold the longest possible record.
  uint8_t params[255];
  while (true) {
    ssize_t got = 0;
    if (!ReadFully(fd, head, 3, &got)) {
      // got is 0 when the file ends exactly between two records. One or two leftover bytes are a
      // cut-off header and fail below.
      if (got == 0) break;  // end of file
      LOG(ERROR) << "download_direct: Failed to read patchram preamble (" << got << ", "
                 << strerror(errno) << ")";
      return false;
    }
    const uint16_t opcode = static_cast<uint16_t>(head[0] | (head[1] << 8));
    const uint8_t length = head[2];
    if (length > 0 && !ReadFully(fd, params, length, &got)) {
      LOG(ERROR) << "download_direct: Failed to read patchram parameters (" << got << ", "
                 << strerror(errno) << ")";
      return false;
    }
    launched = opcode == kLaunchRam;
    uint8_t status = 0;
    if (launched) {
      LOG(INFO) << StringPrintf("download_direct: Sending 0x%04x 0x%02x Launch Ram command",
                                opcode, length);
      // Launch RAM is waited for even in fast mode, because the speed change and the pause in
      // firmware_download must follow its completion. Anything after this record in the file is
      // not read.
      status = btbcm_send_command_wait_complete(flow_, opcode, length, params);
    } else {
      LOG(DEBUG) << StringPrintf("download_direct: Sending 0x%04x 0x%02x", opcode, length);
      if (fast) {
        // No completion is awaited, so status keeps its 0 and the loop moves straight on to the
        // next record.
        btbcm_send_command_no_wait(flow_, opcode, length, params);
      } else {
        status = btbcm_send_command_wait_complete(flow_, opcode, length, params);
      }
    }
    if (status != 0) {
      LOG(ERROR) << "download_direct: Failed to write patchram: " << static_cast<int>(status);
      return false;
    }
    if (launched) return true;
  }
  // Reached when the file ended cleanly without a launch record of its own; the patch still has to
  // be started.
  return send_default_launch_ram("download_direct");
}

// The function argument only names the calling download method in the log lines.
bool BtBcmProtocol::send_default_launch_ram(const char* function) {
  LOG(INFO) << function << ": Sending Launch Ram command";
  const uint8_t launch[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t status = btbcm_send_command_wait_complete(flow_, kLaunchRam, 4, launch);
  if (status != 0) {
    LOG(ERROR) << function << ": Launch Ram command failed: " << static_cast<int>(status);
    return false;
  }
  return true;
}

// Packs many records into one buffer and sends them as a batch. Each record gets a leading packet
// type byte, as the batch is a raw stream. A Launch RAM record is kept out of the batch, because
// it must follow all the data and its status is awaited.
bool BtBcmProtocol::download_passthrough(int fd) {
  LOG(INFO) << "download_passthrough: Downloading Firmware PatchRam data";
  auto buffer = std::make_unique<uint8_t[]>(kBatchBufferSize);
  size_t total = 0;
  bool end_of_file = false;
  while (!end_of_file) {
    size_t filled = 0;
    bool launch = false;
    uint8_t launch_params[255];
    uint8_t launch_length = 0;
    // The bound is tested before a record is added. The last one can start at 32507 at the latest
    // and takes at most 4 + 255 = 259 bytes, so it ends at 32766, within the 32768 of the buffer.
    // Raising the close size by more than 2 would break this.
    while (filled < kBatchCloseSize) {
      uint8_t head[3];
      ssize_t got = 0;
      if (!ReadFully(fd, head, 3, &got)) {
        if (got != 0) {
          LOG(ERROR) << "download_passthrough: Failed to read patchram preamble (" << got << ", "
                     << strerror(errno) << ")";
          return false;
        }
        // Records already gathered are still sent below before the outer loop ends.
        end_of_file = true;
        break;
      }
      const uint16_t opcode = static_cast<uint16_t>(head[0] | (head[1] << 8));
      uint8_t* record = buffer.get() + filled;
      if (opcode == kLaunchRam) {
        launch_length = head[2];
        // The parameters go into their own array, since the records before the launch have yet to
        // be sent from the buffer.
        if (launch_length > 0 && !ReadFully(fd, launch_params, launch_length, &got)) {
          LOG(ERROR) << "download_passthrough: Failed to read patchram parameters (" << got
                     << ", " << strerror(errno) << ")";
          return false;
        }
        launch = true;
        break;
      }
      record[0] = 0x01;
      memcpy(record + 1, head, 3);
      if (head[2] > 0 && !ReadFully(fd, record + 4, head[2], &got)) {
        LOG(ERROR) << "download_passthrough: Failed to read patchram parameters (" << got << ", "
                   << strerror(errno) << ")";
        return false;
      }
      // One type byte, three header bytes and the parameters: a record of length 5 takes 9 bytes.
      filled += 4 + head[2];
    }
    // Nothing is gathered when the launch record or the end of the file comes first in a round,
    // for instance right after a full batch.
    if (filled > 0) {
      LOG(VERBOSE) << "download_passthrough: Sending " << filled << " bytes of PatchRam data";
      const auto start = std::chrono::steady_clock::now();
      const size_t sent = flow_ == nullptr ? 0 : flow_->SendBatch(buffer.get(), filled);
      // A short count fails the download, as the controller would be left with part of the
      // records. A missing flow control counts as 0 sent and ends here too.
      if (sent != filled) {
        LOG(ERROR) << "download_passthrough: Failed to write PatchRam";
        return false;
      }
      LOG(INFO) << "download_passthrough: Processed " << filled << " bytes of PatchRam in "
                << std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count()
                << " milliseconds";
      total += filled;
    }
    if (launch) {
      LOG(INFO) << StringPrintf("download_passthrough: Sending 0x%04x 0x%02x Launch Ram command",
                                kLaunchRam, launch_length);
      const uint8_t status =
          btbcm_send_command_wait_complete(flow_, kLaunchRam, launch_length, launch_params);
      if (status != 0) {
        LOG(ERROR) << "download_passthrough: Failed to write patchram: "
                   << static_cast<int>(status);
        return false;
      }
      LOG(INFO) << "download_passthrough: total bytes sent " << total;
      return true;
    }
  }
  if (!send_default_launch_ram("download_passthrough")) return false;
  LOG(INFO) << "download_passthrough: total bytes sent " << total;
  return true;
}

bool BtBcmProtocol::read_local_name() {
  DebugAnchor anchor(0x2A, "read_local_name");
  const uint8_t status = btbcm_send_command_wait_complete(flow_, kReadLocalName, 0, nullptr);
  if (status != 0) {
    LOG(ERROR) << "btbcm_read_local_name: Read local name failed: " << static_cast<int>(status);
    return false;
  }
  const std::vector<uint8_t> response = LastResponse();
  std::string name;
  // The name begins after the status and fills its field up with zeros, so reading stops at the
  // first zero or at the end of the event. The bytes 42 54 00 from index 6 give "BT".
  for (size_t i = 6; i < response.size() && response[i] != 0; ++i) {
    name.push_back(static_cast<char>(response[i]));
  }
  {
    // The mutex of the low-power state also guards the name for LocalName(). It is taken after the
    // command has finished, so it is not held during the wait.
    std::lock_guard<std::recursive_mutex> lock(lpm_mutex_);
    local_name_ = name;
  }
  LOG(INFO) << "btbcm_read_local_name: " << name;
  return true;
}

std::string BtBcmProtocol::LocalName() {
  std::lock_guard<std::recursive_mutex> lock(lpm_mutex_);
  return local_name_;
}

// Sets up the host side first, then the timer, then tells the controller. A failure in the later
// two steps undoes the earlier ones through lpm_teardown.
bool BtBcmProtocol::lpm_setup() {
  LOG(INFO) << "lpm_setup";
  if (!hci::shim::LpmSetup()) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(lpm_mutex_);
    stat_ = V1_1::velkhost::bthal_wakelock_stat_t{};
    wake_requests_ = 0;
    sigevent event{};
    // The callback runs on a thread of its own, which is why the time-out handler takes the mutex.
    // The timer is only created here; LpmWakeUp arms it.
    event.sigev_notify = SIGEV_THREAD;
    event.sigev_value.sival_ptr = this;
    event.sigev_notify_function = LpmTimerCallback;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
      LOG(ERROR) << "lpm_setup: cannot create lpm_wake_timer";
      Record(0x41, "lpm_setup: cannot create lpm_wake_timer");
      // Works with the mutex held because it is recursive. timer_created_ is still false, so the
      // teardown does not touch the timer that could not be created.
      lpm_teardown();
      return false;
    }
    timer_created_ = true;
  }
  const bool coprocessor = hci::shim::GetUserialType() == hci::shim::kUserialCoprocessor;
  // The two parameter sets differ only in their second and third bytes, 0x18 here and 0x01 for the
  // coprocessor link.
  const uint8_t uart[12] = {0x01, 0x18, 0x18, 0x01, 0x01, 0x01, 0x01, 0, 0, 0, 0, 0};
  const uint8_t link[12] = {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0, 0, 0, 0, 0};
  const uint8_t status =
      btbcm_send_command_wait_complete(flow_, kSetSleepMode, 12, coprocessor ? link : uart);
  if (status != 0) {
    LOG(ERROR) << "lpm_setup: Unable to enable LPM controller:" << static_cast<int>(status);
    Record(0x49, StringPrintf("lpm_setup: Unable to enable LPM controller: %d", status));
    lpm_teardown();
    return false;
  }
  LOG(INFO) << "lpm_setup: LPM Enabled";
  return true;
}

// Notes a request to transmit and wakes the link if it sleeps. Each call while LPM runs is counted
// and sets wake_requested_, which postpones the suspend; calls that find the link awake do no more
// than that.
bool BtBcmProtocol::LpmWakeUp() {
  if (!hci::shim::IsLpmRunning()) return true;
  std::lock_guard<std::recursive_mutex> lock(lpm_mutex_);
  ++wake_requests_;
  wake_requested_ = true;
  if (awake_) return true;
  Record(0x46, "LpmWakeUp");
  // Taken before the link is woken, so the system cannot suspend in between. If waking fails,
  // lpm_teardown gives it back.
  AcquireWakeLock();
  if (!hci::shim::LpmWakeUp()) {
    lpm_teardown();
    return false;
  }
  awake_ = true;
  stat_.start_timestamp = log_message_timestamp();
  wake_time_ = std::chrono::steady_clock::now();
  if (timer_created_) {
    itimerspec spec{};
    // The timer repeats every 800 ms until it is disarmed, so one arming serves the whole awake
    // period.
    spec.it_value.tv_nsec = 800'000'000;
    spec.it_interval.tv_nsec = 800'000'000;
    if (timer_settime(timer_, 0, &spec, nullptr) != 0) {
      LOG(ERROR) << "LpmWakeUp: cannot arm lpm_wake_timer";
      Record(0x41, "LpmWakeUp: cannot arm lpm_wake_timer");
    }
  }
  return true;
}

// A POSIX timer takes a plain function, so the object travels in sival_ptr.
void BtBcmProtocol::LpmTimerCallback(union sigval value) {
  static_cast<BtBcmProtocol*>(value.sival_ptr)->LpmWakeUpTimeout();
}

void BtBcmProtocol::LpmWakeUpTimeout() {
  std::lock_guard<std::recursive_mutex> lock(lpm_mutex_);
  // Suspends only if no request came since the previous tick. Woken at 0 ms with no further
  // request, the tick at 800 ms just clears the flag and the one at 1600 ms suspends. A request at
  // 900 ms moves that to 2400 ms.
  if (!wake_requested_ && awake_) {
    Record(0x48, "LpmWakeUpTimeout");
    if (!hci::shim::LpmSuspend()) {
      lpm_teardown();
      return;
    }
    awake_ = false;
    stat_.end_timestamp = log_message_timestamp();
    stat_.duration_ms = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - wake_time_)
                                                  .count());
    // The count is the number of LpmWakeUp calls in this awake period; the total runs on since
    // lpm_setup.
    stat_.tx_packet_count = wake_requests_;
    stat_.total_tx_packet_count += wake_requests_;
    // Awake periods of up to 3000 ms still add to the total but are not reported.
    if (stat_.duration_ms > 3000) BtActivitiesLogger::Get().UpdateBthalWakelockStat(stat_);
    wake_requests_ = 0;
    if (timer_created_) {
      // A zero it_value disarms the timer without deleting it, so the next wake-up can arm it
      // again.
      itimerspec spec{};
      timer_settime(timer_, 0, &spec, nullptr);
    }
    // Released last, so the system stays up until the link is suspended and the figures are
    // stored.
    ReleaseWakeLock();
  }
  wake_requested_ = false;
}

// Can be called repeatedly and from a half-finished setup: the flags decide what there is to undo.
// LpmWakeUp and LpmWakeUpTimeout call it with the mutex already held.
void BtBcmProtocol::lpm_teardown() {
  hci::shim::LpmTeardown();
  std::lock_guard<std::recursive_mutex> lock(lpm_mutex_);
  if (timer_created_) {
    itimerspec spec{};
    timer_settime(timer_, 0, &spec, nullptr);
    timer_delete(timer_);
    timer_created_ = false;
    stat_.start_timestamp.clear();
    stat_.end_timestamp.clear();
  }
  if (wakelock_held_) ReleaseWakeLock();
  // A timer callback that was waiting for the mutex now sees the link as not awake and merely
  // clears wake_requested_.
  awake_ = false;
}

// Uses the flow control passed in, not flow_, so it does not depend on Initialize having run. The
// address comes from the device tree, or from a property when that gives no text.
bool BtBcmProtocol::ApplyProvisionBDAddress(hci::HciFlowControl* flow) {
  if (flow == nullptr) return false;
  std::string text;
  if (platform::ReadPathToString("/proc/device-tree/chosen/config/bt_addr", &text)) {
    // Keeps the first line. Without a newline, find returns npos and the whole text stays.
    text = text.substr(0, text.find('\n'));
  }
  if (text.empty()) text = GetProperty("ro.vendor.bluetooth.evb_bdaddr", "");
  if (text.empty()) {
    DebugCentral::Get().ReportBqrError(V1_1::velkhost::debug::kHostBdaddrFault,
                                       "Can't fetch the provisioning BDA");
  }
  uint8_t a[6] = {};
  char trailing = 0;
  int fields = sscanf(text.c_str(), "%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx%1c", &a[0], &a[1],
                      &a[2], &a[3], &a[4], &a[5], &trailing);
  // Text without colons stops the first scan after one field, so it is scanned again as twelve
  // digits in a row.
  if (fields < 6) {
    fields = sscanf(text.c_str(), "%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%1c", &a[0], &a[1], &a[2],
                    &a[3], &a[4], &a[5], &trailing);
  }
  if (fields < 6) {
    DebugCentral::Get().ReportBqrError(V1_1::velkhost::debug::kHostBdaddrFault,
                                       "Can't fetch the provisioning BDA");
  }
  // The first text byte is the most significant; no log shows a whole address.
  bluetooth_hal::hci::BluetoothAddress address;
  for (size_t i = 0; i < 6; ++i) address.bytes[i] = a[i];
  LOG(INFO) << "Provision: BDADDR <" << address.ToString() << ">";
  // The first two bytes are opcode 0xFC01, low byte first, and 0x06 is the parameter length.
  std::vector<uint8_t> command = {0x01, 0xFC, 0x06};
  // HCI carries an address with its least significant byte first, the reverse of the text. Text
  // that starts with 11 and ends with 66 is sent as 66 first and 11 last.
  for (int i = 5; i >= 0; --i) command.push_back(a[i]);
  LOG(INFO) << "Apply: Send VSC <01 fc 06 " << address.ToString() << ">";

  // Only the status matters here, so the event is not stored and last_response stays with the
  // bring-up commands.
  BtbcmEventWatcher watcher("bthal.bdaddress", kWriteBdAddr, /*store_response=*/false);
  std::future<uint8_t> status_future = watcher.Future();
  flow->RegisterEventWatcher(&watcher);
  VndSnoopLogger::GetInstance().Capture(command, VndSnoopLogger::kOutgoing,
                                        VndSnoopLogger::kCommand);
  flow->Send(1, command.data(), command.size());
  // Bounded like every bring-up command: a controller that never answers
  // must not hold the service's initialize forever.
  bool ok = false;
  if (status_future.wait_for(timeout_) == std::future_status::ready) {
    ok = status_future.get() == 0;
  } else {
    LOG(ERROR) << "ApplyProvisionBDAddress: no completion for the address write";
  }
  flow->UnregisterEventWatcher(&watcher);
  return ok;
}

}  // namespace android::hardware::bluetooth
