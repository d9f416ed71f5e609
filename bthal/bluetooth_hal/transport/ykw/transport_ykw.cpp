// Brings the Bluetooth chip up and down over the co-processor link and passes HCI packets in both
// directions. Initialize prepares the link, power-cycles the chip, opens the UART and only then
// installs the receive callbacks; Cleanup takes this down again. Send separates the type byte from
// the packet, and the receive callbacks put it back. HAL state changes set the baud rate and,
// during firmware download, switch Send to batches. callback_ and active_ tell Cleanup whether
// there is anything to undo.
#define LOG_TAG "bluetooth_hal.transport.ykw"

#include "bthal/bluetooth_hal/transport/ykw/transport_ykw.h"

#include <android-base/logging.h>
#include <android-base/properties.h>

#include <thread>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bthal/bluetooth_hal/launcher/is_ivk_chip.h"

namespace bluetooth_hal::transport {
namespace {

using config::HalConfigLoader;
using namespace std::chrono_literals;

constexpr uint8_t kCommand = 0x01;

// Type bytes that Send passes on unchanged: the standard HCI UART types 1 to 5, plus 0x70 and
// 0x7E. For other values Send uses type 0.
bool IsPacketType(uint8_t type) {
  return (type >= 0x01 && type <= 0x05) || type == 0x70 || type == 0x7E;
}

}  // namespace

TransportYkw::TransportYkw() : TransportYkw(Helper::Get()) {}

TransportYkw::TransportYkw(Helper& helper) : helper_(helper) {}

TransportYkw::~TransportYkw() { Cleanup(); }

bool TransportYkw::PowerSwitch(bool on) { return power_.PowerControl(on); }

bool TransportYkw::Initialize(TransportInterfaceCallback* callback) {
  TransportInterface::Subscribe(*this);
  callback_ = callback;
  auto& config = HalConfigLoader::GetLoader();
  const bool skip_suspend = config.IsHpUartSkipSuspendSupported();
  if (helper_.IsTransportDead() && skip_suspend) {
    // The UART skip-suspend switch belongs to the legacy hardware control,
    // which this build does not have: logged only.
    LOG(INFO) << "Initialize" << ": Disable apm uart skip suspend.";
  }
  // This return leaves callback_ set and the subscription in place, so a later Cleanup, or the
  // destructor, still unsubscribes, deinitializes the helper and reports the transport as closed.
  if (!helper_.PrepareTransport()) {
    LOG(INFO) << "Initialize" << ": PrepareTransport failed.";
    return false;
  }
  android::base::SetProperty("bluetooth.uart.last_uart_path", "ukt");

  const bool by_coprocessor = config.IsBtPowerControlledByLpp();
  bool powered = false;
  // Here the chip has a local switch as well, so both sides are turned off first. Then the
  // co-processor, the local switch and the UART come up in turn, each tried only if the one before
  // it succeeded.
  if (!by_coprocessor) {
    PowerSwitch(false);
    helper_.PowerControl(false, false);
    if (!helper_.PowerControl(true, false)) {
      LOG(ERROR) << "Initialize" << ": Failed to send control command through YKW.";
    } else if (!PowerSwitch(true)) {
      LOG(ERROR) << "Initialize" << ": Failed to power on bluetooth chip.";
    } else if (!helper_.UserialOpen(true)) {
      LOG(ERROR) << "Initialize" << ": Failed to power on uart port.";
      PowerSwitch(false);
      helper_.PowerControl(false, false);
    } else {
      powered = true;
    }
  } else {
    helper_.PowerControl(false, true);
    // Leaves at least 30 ms between the end of the off request and the on request; the calling
    // thread is blocked meanwhile.
    std::this_thread::sleep_for(30ms);
    if (!helper_.PowerControl(true, true)) {
      LOG(ERROR) << "Initialize" << ": Failed to power on bluetooth chip.";
    } else if (!helper_.UserialOpen(true)) {
      LOG(ERROR) << "Initialize" << ": Failed to power on uart port.";
      helper_.PowerControl(false, true);
    } else {
      powered = true;
    }
  }
  // Undoes the subscription and the callback here, so a later Cleanup returns at once and the
  // caller sees only the false result, with no OnTransportClosed.
  if (!powered) {
    helper_.Deinitialize();
    TransportInterface::Unsubscribe(*this);
    callback_ = nullptr;
    return false;
  }
  if (skip_suspend) LOG(INFO) << "Initialize" << ": Enable apm uart skip suspend.";

  // Makes one callback per packet type. The helper delivers bytes without the type, so it is put
  // in front: an event 0e 04 01 arrives at the router as 04 0e 04 01. The callbacks hold this, so
  // Cleanup must remove them before the object goes.
  auto deliver = [this](uint8_t type) {
    return [this, type](const std::vector<uint8_t>& bytes) {
      hci::HalPacket packet;
      packet.reserve(bytes.size() + 1);
      packet.push_back(type);
      packet.Append(bytes);
      OnPacketReady(packet);
    };
  };
  helper_.InitializeCallback(deliver(0x04), deliver(0x02), deliver(0x03), deliver(0x05),
                             deliver(0x70));
  active_ = true;
  // Kept for kBtChipReady and Cleanup. It is false until a first Initialize succeeds, so cleaning
  // up after a failed first start sends no low power request.
  low_power_mode_supported_ = config.IsLowPowerModeSupported();
  return true;
}

void TransportYkw::OnPacketReady(const hci::HalPacket& packet) {
  TransportInterfaceCallback* callback = callback_;
  if (callback == nullptr) {
    LOG(WARNING) << "OnPacketReady" << ": Transport is not initialized.";
    return;
  }
  callback->OnTransportPacketReady(packet);
}

// Normally splits the packet: 01 03 0c 00 becomes type 1 with body 03 0c 00. The first byte is
// left out of the body even when it is no known type. An empty packet is passed on as type 0 with
// a null body of length 0.
bool TransportYkw::Send(const hci::HalPacket& packet) {
  const uint8_t type = !packet.empty() && IsPacketType(packet[0]) ? packet[0] : 0;
  if (TransportInterface::GetHalState() == HalState::kFirmwareDownloading) {
    LOG(INFO) << "Send" << ": Batching HCI packet during firmware download.";
    // A batch can hold several commands, so the whole buffer goes out with its type bytes. This
    // applies to any packet sent in this state, ACL included.
    const size_t count = helper_.SendHciBatch(packet.data(), packet.size(), false);
    LOG(INFO) << "Send" << ": Sent " << count << " bytes in batch to YKW.";
    return count != 0;
  }
  const uint8_t* body = packet.empty() ? nullptr : packet.data() + 1;
  const size_t length = packet.empty() ? 0 : packet.size() - 1;
  return helper_.SendHci(type, body, length, type == kCommand) != 0;
}

// Both ends of the firmware download use 115200, and the fast rate applies while the image loads
// and again once the firmware is ready.
void TransportYkw::NotifyHalStateChange(HalState state) {
  switch (state) {
    case HalState::kPreFirmwareDownload:
    case HalState::kFirmwareDownloadCompleted:
      LOG(INFO) << "NotifyHalStateChange" << ": Changing baudrate to " << 115200;
      helper_.BaudrateChange(115200);
      break;
    case HalState::kFirmwareDownloading:
    case HalState::kFirmwareReady: {
      const uint32_t rate = IsIvkChip() ? 9600000 : 4000000;
      LOG(INFO) << "NotifyHalStateChange" << ": Changing baudrate to " << rate;
      helper_.BaudrateChange(rate);
      break;
    }
    case HalState::kBtChipReady:
      // Failure is only logged; the transport goes on without low power mode.
      if (low_power_mode_supported_ && !helper_.LpmEnable(true))
        LOG(WARNING) << "NotifyHalStateChange" << ": Failed to enable low power mode (LPM).";
      break;
    default:
      break;
  }
}

void TransportYkw::Cleanup() {
  // Makes a second call harmless, such as the destructor's after an explicit Cleanup. Testing
  // callback_ too lets the cleanup run after a failed PrepareTransport, when active_ is still
  // false.
  if (!active_ && callback_ == nullptr) return;
  // Comes first so that a HAL state change no longer sends baud rate or low power requests during
  // the shutdown. Those below go through the helper and so must come before its Deinitialize.
  TransportInterface::Unsubscribe(*this);
  if (low_power_mode_supported_) helper_.LpmEnable(false);
  helper_.UserialOpen(false);
  const bool by_coprocessor = HalConfigLoader::GetLoader().IsBtPowerControlledByLpp();
  if (!by_coprocessor) PowerSwitch(false);
  helper_.PowerControl(false, by_coprocessor);
  helper_.Deinitialize();
  helper_.DeinitializeCallback();
  // Called once the helper is down, and cleared afterwards so that the close is reported once per
  // Initialize.
  if (callback_ != nullptr) callback_->OnTransportClosed();
  callback_ = nullptr;
  active_ = false;
}

}  // namespace bluetooth_hal::transport
