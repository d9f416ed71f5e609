// Runs the controller link over a UART, from power-up to power-off. Initialize powers the device,
// opens the port and starts a DataProcessor, whose packets go to the callback; Cleanup stops these
// in turn and reports the closure. Send wakes the link, writes and restarts the idle timer, whose
// expiry suspends the link again. HAL state changes set the UART speed and, once the firmware is
// ready, bring up low-power mode. lpm_mutex_ guards the resume flag and the send counters, and is
// recursive because the low-power methods call one another while holding it.
#define LOG_TAG "bluetooth_hal.transport.uart_h4"

#include "bluetooth_hal/transport/transport_uart_h4.h"

#include <android-base/logging.h>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/log_helper.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/power/wakelock.h"

namespace bluetooth_hal::transport {
namespace {

// The same speed that UartManager::Open configures, so the port has it from opening until the
// first change of state asks for another.
constexpr uart::BaudRate kBootBaudRate = 115200;

config::HalConfigLoader& Config() { return config::HalConfigLoader::GetLoader(); }

}  // namespace

TransportUartH4::TransportUartH4(std::chrono::milliseconds idle_time, util::TimerManager& timers)
    : idle_time_(idle_time), idle_timer_(timers) {}

TransportUartH4::~TransportUartH4() {
  {
    // Waits for an idle callback that is running; later ones do nothing.
    std::lock_guard<std::mutex> lock(idle_target_->mutex);
    // Cut off first, before any member is torn down, so that a late timer callback finds null
    // instead of a half-destroyed transport.
    idle_target_->transport = nullptr;
  }
  TransportInterface::Unsubscribe(*this);
  data_processor_.reset();
  {
    std::lock_guard<std::recursive_mutex> lock(lpm_mutex_);
    if (idle_timer_.IsScheduled()) idle_timer_.Cancel();
  }
  // Cleanup clears callback_, so this reports a closure only when the transport is destroyed
  // without a Cleanup after its last Initialize.
  if (callback_ != nullptr) callback_->OnTransportClosed();
  // UartManager and PowerManager close their descriptors.
}

bool TransportUartH4::Initialize(TransportInterfaceCallback* callback) {
  LOG(INFO) << __func__ << ": Initializing UART H4 transport.";
  TransportInterface::Subscribe(*this);
  // Stored before the first step that can fail. If power-on fails, Cleanup calls OnTransportClosed
  // and only then does Initialize return false.
  callback_ = callback;

  // Switching off first makes the device go through a full power cycle; the result of this step
  // does not matter, only that of switching on.
  PowerControl(false);
  if (!PowerControl(true)) {
    LOG(ERROR) << __func__ << ": Cannot power on the device.";
    Cleanup();
    return false;
  }
  const bool opened = UartManager::Open();
  LOG(INFO) << "InitializeDataPath" << ": UART open: " << (opened ? "successfully." : "failed.");
  if (!opened) {
    LOG(ERROR) << __func__ << ": Cannot initialize the data path.";
    Cleanup();
    return false;
  }
  ConfigRxWakelockTime(Config().GetKernelRxWakelockTimeMilliseconds());
  if (!IsTransportActive()) {
    LOG(ERROR) << __func__ << ": Transport is not active.";
    Cleanup();
    return false;
  }
  util::AndroidBaseWrapper::GetWrapper().SetProperty("bluetooth.uart.last_uart_path", "apc");

  // Both lambdas capture this, so the processor has to be destroyed before the transport's other
  // members.
  data_processor_ = std::make_unique<DataProcessor>(
      uart_fd_,
      [this](const hci::HalPacket& packet) {
        LOG(VERBOSE) << __func__ << ": Packet ready from data processor, notifying callback.";
        if (callback_ != nullptr) callback_->OnTransportPacketReady(packet);
      },
      ConnectionTracker::GetTracker(),
      [this] {
        // The peer went away; Cleanup() closes the UART and powers off.
        LOG(ERROR) << "TerminateDataPath" << ": UART closed by the controller side.";
        // Only reports the loss. Calling Cleanup here would destroy the processor from inside its
        // own callback.
        if (callback_ != nullptr) callback_->OnTransportClosed();
      });
  // Started after data_processor_ is assigned, so a packet callback that answers through Send
  // finds it set.
  data_processor_->StartProcessing();
  LOG(INFO) << __func__ << ": Initialization is completed.";
  return true;
}

void TransportUartH4::Cleanup() {
  LOG(INFO) << __func__ << ": Cleaning up UART H4 transport.";
  TransportInterface::Unsubscribe(*this);
  // The reader must end before the descriptor closes, or it could read from a number the system
  // has already given to another file.
  data_processor_.reset();
  LOG(DEBUG) << "TerminateDataPath" << ": Terminating data path (UART close).";
  UartManager::Close();
  TeardownLowPowerMode();
  PowerControl(false);
  if (callback_ != nullptr) {
    TransportInterfaceCallback* callback = callback_;
    // Cleared before the call, so a nested or second Cleanup, or the destructor, does not report
    // the closure again.
    callback_ = nullptr;
    callback->OnTransportClosed();
  }
}

bool TransportUartH4::Send(const hci::HalPacket& packet) {
  if (!data_processor_) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(lpm_mutex_);
    ++sends_in_flight_;
    // Makes earlier timers stale before the link is touched: if a timer set with generation 7
    // fires now, the value is already 8 and OnIdle(7) returns.
    ++idle_generation_;
  }
  if (!ResumeFromLowPowerMode()) {
    LOG(WARNING) << __func__ << ": Failed to resume from low power mode after sending packet.";
  }
  const size_t written = data_processor_->Send(packet.bytes());
  if (written < packet.size()) LOG(ERROR) << __func__ << ": Failed to send packet.";
  {
    std::lock_guard<std::recursive_mutex> lock(lpm_mutex_);
    --sends_in_flight_;
    // Without a resumed link there is nothing to suspend, so no timer is set. A short write still
    // restarts the idle time: 6 of 10 bytes written gives false, but the timer runs.
    if (resumed_) {
      if (idle_timer_.IsScheduled()) idle_timer_.Cancel();
      idle_timer_.Schedule(
          [target = idle_target_, generation = idle_generation_] {
            std::lock_guard<std::mutex> target_lock(target->mutex);
            if (target->transport != nullptr) target->transport->OnIdle(generation);
          },
          idle_time_);
    }
  }
  return written == packet.size();
}

bool TransportUartH4::ResumeFromLowPowerMode() {
  std::lock_guard<std::recursive_mutex> lock(lpm_mutex_);
  HAL_LOG(VERBOSE) << __func__ << ": Attempting to resume from low power mode.";
  const bool supported = Config().IsLowPowerModeSupported();
  const bool set_up = IsLowPowerModeSetupCompleted();
  if (!supported || !set_up || resumed_) {
    LOG(VERBOSE) << __func__ << ": LPM not supported (" << supported << "), or not setup ("
                 << set_up << "), or already resumed (" << resumed_ << "). Skipping resume.";
    return true;
  }
  // The vote is taken before the link wakes, and the resumed_ check above keeps it to one vote for
  // each resume.
  if (transport_wakelock_enabled_) {
    util::power::Wakelock::GetWakelock().Acquire(util::power::WakeSource::kTransport);
  }
  // The class name is needed: an unqualified call would come back to this override.
  if (!PowerManager::ResumeFromLowPowerMode()) {
    LOG(ERROR) << __func__ << ": PowerManager failed to resume from low power mode.";
    // Not resumed, so no suspend would ever withdraw this vote.
    if (transport_wakelock_enabled_) {
      util::power::Wakelock::GetWakelock().Release(util::power::WakeSource::kTransport);
    }
    return false;
  }
  resumed_ = true;
  HAL_LOG(VERBOSE) << __func__ << ": Successfully resumed from low power mode.";
  return true;
}

bool TransportUartH4::SuspendToLowPowerMode() {
  std::lock_guard<std::recursive_mutex> lock(lpm_mutex_);
  LOG(VERBOSE) << __func__ << ": Attempting to suspend to low power mode.";
  if (!Config().IsLowPowerModeSupported() || !IsLowPowerModeSetupCompleted() || !resumed_) {
    LOG(VERBOSE) << __func__
                 << ": LPM not supported, or not setup, or not resumed. Skipping suspend.";
    return true;
  }
  if (transport_wakelock_enabled_) {
    util::power::Wakelock::GetWakelock().Release(util::power::WakeSource::kTransport);
  }
  // On failure resumed_ stays true, so a later idle expiry or the teardown tries again.
  if (!PowerManager::SuspendToLowPowerMode()) {
    LOG(ERROR) << __func__ << ": PowerManager failed to suspend to low power mode.";
    return false;
  }
  resumed_ = false;
  LOG(VERBOSE) << __func__ << ": Successfully suspend to low power mode.";
  return true;
}

void TransportUartH4::OnIdle(uint64_t generation) {
  std::lock_guard<std::recursive_mutex> lock(lpm_mutex_);
  // Both tests are needed. If sends 8 and 9 overlap, the first to finish sets a timer with
  // generation 9. Should it expire during the other write, the generation matches and only the
  // count of 1 prevents a suspend; the second send then sets a new timer.
  if (generation != idle_generation_ || sends_in_flight_ > 0) return;
  SuspendToLowPowerMode();
}

bool TransportUartH4::IsLowPowerModeSetupCompleted() const {
  return PowerManager::IsLowPowerModeSetupCompleted();
}

bool TransportUartH4::SetupLowPowerMode() {
  if (!Config().IsLowPowerModeSupported()) {
    LOG(INFO) << __func__ << ": Low power mode not supported by config. Skipping setup.";
    return true;
  }
  const bool result = PowerManager::SetupLowPowerMode();
  LOG(INFO) << __func__ << ": Low power mode setup " << (result ? "succeeded" : "failed");
  return result;
}

void TransportUartH4::TeardownLowPowerMode() {
  LOG(DEBUG) << __func__ << ": Tearing down low power mode.";
  if (!Config().IsLowPowerModeSupported()) {
    LOG(INFO) << __func__ << ": Low power mode not supported by config. Skipping teardown.";
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(lpm_mutex_);
  if (idle_timer_.IsScheduled()) idle_timer_.Cancel();
  // Has to come before PowerManager's teardown, because suspending acts only while the setup
  // counts as completed. It also gives up the transport wakelock.
  SuspendToLowPowerMode();
  PowerManager::TeardownLowPowerMode();
}

void TransportUartH4::SetBaudRateForState(uart::BaudRate rate, HalState state) {
  LOG(DEBUG) << __func__ << ": Updating UART baud rate to " << rate << " for state "
             << HalStateToString(state);
  UpdateBaudRate(rate);
}

void TransportUartH4::NotifyHalStateChange(HalState state) {
  LOG(INFO) << __func__ << ": HAL state changed to " << HalStateToString(state) << " ("
            << static_cast<int>(state) << ")";
  // With a configured rate of 4000000 the port goes 115200, 4000000, 115200, 4000000 through the
  // four states handled here.
  switch (state) {
    case HalState::kPreFirmwareDownload:
      SetBaudRateForState(kBootBaudRate, state);
      break;
    case HalState::kFirmwareDownloading:
      SetBaudRateForState(Config().GetUartBaudRate(TransportType::kUartH4), state);
      break;
    case HalState::kFirmwareDownloadCompleted:
      SetBaudRateForState(kBootBaudRate, state);
      break;
    case HalState::kFirmwareReady:
      SetBaudRateForState(Config().GetUartBaudRate(TransportType::kUartH4), state);
      LOG(DEBUG) << __func__ << ": Setting up LPM for FirmwareReady state.";
      SetupLowPowerMode();
      // Setup has to come first, since a resume without it is skipped. No timer is set here, so
      // the link stays awake until a Send has finished and the idle time has passed.
      ResumeFromLowPowerMode();
      break;
    default:
      LOG(DEBUG) << __func__ << ": No action for HAL state " << static_cast<int>(state);
      break;
  }
}

}  // namespace bluetooth_hal::transport
