// Joins one stack session to the HCI router: outgoing packets are checked for shape and HAL state
// before they are sent, and incoming packets are sorted by type onto the session's callback.
// Initialize stores the callback before it starts the router, the router's state changes then
// settle the result, and Close drops the callback before it stops the router. A set callback is
// what marks a session as open. SIGTERM and the death of the stack's process end in the same Close
// path or in killing the process, with the signal work moved to a helper thread through a pipe.
#define LOG_TAG "bluetooth_hal.hci"

#include "bluetooth_hal/hci_proxy/bluetooth_hci.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/debug/debug_monitor.h"
#include "bluetooth_hal/debug/log_helper.h"
#include "bluetooth_hal/extensions/finder/bluetooth_finder_handler.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/util/power/wakelock.h"
#include "bluetooth_hal/util/system_call_wrapper.h"

namespace bluetooth_hal::hci {
namespace {

using debug::AnchorType;
using debug::DurationTracker;
using util::power::WakeSource;

// Set by the first HandleSignal and not cleared again. Close reads it to choose the router's
// Cleanup instead of its Close.
std::atomic<bool> g_signal_handled{false};

// The router's view of the core.
class HciCallback : public HciRouterCallback {
 public:
  HciCallback(std::function<void(const HalPacket&)> on_packet,
              std::function<void(HalState, HalState)> on_state)
      : on_packet_(std::move(on_packet)), on_state_(std::move(on_state)) {}
  // Both packet hooks feed the same function, so answers to commands reach the stack by the same
  // path as other packets.
  void OnCommandCallback(const HalPacket& packet) override { on_packet_(packet); }
  void OnPacketCallback(const HalPacket& packet) override { on_packet_(packet); }
  void OnHalStateChanged(HalState new_state, HalState old_state) override {
    on_state_(new_state, old_state);
  }

 private:
  std::function<void(const HalPacket&)> on_packet_;
  std::function<void(HalState, HalState)> on_state_;
};

std::string SizeText(const HalPacket& packet) { return std::to_string(packet.size()) + " bytes"; }

// SIGTERM: the handler writes the signal number to a pipe; one thread reads
// it and does the work outside signal context.
int g_signal_pipe[2] = {-1, -1};

// Restricted to async-signal-safe work, hence a bare write and no logging or locking. errno is
// saved because the interrupted code may be about to read it after a failed call of its own.
void OnSigterm(int signal) {
  const int saved_errno = errno;
  if (write(g_signal_pipe[1], &signal, sizeof(signal)) < 0) {
    // Nothing can be done in signal context.
  }
  errno = saved_errno;
}

void SignalLoop() {
  int signal = 0;
  while (true) {
    const ssize_t n = read(g_signal_pipe[0], &signal, sizeof(signal));
    // A number this small is written to a pipe in one piece, so a full-sized read is one signal.
    // An interrupted read is retried; end of file or another error ends the thread.
    if (n == static_cast<ssize_t>(sizeof(signal))) {
      BluetoothHci::GetHci().HandleSignal(signal);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

}  // namespace

int ToPlatformHciStatus(BluetoothHciStatus status) {
  switch (status) {
    case BluetoothHciStatus::kSuccess:
      return 0;
    case BluetoothHciStatus::kAlreadyInitialized:
      return 1;
    case BluetoothHciStatus::kInitializationError:
      return 3;
  }
  // There is no default label, so the compiler can warn when a new status lacks a case. A value
  // outside the enumerators lands here.
  return 4;
}

BluetoothHci& BluetoothHci::GetHci() {
  // Not destroyed at exit, because the detached signal thread and the router's callbacks may still
  // be using it.
  static BluetoothHci* const kHci = new BluetoothHci();
  return *kHci;
}

BluetoothHci::BluetoothHci() {
  HciRouter::GetRouter();
  debug::StartDebugMonitors();
}

void BluetoothHci::InstallSigtermHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The order matters: the pipe must exist before the reader blocks on it, and both must be
    // ready before the handler can fire. If the pipe cannot be made, no handler is installed and
    // SIGTERM keeps its previous action.
    if (pipe2(g_signal_pipe, O_CLOEXEC) != 0) {
      PLOG(ERROR) << "InstallSigtermHandler"
                  << ": Cannot create the signal pipe";
      return;
    }
    std::thread(SignalLoop).detach();
    struct sigaction action = {};
    action.sa_handler = OnSigterm;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted resume after the handler instead of failing with EINTR in
    // unrelated threads.
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGTERM, &action, nullptr) != 0) {
      PLOG(ERROR) << "InstallSigtermHandler"
                  << ": Cannot install the SIGTERM handler";
    }
  });
}

bool BluetoothHci::Initialize(const std::shared_ptr<BluetoothHciCallback>& callback) {
  auto& wakelock = util::power::Wakelock::GetWakelock();
  bool initialized = true;
  {
    DurationTracker tracker(AnchorType::kHciInitialize, "Initialize");
    wakelock.Acquire(WakeSource::kInitialize);
    HAL_LOG(INFO) << __func__ << ": Initializing Bluetooth HAL, cb=" << callback.get();

    std::shared_ptr<HciCallback> router_callback;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      // The test and the assignment below share one lock, so of two simultaneous callers exactly
      // one opens the session and the other is told that it is already open.
      if (callback_) {
        HAL_LOG(WARNING) << __func__ << ": The HAL has already been initialized!";
        // The platform's status for exactly this case: the open session is
        // untouched and the hardware did not fail.
        if (callback) callback->InitializationComplete(BluetoothHciStatus::kAlreadyInitialized);
        initialized = false;
      } else {
        callback_ = callback;
        // Set before the router is started, because a state change may arrive from another thread
        // while the router is still initialising, and HandleHalStateChanged ignores changes while
        // this flag is false.
        initializing_ = true;
        router_callback = std::make_shared<HciCallback>(
            [this](const HalPacket& packet) { DispatchPacketToStack(packet); },
            [this](HalState new_state, HalState old_state) {
              HandleHalStateChanged(new_state, old_state);
            });
      }
    }
    // Called without mutex_, so router threads can enter the two callbacks bound above while this
    // call is still running.
    if (initialized && !HciRouter::GetRouter().Initialize(router_callback)) {
      HAL_LOG(ERROR) << __func__ << ": Failed to initialize HciRouter!";
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      // Dropping the callback closes the session again; otherwise the next Initialize would be
      // answered with kAlreadyInitialized.
      callback_.reset();
      initializing_ = false;
    }
    wakelock.Release(WakeSource::kInitialize);
  }
  return initialized;
}

bool BluetoothHci::Close() {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Cleared before the router is stopped, so packets that arrive during the shutdown are logged
    // and dropped, and the shutdown is not reported as a failed start. Taking the lock also waits
    // for a delivery in progress on another thread.
    callback_.reset();
    initializing_ = false;
  }
  HAL_LOG_ANCHOR(kHciClose, INFO) << "Close";
  HAL_LOG(INFO) << "Close";
  auto& wakelock = util::power::Wakelock::GetWakelock();
  wakelock.Acquire(WakeSource::kClose);
  if (g_signal_handled.load()) {
    HciRouter::GetRouter().Cleanup();
  } else {
    HciRouter::GetRouter().Close();
  }
  wakelock.Release(WakeSource::kClose);
  return true;
}

void BluetoothHci::SendHciCommand(const HalPacket& packet) {
  // The opcode is used for the log text alone. Three bytes are the least that hold it: the
  // indicator and two opcode bytes. HCI Reset, 01 03 0C 00, gives "SendHciCommand: 0x0c03 - 4
  // bytes"; a shorter packet or one of another type shows 0x0000 and goes on to the checks in
  // SendFromStack.
  const uint16_t opcode =
      packet.GetType() == static_cast<uint8_t>(HciPacketType::kCommand) && packet.size() >= 3
          ? packet.GetCommandOpcode()
          : 0;
  DurationTracker tracker(
      AnchorType::kSendHciCommand,
      android::base::StringPrintf("SendHciCommand: 0x%04x - ", opcode) + SizeText(packet));
  SendFromStack(HciPacketType::kCommand, "SendHciCommand", packet);
}

void BluetoothHci::SendAclData(const HalPacket& packet) {
  DurationTracker tracker(AnchorType::kSendAclData, "SendAclData: " + SizeText(packet));
  SendFromStack(HciPacketType::kAclData, "SendAclData", packet);
}

void BluetoothHci::SendScoData(const HalPacket& packet) {
  DurationTracker tracker(AnchorType::kSendScoData, "SendScoData: " + SizeText(packet));
  SendFromStack(HciPacketType::kScoData, "SendScoData", packet);
}

void BluetoothHci::SendIsoData(const HalPacket& packet) {
  DurationTracker tracker(AnchorType::kSendIsoData, "SendIsoData: " + SizeText(packet));
  SendFromStack(HciPacketType::kIsoData, "SendIsoData", packet);
}

// The single gate for the four Send methods. The shape is checked first, then the state; a refusal
// is visible in the log and is not returned to the caller. The name argument serves the log lines.
void BluetoothHci::SendFromStack(HciPacketType type, const char* name, const HalPacket& packet) {
  // A frame whose header disagrees with its size would leave the controller
  // reading the next packets as its payload: it never reaches the line.
  if (packet.GetType() != static_cast<uint8_t>(type) || !packet.IsWholeFrame()) {
    LOG(ERROR) << name << ": Refusing a malformed packet from the stack: " << packet.ToString(kLoggedPacketBytes);
    return;
  }
  // Before initializationComplete the line belongs to the bring-up: a packet
  // then would be interleaved with its commands or lost in a speed change.
  const HalState state = HciRouter::GetRouter().GetHalState();
  if (state != HalState::kRunning) {
    LOG(ERROR) << name << ": Refusing a packet while the HAL is " << HalStateToString(state)
               << ": " << packet.ToString(kLoggedPacketBytes);
    return;
  }
  HciRouter::GetRouter().Send(packet);
}

void BluetoothHci::Dump(int fd) {
  HAL_LOG(INFO) << "Dump"
                << ": Dump debug log";
  debug::DebugCentral::Get().Dump(fd);
  fsync(fd);
}

void BluetoothHci::HandleServiceDied() {
  HAL_LOG_ANCHOR(kHciServiceDied, VERBOSE) << "HandleServiceDied";
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // No callback means that the session is already closed, so a late or repeated death notice
    // stops here without touching the router.
    if (!callback_) {
      HAL_LOG(ERROR) << "HandleServiceDied"
                     << ": called but callback is null";
      return;
    }
    HAL_LOG(ERROR) << "HandleServiceDied"
                   << ": Bluetooth service died!";
  }
  if (debug::DebugCentral::Get().IsCoredumpGenerated()) {
    LOG(ERROR) << "HandleServiceDied"
               << ": Restart Bluetooth HAL after coredump is generated";
    // SIGKILL ends the process without exit handlers or destructors. The return keeps Close from
    // running as well if the wrapper comes back.
    util::SystemCallWrapper::GetWrapper().Kill(getpid(), SIGKILL);
    return;
  }
  Close();
}

void BluetoothHci::HandleSignal(int signal) {
  LOG(ERROR) << "HandleSignal"
             << ": Received signal: " << signal;
  // The exchange lets exactly one caller through, even when several signals arrive. It also sets
  // the flag before Close runs, which is how Close knows to use Cleanup.
  if (g_signal_handled.exchange(true)) {
    LOG(WARNING) << "HandleSignal"
                 << ": Signal is already handled, Skip.";
    return;
  }
  // A started finder beacon keeps the controller running while the phone
  // is off.
  if (!extensions::finder::BluetoothFinderHandler::GetHandler().StartPoweredOffFinderMode()) {
    Close();
  }
  util::SystemCallWrapper::GetWrapper().Kill(getpid(), SIGKILL);
}

void BluetoothHci::DispatchPacketToStack(const HalPacket& packet) {
  // Held across the callback, so deliveries follow one another and Close on another thread cannot
  // drop the callback in the middle of one. The mutex is recursive, so a callback that enters this
  // class again on the same thread does not deadlock.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!callback_) {
    LOG(ERROR) << __func__ << ": bluetooth_hci_callback is null! packet=" << packet.ToString(kLoggedPacketBytes);
    return;
  }
  switch (static_cast<HciPacketType>(packet.GetType())) {
    case HciPacketType::kEvent: {
      DurationTracker tracker(AnchorType::kEventReceived,
                              "BluetoothHciCallback->hciEventReceived: " + SizeText(packet));
      callback_->HciEventReceived(packet);
      break;
    }
    case HciPacketType::kAclData: {
      DurationTracker tracker(AnchorType::kAclDataReceived,
                              "BluetoothHciCallback->aclDataReceived: " + SizeText(packet));
      callback_->AclDataReceived(packet);
      break;
    }
    case HciPacketType::kScoData: {
      DurationTracker tracker(AnchorType::kScoDataReceived,
                              "BluetoothHciCallback->scoDataReceived: " + SizeText(packet));
      callback_->ScoDataReceived(packet);
      break;
    }
    case HciPacketType::kIsoData: {
      DurationTracker tracker(AnchorType::kIsoDataReceived,
                              "BluetoothHciCallback->isoDataReceived: " + SizeText(packet));
      callback_->IsoDataReceived(packet);
      break;
    }
    // Command packets end up here too: they travel from host to controller and have no callback
    // towards the stack.
    default:
      LOG(ERROR) << __func__ << ": Unexpected packet type: " << packet.ToString(kLoggedPacketBytes);
      break;
  }
}

void BluetoothHci::HandleHalStateChanged(HalState new_state, HalState /*old_state*/) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Reports one outcome per Initialize. States other than kRunning and kShutdown leave the flag
  // set and the wait goes on; after the first outcome later changes are ignored, so a kShutdown
  // that follows kRunning is not reported as a failed start. The callback stays set after a
  // failure, so the stack has to call Close before it can initialise again.
  if (!initializing_ || !callback_) return;
  if (new_state == HalState::kRunning) {
    LOG(INFO) << __func__ << ": Initialization Complete!";
    callback_->InitializationComplete(BluetoothHciStatus::kSuccess);
    initializing_ = false;
  } else if (new_state == HalState::kShutdown) {
    LOG(ERROR) << __func__ << ": Unexpected state change during initialization!";
    callback_->InitializationComplete(BluetoothHciStatus::kInitializationError);
    initializing_ = false;
  }
}

}  // namespace bluetooth_hal::hci
