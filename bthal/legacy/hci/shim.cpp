// Routes the flow control's traffic, power and low-power calls to one of two transports: the
// registered co-processor side, or the local UART through BtHwControl and H4Protocol.
// InitializeController stores the choice in userial_type, and the routing functions branch on it,
// so it must be set before callbacks are installed and stay set until they are removed.
// InitializeHciHandle brings up the controller, then the flow control, then reading; Deinitialize
// stops reading first and resets the type last. Commands come in through Send, and received bytes
// go from FdWatcher to h4_protocol, which holds the callbacks.
#define LOG_TAG "bthal.shim"

#include "bthal/legacy/hci/shim.h"

#include <android-base/logging.h>
#include <android-base/properties.h>
#include <android-base/stringprintf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "bthal/legacy/conf/config.h"
#include "bthal/legacy/debug/debug_central.h"
#include "bthal/legacy/hci/async_fd_watcher.h"
#include "bthal/legacy/hci/bt_hw_control.h"
#include "bthal/legacy/hci/btbcm_protocol.h"
#include "bthal/legacy/hci/h4_protocol.h"

namespace android::hardware::bluetooth::hci::shim {
namespace {

using android::base::GetProperty;
using android::base::SetProperty;
using android::base::StringPrintf;
using hwcontrol::BtHwControl;
using V1_1::velkhost::debug::DebugCentral;

// Holds kUserialNone until InitializeController selects a transport, and again after Deinitialize.
std::atomic<int> userial_type{kUserialNone};
std::unique_ptr<HciFlowControl> flow_control;
// Exists only when the co-processor is not the transport; InitializeCallback creates it and
// DeinitializeCallback destroys it.
std::unique_ptr<H4Protocol> h4_protocol;
std::atomic<CoprocessorSide*> coprocessor{nullptr};
async::AsyncFdWatcher& FdWatcher() {
  // Allocated once and never freed, so no static destructor tears it down at process exit while
  // its thread may still be running.
  static auto* watcher = new async::AsyncFdWatcher();
  return *watcher;
}

// Compares the first six characters of the hardware id, so the prefix must be exactly six long:
// "0x0007" matches an id such as "0x000712". A missing or shorter id matches no board.
bool BoardIs(const char* prefix) {
  const std::string hwid = GetProperty("ro.boot.cdt_hwid", "");
  return hwid.size() >= 6 && hwid.compare(0, 6, prefix) == 0;
}

CoprocessorSide* Coprocessor() { return coprocessor.load(); }

}  // namespace

void SetCoprocessorSide(CoprocessorSide* side) { coprocessor = side; }

// The shim keeps ownership. The result is null until InitializeHciHandle has succeeded, and a
// pointer kept by the caller is invalid after Deinitialize.
HciFlowControl* CurrentFlowControl() { return flow_control.get(); }

// Only board 0x0007 ties the transport to its boot mode; elsewhere each name is ready. On that
// board an unset mode reads as "default", which matches neither "apc" nor "ukt", so both are
// refused.
bool is_hardware_ready(const std::string& name) {
  if (!BoardIs("0x0007")) return true;
  const std::string mode = GetProperty("ro.boot.bt_mode", "default");
  if (mode == name) {
    LOG(INFO) << "Hardware config is ready for " << name;
    return true;
  }
  LOG(ERROR) << "ERROR: Hardware config is not ready for " << name << ", current is " << mode;
  return false;
}

bool check_bt_offload_cap(const std::string& name) {
  const auto& caps = conf::Config::Get().BtOffloadCap;
  return std::find(caps.begin(), caps.end(), name) != caps.end();
}

// True when the co-processor side should drive the power pin itself. That is the answer unless the
// configured check is enabled and this hardware revision is in the list of exceptions.
bool do_need_ukt_ctrl_bt_power_pin() {
  const conf::Config& config = conf::Config::Get();
  if (!config.UktPowerPinCtrlCheckEnable) return true;
  const std::string stage = GetProperty("ro.boot.hardware.revision", "default");
  const auto& stages = config.HwStageDoesNotCtrlPowerPinFromUkt;
  return std::find(stages.begin(), stages.end(), stage) == stages.end();
}

// Selects a transport without storing it. An override property wins outright: the readiness call
// then serves only to log. Otherwise the first entry of the configured priority list that
// qualifies is taken. With the order 2, 1 and no registered side, 2 is passed over and 1 is
// returned if "apc" is ready.
int get_userial_type() {
  const std::string override_path =
      GetProperty("persist.vendor.bluetooth.uart_path_override", "default");
  if (override_path == "ukt") {
    LOG(DEBUG) << "Override to use UKT path";
    is_hardware_ready("ukt");
    return kUserialCoprocessor;
  }
  if (override_path == "apc") {
    LOG(INFO) << "Override to use APC path";
    is_hardware_ready("apc");
    return kUserialUart;
  }
  const conf::Config& config = conf::Config::Get();
  for (const int type : config.GetUserialTypePriority()) {
    switch (type) {
      case kUserialUart:
        if (is_hardware_ready("apc")) return type;
        break;
      case kUserialCoprocessor:
        // The co-processor needs all of these at once: a registered side, the offload capability,
        // the enabled trunk group and ready hardware. Board 0x0004 also needs a SoC revision above
        // 1; an unset revision reads as 0 and disqualifies it.
        if (Coprocessor() != nullptr && check_bt_offload_cap("UKT") &&
            config.BtOffloadTrunkGroup == "Enabled" && is_hardware_ready("ukt") &&
            (!BoardIs("0x0004") || android::base::GetIntProperty("ro.boot.hw.soc.rev", 0) > 1)) {
          return type;
        }
        break;
      case kUserialKernelDevice:
        return type;
      default:
        LOG(WARNING) << "Warning: Invalid userial type, try to select next userial type";
        break;
    }
  }
  LOG(ERROR) << "ERROR: Select userial type fail, no match userial type.";
  return kUserialNone;
}

// Before start-up and after shut-down nothing is stored, so the selection is worked out afresh for
// the caller and userial_type is left alone.
int GetUserialType() {
  const int type = userial_type;
  return type == kUserialNone ? get_userial_type() : type;
}

// Goes by the stored type, so before InitializeController has run the answer is 4000000 on every
// board.
UartBaudRate RequiredBaudRate() {
  if (userial_type == kUserialCoprocessor && (BoardIs("0x0007") || BoardIs("0x0008"))) {
    return 9600000;
  }
  return 4000000;
}

bool IsBtUartFallback() { return android::base::GetBoolProperty("bluetooth.uart.fallback", false); }

bool IsBtSnoopLogModeOn() {
  return GetProperty("persist.bluetooth.btsnooplogmode", "disabled") == "full";
}

void EnableBtUartFallback() {
  LOG(WARNING) << "EnableBtUartFallback";
  // This board's transport is fixed by its boot mode, so asking for the UART could not take
  // effect; both properties stay untouched.
  if (BoardIs("0x0007")) {
    LOG(WARNING) << "EnableBtUartFallback: hardware unsupported.";
    return;
  }
  // A persist property survives a reboot, while bluetooth.uart.fallback lasts only until the next
  // one.
  SetProperty("persist.bluetooth.disable.accelerate.bt.on", "true");
  SetProperty("bluetooth.uart.fallback", "true");
}

bool InitializeController() {
  const conf::Config& config = conf::Config::Get();
  userial_type = get_userial_type();
  CoprocessorSide* side = Coprocessor();
  // A dead transport is caught before anything is powered. The fallback is requested and the
  // selection run again; the code below goes by the new result.
  if (userial_type == kUserialCoprocessor && side != nullptr && side->IsTransportDead()) {
    const std::string text = StringPrintf("%s: %s", "InitializeController",
                                          ": OZF transport is dead!");
    LOG(WARNING) << text;
    DebugCentral::Get().UpdateRecord(0x61, text);
    EnableBtUartFallback();
    userial_type = get_userial_type();
    if (config.ApmUartSkipSuspend) {
      LOG(INFO) << "InitializeController, disable apm uart skip suspend";
      BtHwControl::Get().UartSkipSuspend(false);
    }
  }
  DebugCentral::Get().UpdateRecord(
      0x4E, StringPrintf("%s: Userial type [%d] be selected", "InitializeController",
                         userial_type.load()));
  if (userial_type == kUserialNone) return false;
  if (userial_type != kUserialCoprocessor) {
    if (check_bt_offload_cap("UKT") && side != nullptr) {
      // This property holds the path used by the previous start since boot. If that was the
      // co-processor, it is told of the switch synchronously, before the UART is powered;
      // otherwise its preparation may run in the background. A failure is only logged, as the UART
      // does not depend on it.
      if (GetProperty("bluetooth.uart.last_uart_path", "default") == "ukt") {
        if (!side->PrepareTransport()) {
          LOG(ERROR) << "InitializeController: Failed PrepareTransport for notifying UKT of "
                        "fallback";
        }
      } else {
        side->PrepareTransportAsync();
      }
    }
    BtHwControl& hw = BtHwControl::Get();
    // Powering off first gives a full power cycle even if the chip was left on by an earlier run.
    hw.PowerControl(false);
    if (!hw.PowerControl(true)) return false;
    if (!hw.UserialOpen()) {
      hw.PowerControl(false);
      return false;
    }
    SetProperty("bluetooth.uart.last_uart_path", "apc");
    return true;
  }
  if (!side->PrepareTransport()) {
    LOG(ERROR) << "InitializeController: PrepareTransport failed";
    return false;
  }
  // Recorded before power-up and open, so even if those fail, a later start on the UART still
  // notifies the co-processor.
  SetProperty("bluetooth.uart.last_uart_path", "ukt");
  const bool pin = do_need_ukt_ctrl_bt_power_pin();
  // With pin control the side cycles the power alone, staying off for 30 ms. Without it
  // BtHwControl switches the power, and the side is cycled while that is off, so the side is
  // already on when power returns.
  if (pin) {
    side->PowerControl(false, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    side->PowerControl(true, true);
  } else {
    BtHwControl::Get().PowerControl(false);
    side->PowerControl(false, false);
    side->PowerControl(true, false);
    BtHwControl::Get().PowerControl(true);
  }
  if (side->UserialOpen(true)) {
    if (config.ApmUartSkipSuspend) {
      LOG(INFO) << "InitializeController, enable apm uart skip suspend";
      BtHwControl::Get().UartSkipSuspend(true);
    }
    return true;
  }
  // Undoes the steps above: power off on whichever parts were switched on, then release of the
  // prepared transport.
  side->PowerControl(false, pin);
  if (!pin) BtHwControl::Get().PowerControl(false);
  side->Deinitialize();
  return false;
}

HciFlowControl* InitializeHciHandle(PacketCallback event_cb, PacketCallback acl_cb,
                                    PacketCallback sco_cb, PacketCallback iso_cb,
                                    PacketCallback thread_cb) {
  // Must come first: constructing the flow control calls InitializeCallback, which needs the
  // chosen type and, for the UART, an open descriptor.
  if (!InitializeController()) {
    LOG(ERROR) << "InitializeHciHandle: Failed to initialize the controller";
    return nullptr;
  }
  flow_control = std::make_unique<HciFlowControl>(std::move(event_cb), std::move(acl_cb),
                                                  std::move(sco_cb), std::move(iso_cb),
                                                  std::move(thread_cb));
  if (userial_type != kUserialCoprocessor) {
    // Reading starts last, when h4_protocol and flow_control both exist, so the first bytes
    // already find their receiver. The co-processor delivers through its own callbacks and needs
    // no descriptor here.
    FdWatcher().WatchFdForNonBlockingReads(BtHwControl::Get().UserialFd(), [](int fd) {
      if (h4_protocol == nullptr) {
        LOG(WARNING) << "operator(): h4_protocol == nullptr";
        return;
      }
      h4_protocol->OnDataReady(fd);
    });
  }
  return flow_control.get();
}

void InitializeCallback(PacketCallback event, PacketCallback acl, PacketCallback sco,
                        PacketCallback iso, PacketCallback thread) {
  if (userial_type == kUserialCoprocessor) {
    if (CoprocessorSide* side = Coprocessor()) {
      side->InitializeCallback(std::move(event), std::move(acl), std::move(sco), std::move(iso),
                               std::move(thread));
    }
    return;
  }
  h4_protocol = std::make_unique<H4Protocol>(BtHwControl::Get().UserialFd(), std::move(event),
                                             std::move(acl), std::move(sco), std::move(iso),
                                             std::move(thread));
}

// Runs from the HciFlowControl destructor and branches on userial_type, so the type must still be
// the one the callbacks were installed under.
void DeinitializeCallback() {
  if (userial_type == kUserialCoprocessor) {
    if (CoprocessorSide* side = Coprocessor()) side->DeinitializeCallback();
    return;
  }
  h4_protocol.reset();
}

void DeinitializeController() {
  LOG(INFO) << "DeinitializeController";
  BtHwControl& hw = BtHwControl::Get();
  if (userial_type == kUserialCoprocessor) {
    CoprocessorSide* side = Coprocessor();
    if (side == nullptr) return;
    side->UserialOpen(false);
    const bool pin = do_need_ukt_ctrl_bt_power_pin();
    if (!pin) hw.PowerControl(false);
    side->PowerControl(false, pin);
    side->Deinitialize();
    return;
  }
  if (conf::Config::Get().BtHalRecoveryByRestart) {
    hw.UserialCloseTimeout();
  } else {
    hw.UserialClose();
  }
  hw.PowerControl(false);
}

void Deinitialize() {
  LOG(INFO) << "Deinitialize";
  // The reader thread stops first, so that it cannot call into h4_protocol while that is being
  // destroyed below.
  if (userial_type != kUserialCoprocessor) FdWatcher().stopThread();
  if (flow_control != nullptr) {
    // The debug centre's event watchers are registered on this flow control
    // and unregister themselves from it: they go first.
    DebugCentral::Get().StopMonitor();
    // Halt takes the flow-control mutex and so waits for a send or event step that holds it. It
    // has to follow the monitor's stop because unregistering is ignored once halted.
    flow_control->Halt();
    flow_control.reset();
  }
  DeinitializeController();
  // Cleared last, since removing the callbacks and shutting down the controller both choose their
  // branch by it.
  userial_type = kUserialNone;
}

// Cuts power only: the transport stays open, and the flow control and the selected type are kept.
void PowerDown() {
  LOG(INFO) << "PowerDown";
  CoprocessorSide* side = Coprocessor();
  if (userial_type == kUserialCoprocessor && side != nullptr) {
    if (do_need_ukt_ctrl_bt_power_pin()) {
      side->PowerControl(false, true);
    } else {
      BtHwControl::Get().PowerControl(false);
      side->PowerControl(false, false);
    }
    return;
  }
  BtHwControl::Get().PowerControl(false);
}

void CatchException(V1_1::velkhost::debug::BqrErrorCode code, const std::string& text) {
  BtBcmProtocol::Get().Shutdown();
  DebugCentral::Get().ReportBqrError(code, text);
}

size_t Send(uint8_t type, const uint8_t* data, size_t length, bool command) {
  if (userial_type == kUserialCoprocessor) {
    CoprocessorSide* side = Coprocessor();
    return side == nullptr ? 0 : side->SendHci(type, data, length, command);
  }
  // Marks the queue head as sent just before it is written. The co-processor branch leaves this to
  // the side, which calls SetFlowControlBusy from its own SendHci.
  if (command && flow_control != nullptr) flow_control->SetBusy();
  if (h4_protocol == nullptr) return 0;
  return h4_protocol->Send(type, data, length);
}

size_t SendBatch(const uint8_t* data, size_t length, bool flag) {
  if (userial_type == kUserialCoprocessor) {
    CoprocessorSide* side = Coprocessor();
    return side == nullptr ? 0 : side->SendHciBatch(data, length, flag);
  }
  LOG(ERROR) << "SendBatch unsupported without UKT passthrough";
  // A result of 0 makes HciFlowControl::SendBatch fall back to sending the packets one by one.
  return 0;
}

bool IsFlowControlBusy() { return flow_control != nullptr && flow_control->IsBusy(); }

void SetFlowControlBusy() {
  if (flow_control != nullptr) flow_control->SetBusy();
}

bool BaudrateChange(UartBaudRate rate) {
  if (userial_type == kUserialCoprocessor) {
    if (CoprocessorSide* side = Coprocessor()) side->BaudrateChange(rate);
    return true;
  }
  BtHwControl::Get().BaudrateChange(rate);
  return true;
}

bool LpmSetup() {
  if (userial_type == kUserialCoprocessor) {
    CoprocessorSide* side = Coprocessor();
    return side != nullptr && side->LpmEnable(true);
  }
  return BtHwControl::Get().LpmSetup();
}

void LpmTeardown() {
  if (userial_type == kUserialCoprocessor) {
    if (CoprocessorSide* side = Coprocessor()) side->LpmEnable(false);
    return;
  }
  BtHwControl::Get().LpmTeardown();
}

// The co-processor path has nothing to do here or in LpmWakeUp and reports success, so callers can
// wake the link before each write without knowing the transport.
bool LpmSuspend() {
  return userial_type == kUserialCoprocessor ? true : BtHwControl::Get().LpmSuspend();
}

bool LpmWakeUp() {
  return userial_type == kUserialCoprocessor ? true : BtHwControl::Get().LpmWakeUp();
}

bool IsUserialReady() {
  if (userial_type == kUserialCoprocessor) {
    CoprocessorSide* side = Coprocessor();
    return side != nullptr && side->IsUserialReady();
  }
  return BtHwControl::Get().UserialFd() >= 0;
}

bool IsLpmRunning() {
  if (userial_type == kUserialCoprocessor) {
    CoprocessorSide* side = Coprocessor();
    return side != nullptr && side->IsLpmRunning();
  }
  return BtHwControl::Get().IsLpmOpen();
}

bool IsInitialized() { return flow_control != nullptr && IsUserialReady(); }

void GetTlDebugDump(int fd, const std::string& a, const std::string& b) {
  if (userial_type == kUserialCoprocessor) {
    if (CoprocessorSide* side = Coprocessor()) side->GetChreDebugDump(fd, a, b);
    return;
  }
  BtHwControl::Get().GetFsDebugDump(fd, a);
  BtHwControl::Get().GetFsDebugDump(fd, b);
}

}  // namespace android::hardware::bluetooth::hci::shim
