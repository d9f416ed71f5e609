// Connects the Bluetooth stack to the controller: it brings the controller up, passes packets both
// ways and tears it down on close, death of the stack or SIGTERM. The gateway in hci_handle_ and
// the process-wide callbacks in g_cb are the shared state; senders use the first, receive
// callbacks the second, and null means absent. With accelerated start, the constructor brings the
// controller up on a thread before a client connects, and initialize() and close() then mostly
// reset it. Otherwise they do the full work. Extensions get the gateway after bring-up and must
// give it up before it is destroyed.
#define LOG_TAG "bthal.aidl.velkhost"

#include "bthal/legacy/aidl/bluetooth_hci.h"

#include <android-base/logging.h>
#include <android-base/properties.h>
#include <android-base/stringprintf.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "bthal/legacy/aidl/bluetooth_ccc.h"
#include "bthal/legacy/aidl/bluetooth_cco.h"
#include "bthal/legacy/aidl/bluetooth_channel_sounding.h"
#include "bthal/legacy/aidl/bluetooth_ewp.h"
#include "bthal/legacy/aidl/bluetooth_finder.h"
#include "bthal/legacy/aidl/extension_services.h"
#include "bthal/legacy/conf/config.h"
#include "bthal/legacy/debug/bt_activities_logger.h"
#include "bthal/legacy/debug/bqr_parsers.h"
#include "bthal/legacy/debug/bt_bqr_energy_recorder.h"
#include "bthal/legacy/debug/debug_central.h"
#include "bthal/legacy/debug/vnd_snoop_logger.h"
#include "bthal/legacy/hci/btbcm_protocol.h"
#include "bthal/legacy/hci/coex_device.h"
#include "bthal/legacy/hci/shim.h"
#include "bthal/legacy/thread/thread_manager.h"

namespace android::hardware::bluetooth::aidl::velkhost {
namespace {

using ::aidl::android::hardware::bluetooth::Status;
using activitywatcher::ControllerActivityWatcher;
using android::hardware::bluetooth::finder::aidl::implementation::BluetoothFinderAOSP;
using coex_device::CoexDevice;
using android::base::StringPrintf;
using conf::Config;
using vendor::zorbel::bluetooth_ext::bt_channel_avoidance::aidl::implementation::BTChannelAvoidance;
using vendor::zorbel::bluetooth_ext::ccc::aidl::implementation::BluetoothCcc;
using vendor::zorbel::bluetooth_ext::cco::aidl::implementation::BluetoothCco;
using vendor::zorbel::bluetooth_ext::ewp::aidl::implementation::BluetoothEwp;
using vendor::zorbel::bluetooth_ext::finder::aidl::implementation::BluetoothFinder;
using vendor::zorbel::bluetooth_ext::ext::aidl::implementation::BluetoothHciInject;
using vendor::zorbel::bluetooth_ext::sar::aidl::implementation::BluetoothSar;
using V1_1::velkhost::BtActivitiesLogger;
using V1_1::velkhost::VndSnoopLogger;
using V1_1::velkhost::debug::DebugAnchor;
using V1_1::velkhost::debug::DebugCentral;
using hci::thread::ThreadManager;
using ranging::aidl::implementation::BluetoothChannelSounding;

// The packet type bytes of the HCI UART transport. Type 4, events, is absent because events come
// from the controller and are not sent to it.
constexpr uint8_t kCommand = 1, kAcl = 2, kSco = 3, kIso = 5;
constexpr int kCoexOpenAttempts = 30;

// The stack's callbacks, replaced by binder threads while receive threads read.
std::shared_ptr<IBluetoothHciCallbacks> g_cb;
// How the warnings name them: "g_cb", or "ffi_g_cb" behind the HCI proxy.
std::atomic<const char*> g_cb_name{"g_cb"};

// The returned copy keeps the callbacks alive during a call, even if another thread replaces g_cb
// meanwhile. Load once and test that copy; loading twice could give null the second time.
std::shared_ptr<IBluetoothHciCallbacks> Callbacks() { return std::atomic_load(&g_cb); }
void SetCallbacks(std::shared_ptr<IBluetoothHciCallbacks> callbacks) {
  std::atomic_store(&g_cb, std::move(callbacks));
}

// Replaceable, so tests can observe the kill without dying.
std::function<void()>& KillFunction() {
  static std::function<void()> kill_function = [] { kill(getpid(), SIGKILL); };
  return kill_function;
}
void KillSelf() { KillFunction()(); }

// Hands a packet to the stack's callbacks, when a stack is connected.
void Deliver(const char* kind,
             ndk::ScopedAStatus (IBluetoothHciCallbacks::*method)(const std::vector<uint8_t>&),
             const std::vector<uint8_t>& packet) {
  // A packet that finds no stack, or whose call fails, is dropped with a warning; it is not
  // queued.
  auto cb = Callbacks();
  if (cb == nullptr) {
    LOG(WARNING) << kind << ": " << g_cb_name.load() << " == nullptr";
  } else if (!((*cb).*method)(packet).isOk()) {
    LOG(WARNING) << "Unable to callback " << kind << " to Stack";
  }
}

VndSnoopLogger& Snoop() { return VndSnoopLogger::GetInstance(); }

void StartSnoop(const char* path) {
  Snoop().SetLogPath(path);
  Snoop().StartRecording();
}

// SIGTERM: the handler only wakes the shutdown thread, which acts on the
// first signal and logs every later one.
std::atomic<bool> g_signal_handled{false};
std::atomic<bool> g_ffi_shutdown{false};  // the proxy variant stops Thread first
// Must be initialised before the handler is installed, as a signal may post to it at once.
sem_t g_shutdown_semaphore;

// sem_post() is one of the few calls allowed in a signal handler; logging or taking a lock here
// could deadlock the interrupted thread.
void signal_handler(int) { sem_post(&g_shutdown_semaphore); }

// Runs on the shutdown thread, where locking and blocking are allowed. Without a finder it closes
// the controller and ends the process; with one it hands over the keys and leaves the ending to
// the finder.
void Shutdown() {
  LOG(WARNING) << StringPrintf("%s: Caught Signal! signum: %d", "signal_handler", SIGTERM);
  if (g_signal_handled.exchange(true)) {
    LOG(ERROR) << StringPrintf("%s: signal already handled, do nothing", "signal_handler");
    return;
  }
  // Done before the finder check, so in the proxy variant Thread is stopped on both paths.
  if (g_ffi_shutdown) ThreadManager::Cleanup();
  // Kept in a local so the same finder that was found enabled is entered below. If both are
  // enabled, the platform finder wins.
  const bool aosp_finder = BluetoothFinderAOSP::IsPoweredOffModeEnabled();
  if (!aosp_finder && !BluetoothFinder::IsPoweredOffModeEnabled()) {
    // The protocol is shut down while its gateway still exists; Deinitialize() comes after it.
    BtBcmProtocol::Get().Shutdown();
    hci::shim::Deinitialize();
    ThreadManager::Cleanup();
    KillSelf();
    return;
  }
  // A finder keeps the controller beaconing while the phone is off.
  if (Config::Get().IsAcceleratedBtOnSupported() && !BtBcmProtocol::Get().AcceleratedReset()) {
    LOG(ERROR) << StringPrintf("%s: Accelerated Init failed", "signal_handler");
    KillSelf();
    return;
  }
  // Started before entering, so the finder's commands and the answer to its start command can be
  // recorded.
  StartSnoop(VndSnoopLogger::kLogPath);
  // True means the start command was sent, not that it was answered. Recording therefore stays on
  // in that case, and the finder stops it when the answer arrives.
  const bool entered = aosp_finder ? BluetoothFinderAOSP::enterPoweredOffMode()
                                   : BluetoothFinder::enterPoweredOffMode();
  if (!entered) {
    Snoop().StopRecording();
    LOG(WARNING) << "Enter powered off mode failed!";
  }
  // Otherwise the finder ends the process once the controller has started.
}

void ShutdownThread() {
  for (;;) {
    // sem_wait() also returns when a signal interrupts it, so it is repeated until it really takes
    // a post. Posts are counted: two signals lead to two Shutdown() calls, the second of which
    // just logs.
    while (sem_wait(&g_shutdown_semaphore) != 0) {
    }
    Shutdown();
  }
}

// While Bluetooth is off the controller reports only root inflammation.
void EnableBtOffModeBqr() {
  bool result = false;
  // A temporary service object is enough, because the gateway is handed over through the static
  // OnBluetoothEnabled(). That call must come first, as it does in perform_init(). If the command
  // fails, result is merely logged.
  ndk::SharedRefBase::make<BluetoothHciInject>()->setBluetoothCmdPacket(
      0xFD5E, V1_1::velkhost::bqr::GetBqrV6Cmd(V1_1::velkhost::bqr::kBqrCmdEnable), &result);
  LOG(INFO) << StringPrintf("Enable BT Off mode BQR: %d", result);
}

void startThreadDispatcher(hci::HciFlowControl* handle) {
  LOG(INFO) << StringPrintf("%s: Enabling Thread Dispatcher.", "startThreadDispatcher");
  // A missing manager is no error for the caller: initialize() calls this without checking whether
  // Thread is enabled, and then the warning is the sole effect.
  if (auto manager = ThreadManager::Current()) {
    manager->OnBluetoothEnabled(handle);
  } else {
    LOG(WARNING) << StringPrintf("%s: Thread manager is not running.", "startThreadDispatcher");
  }
}

void stopThreadDispatcher() {
  LOG(INFO) << StringPrintf("%s: Disabling Thread Dispatcher.", "stopThreadDispatcher");
  // As in startThreadDispatcher(), a missing manager ends in a warning, so close() may call this
  // unconditionally in its non-accelerated path.
  if (auto manager = ThreadManager::Current()) {
    manager->OnBluetoothDisabled();
  } else {
    LOG(WARNING) << StringPrintf("%s: Thread manager is not running.", "stopThreadDispatcher");
  }
}

}  // namespace

// Keeps a plain pointer to the service, which OnDeath() follows, so the service must outlive the
// link.
BluetoothDeathRecipient::BluetoothDeathRecipient(BluetoothHci* service)
    : service(service), recipient(AIBinder_DeathRecipient_new(&BluetoothHci::OnDeath)) {}

// The accelerated start comes last because the new thread uses this object at once: the members
// set above must be ready before it runs.
BluetoothHci::BluetoothHci(Variant variant) : variant_(variant) {
  const bool ffi = variant == Variant::kFfi;
  g_cb_name = ffi ? "ffi_g_cb" : "g_cb";
  activity_watcher_ = ndk::SharedRefBase::make<ControllerActivityWatcher>();
  LOG(INFO) << StringPrintf("%s", ffi ? "BluetoothHciFfi" : "BluetoothHci");
  activity_watcher_->initialize();
  death_recipient_ = std::make_shared<BluetoothDeathRecipient>(this);
  // The configuration's wish; perform_init() clears it if the chip turns out not to support
  // Thread.
  thread_dispatcher_ = Config::Get().IsThreadDispatcherEnabled();
  if (Config::Get().IsAcceleratedBtOnSupported()) StartInitThread();
}

BluetoothHci::~BluetoothHci() {
  // Joined first, since the init thread uses this object and may still be setting hci_handle_,
  // which is read next.
  WaitForInitThread();
  // The gateway may outlive the service.
  if (hci::HciFlowControl* handle = hci_handle_.load()) {
    handle->UnregisterEventWatcher(activity_watcher_.get());
  }
}

void BluetoothHci::SetKillForTesting(std::function<void()> killer) {
  // An empty function restores the SIGKILL default.
  KillFunction() = killer ? std::move(killer) : [] { kill(getpid(), SIGKILL); };
}

void BluetoothHci::WaitForInitThread() {
  std::lock_guard<std::mutex> lock(init_mutex_);
  // Under init_mutex_, so two callers cannot both join. A thread that was not started, or was
  // joined before, is not joinable and is skipped.
  if (init_thread_.joinable()) init_thread_.join();
}

void BluetoothHci::StartInitThread() {
  std::lock_guard<std::mutex> lock(init_mutex_);
  // Assigning to a std::thread that is still joinable terminates the process, so an earlier run is
  // joined first. For the same reason this must not be called from the init thread, which would
  // wait for itself.
  if (init_thread_.joinable()) init_thread_.join();
  init_thread_ = std::thread([this] { thread_perform_init(); });
}

void BluetoothHci::thread_perform_init() {
  DebugCentral::Get().UpdateRecord(0x29, "thread_perform_init");
  LOG(INFO) << "thread_perform_init";
  // The status has no receiver here. initialize() later asks IsUserialReady() and runs
  // perform_init() again if the controller did not come up.
  perform_init();
}

// The full bring-up, run either by initialize() with callbacks set or by the init thread, usually
// without. That difference decides failures: a connected stack is told, and with no stack to tell
// the process kills itself.
ndk::ScopedAStatus BluetoothHci::perform_init() {
  DebugAnchor trace(0x02, "perform_init");
  // A gateway that is still set means the last session was not closed. closeHci() clears it, so
  // closing before a new bring-up avoids this branch.
  if (hci_handle_.load() != nullptr) {
    LOG(ERROR) << StringPrintf("%s: hci_handle != nullptr! -> Double attempt to initialize the HAL",
                               "perform_init");
    if (auto cb = Callbacks()) {
      if (!cb->initializationComplete(Status::HARDWARE_INITIALIZATION_ERROR).isOk())
        LOG(ERROR) << "VendorInterface -> Unable to call initializationComplete(ERR)";
    } else {
      LOG(ERROR) << StringPrintf("%s: Calling kill due to error", "perform_init");
      ThreadManager::Cleanup();
      KillSelf();
    }
    return ndk::ScopedAStatus::fromServiceSpecificError(-22);
  }

  // Looks the callbacks up at the time of the event, because this function outlives the current
  // stack connection.
  DebugCentral::Get().SetNotifyCallback([](const std::vector<uint8_t>& event) {
    auto cb = Callbacks();
    if (cb == nullptr) {
      LOG(WARNING) << "notify_cb: " << g_cb_name.load() << " == nullptr";
    } else if (!cb->hciEventReceived(event).isOk()) {
      LOG(WARNING) << "Unable to callback bqr root inflamed event to Stack";
    }
  });
  // The centre's self-kill after a controller dump stops the Thread radio first.
  DebugCentral::Get().SetRestartCleanup(&ThreadManager::Cleanup);
  DebugCentral::Get().SetThreadDaemonRunning([] {
    const auto manager = ThreadManager::Current();
    return manager != nullptr && manager->IsDaemonRunning();
  });
  hci::shim::PowerDown();
  OpenCoexDevice();

  // The five callbacks are free functions that run on receive threads. They reach the stack
  // through g_cb, not through this object.
  hci::HciFlowControl* handle = hci::shim::InitializeHciHandle(EventCallback, AclCallback,
                                                               ScoCallback, IsoCallback,
                                                               ThreadCallback);
  // Reports the failure and returns true, or returns false when no stack is connected and the
  // caller has to kill the process. Clearing the callbacks matters: otherwise the stack's next
  // initialize() would be rejected as a second client.
  auto fail_to_stack = [] {
    auto cb = Callbacks();
    if (cb == nullptr) return false;
    if (!cb->initializationComplete(Status::HARDWARE_INITIALIZATION_ERROR).isOk())
      LOG(ERROR) << "VendorInterface -> Unable to call initializationComplete(ERR)";
    SetCallbacks(nullptr);
    DebugCentral::Get().HasClientConnectWith(false);
    return true;
  };
  if (handle == nullptr) {
    ThreadManager::Cleanup();
    if (!fail_to_stack()) {
      LOG(ERROR) << "InitializeHciHandle failed, calling kill";
      KillSelf();
    }
    return ndk::ScopedAStatus::fromServiceSpecificError(-22);
  }
  // Published before the protocol is initialised, so the failure path below has to clear it again.
  hci_handle_ = handle;

  DebugCentral::Get().StartMonitor(handle);
  if (!BtBcmProtocol::Get().Initialize(handle)) {
    LOG(ERROR) << "Initialize() failed";
    // Undoes the steps above in reverse: the monitor lets go of the gateway before it is
    // destroyed. Clearing hci_handle_ keeps senders off it and lets a later perform_init() pass
    // the check at its top.
    DebugCentral::Get().StopMonitor();
    hci::shim::Deinitialize();
    hci_handle_ = nullptr;
    ThreadManager::Cleanup();
    if (!fail_to_stack()) {
      LOG(ERROR) << "Calling kill due to an error";
      KillSelf();
    }
    CoexDevice::Get().DeviceClose();
    return ndk::ScopedAStatus::fromServiceSpecificError(-22);
  }

  // The flag can go from true to false here but not back, so an unsupported chip stays excluded in
  // later bring-ups by this object.
  thread_dispatcher_ = thread_dispatcher_.load() && BtBcmProtocol::Get().IsThreadSupportedChip();
  LOG(INFO) << StringPrintf("%s: Thread Dispatcher enabled: %d", "perform_init",
                            thread_dispatcher_.load());
  if (thread_dispatcher_) {
    LOG(INFO) << StringPrintf("%s: Initialize Thread Manager", "perform_init");
    // Creates the manager that startThreadDispatcher() looks up, so it has to come before that
    // call.
    ThreadManager::Initialize();
  }
  InstallSignalHandler();

  LOG(INFO) << StringPrintf("%s: BTBCM controller is ready", "perform_init");
  DebugCentral::Get().UpdateRecord(0x2F, "perform_init: BTBCM controller is ready");
  BtActivitiesLogger::Get().open_new_hci_packet_log_file();
  V1_1::velkhost::BtBqrEnergyRecoder::Get().StartLogging();
  if (thread_dispatcher_ && Config::Get().IsAcceleratedBtOnSupported()) {
    // The controller stays up while Bluetooth is off, serving Thread.
    StartSnoop(VndSnoopLogger::kBtOffLogPath);
    // Needed before EnableBtOffModeBqr(), which sends its command through this service.
    // startTamsorHalExtensions() skips the service in this mode because it already has the
    // gateway.
    BluetoothHciInject::OnBluetoothEnabled(handle);
    EnableBtOffModeBqr();
    startThreadDispatcher(handle);
  }
  return ndk::ScopedAStatus::ok();
}

void BluetoothHci::OpenCoexDevice() {
  int failures = 0;
  bool opened = false;
  // Failures are counted after a failed attempt. Success at the first try leaves 0; after the 30th
  // failure the loop ends without sleeping, so there are at most 29 pauses, or 2.9 seconds. The
  // callback passed here closes the gateway when the coexistence device asks for a reset.
  while (!(opened = CoexDevice::Get().DeviceOpen([this] { resetBtCallback(); },
                                                 Config::Get().BigHammerBtRegOnDelay)) &&
         ++failures < kCoexOpenAttempts) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  LOG(INFO) << StringPrintf("%s: return ret (%d), count:%d", "open_coex_dev", opened, failures);
  DebugCentral::Get().UpdateRecord(
      0x56, StringPrintf("%s, open the coex device (%s), count:%d", "open_coex_dev",
                         opened ? "Success" : "Failed", failures));
  // Reports the failure and returns; perform_init() is not told and goes on to open the gateway.
  if (!opened) {
    DebugCentral::Get().HealthTrack(
        "Failed to open coex device after max retry times. Crashing HAL service!");
    DebugCentral::Get().ReportBqrError(0x97, "Can't open coex device");
  }
}

void BluetoothHci::InstallSignalHandler() {
  // Outside the once-block, so it follows the object that was initialised last, while the handler
  // is installed once per process.
  g_ffi_shutdown = variant_ == Variant::kFfi;
  static std::once_flag once;
  std::call_once(once, [] {
    LOG(INFO) << StringPrintf("%s:", "setup_signal_handler");
    // Semaphore, then waiting thread, then handler: a signal arriving right after sigaction()
    // finds the other two ready.
    sem_init(&g_shutdown_semaphore, 0, 0);
    std::thread(ShutdownThread).detach();
    struct sigaction action = {};
    action.sa_handler = signal_handler;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART, blocking calls on the interrupted thread may return with EINTR.
    action.sa_flags = 0;
    if (sigaction(SIGTERM, &action, nullptr) == 0)
      LOG(INFO) << StringPrintf("%s: sigaction(SIGTERM)", "setup_signal_handler");
  });
}

// Connects one client. A first client gets a full bring-up or, if the controller is already up, a
// reset; a second one is refused and the process restarts itself from a known state by dying.
ndk::ScopedAStatus BluetoothHci::initialize(
    const std::shared_ptr<IBluetoothHciCallbacks>& callbacks) {
  DebugAnchor trace(0x00, "initialize_impl");
  if (callbacks == nullptr) {
    LOG(ERROR) << "cb == nullptr! -> Unable to call initializationComplete(ERR)";
    return ndk::ScopedAStatus::fromServiceSpecificError(-22);
  }
  {
    std::lock_guard<std::mutex> lock(init_mutex_);
    // Joined before anything else is decided, because the init thread may still be opening the
    // gateway that the code below uses.
    if (init_thread_.joinable()) {
      LOG(INFO) << "Init thread is running. Waiting for it to exit";
      init_thread_.join();
      LOG(INFO) << "Init thread exited. Continue further processing";
    }
  }
  if (Callbacks() != nullptr) {
    LOG(ERROR) << StringPrintf(
        "%s: already initialized, don't allow multiple clients to initialize the HAL",
        "initialize_impl");
    DebugCentral::Get().HealthTrack(
        "BtHal already initialized, don't allow multiple clients to initialize the HAL!");
    callbacks->initializationComplete(Status::ALREADY_INITIALIZED);
    LOG(ERROR) << StringPrintf("%s: make hal crash for recovering caller's abnormal behavior!",
                               "initialize_impl");
    // The kill is delayed by a second on its own thread, so this call can return and the caller
    // can receive its answer. The thread captures nothing, so it does not depend on this object.
    std::thread([] {
      DebugCentral::Get().UpdateRecord(0x29, "thread_perform_self_kill");
      std::this_thread::sleep_for(std::chrono::seconds(1));
      LOG(INFO) << StringPrintf("%s self kill", "thread_perform_self_kill");
      KillSelf();
    }).detach();
    return ndk::ScopedAStatus::ok();
  }

  const bool accelerated = Config::Get().IsAcceleratedBtOnSupported();
  // Set before the bring-up, since perform_init() reports failures through these callbacks and
  // packets may arrive during it.
  SetCallbacks(callbacks);
  DebugCentral::Get().HasClientConnectWith(true);
  // Ends the recording made while Bluetooth was off, before the log path is changed for the new
  // session.
  if (thread_dispatcher_ && accelerated) Snoop().StopRecording();
  StartSnoop(VndSnoopLogger::kLogPath);

  // The full bring-up is also the fallback when an accelerated start on the init thread did not
  // succeed. On failure it has normally informed the stack already, so the status is just passed
  // on.
  if (!accelerated || !hci::shim::IsUserialReady()) {
    ndk::ScopedAStatus status = perform_init();
    if (!status.isOk()) return status;
  } else if (!BtBcmProtocol::Get().AcceleratedReset()) {
    LOG(ERROR) << StringPrintf("%s: Accelerated Init failed", "initialize_impl");
    DebugCentral::Get().ReportBqrError(0x98, "Accelerated Init failed");
  }

  // In the proxy variant no binder death is watched; clientDied() offers the same handling by
  // direct call.
  if (variant_ == Variant::kBinder) LinkToDeath(callbacks);

  // Done before success is reported, so the address is applied before the stack starts its own
  // traffic.
  BtBcmProtocol::Get().ApplyProvisionBDAddress(hci_handle_.load());
  if (!callbacks->initializationComplete(Status::SUCCESS).isOk()) {
    LOG(ERROR) << "VendorInterface -> Unable to call initializationComplete(ERR)";
    DebugCentral::Get().UpdateRecord(0x30, "Unable to call initializationComplete");
  }
  startTamsorHalExtensions();
  // The finders are enabled here, not with the other extensions, because they keep the gateway
  // after the stack closes. Enabling them again with the same gateway does nothing.
  BluetoothFinder::OnBluetoothEnabled(hci_handle_.load());
  BluetoothFinderAOSP::OnBluetoothEnabled(hci_handle_.load());
  BluetoothChannelSounding::OnBluetoothEnabled(hci_handle_.load(), AclCallback);
  // With accelerated start, perform_init() has started the dispatcher already if Thread is in use.
  if (!accelerated) startThreadDispatcher(hci_handle_.load());
  LOG(INFO) << (variant_ == Variant::kFfi ? "BluetoothHci initialize() completed"
                                           : "BluetoothHci::initialize() completed");
  return ndk::ScopedAStatus::ok();
}

void BluetoothHci::LinkToDeath(const std::shared_ptr<IBluetoothHciCallbacks>& callbacks) {
  {
    BluetoothDeathRecipient& recipient = *death_recipient_;
    // Covers the fields but is released before linking, so OnDeath(), which takes the same mutex,
    // can run as soon as the link exists.
    std::lock_guard<std::mutex> lock(recipient.mutex);
    recipient.has_died = false;
    recipient.callbacks = callbacks;
    recipient.binder = callbacks->asBinder();
  }
  if (AIBinder_linkToDeath(death_recipient_->binder.get(), death_recipient_->recipient.get(),
                           death_recipient_.get()) != STATUS_OK) {
    LOG(FATAL) << "Unable to link to death recipient";
  }
  // Stored for close(), which runs it once. The lambda holds its own reference to the callbacks,
  // so it can check that the recipient still belongs to this client; a mismatch aborts the
  // process.
  unlink_ = [callbacks](BluetoothDeathRecipient& recipient) {
    std::lock_guard<std::mutex> lock(recipient.mutex);
    // After a death there is no link left to remove, and unlinking would fail the CHECK below.
    if (recipient.has_died) {
      LOG(INFO) << "Skipping unlink call, service died.";
      DebugCentral::Get().UpdateRecord(0x28, "Skipping unlink call, service died.");
      return;
    }
    CHECK(recipient.callbacks == callbacks) << "Unable to unlink mismatched pointers";
    CHECK(AIBinder_unlinkToDeath(recipient.binder.get(), recipient.recipient.get(),
                                 &recipient) == STATUS_OK)
        << "Unable to unlink to death recipient";
  };
}

// Does what OnDeath() does after its liveness check, for a caller that already knows the client is
// gone.
void BluetoothHci::clientDied() {
  LOG(INFO) << "clientDied";
  SetCallbacks(nullptr);
  DebugCentral::Get().HasClientConnectWith(false);
  OnStackDied();
}

// True when the controller stays up for Thread after the stack closes. It decides who handles the
// inject service: the start and stop of the extensions, or perform_init() and closeHci().
bool BluetoothHci::BtOffMode() const {
  return thread_dispatcher_ && Config::Get().IsAcceleratedBtOnSupported();
}

void BluetoothHci::startTamsorHalExtensions() {
  LOG(INFO) << StringPrintf("%s: Enable Bluetooth HAL Extensions", "startTamsorHalExtensions");
  // Lets stopTamsorHalExtensions() run once for this start.
  extensions_enabled_ = true;
  hci::HciFlowControl* handle = hci_handle_.load();
  BTChannelAvoidance::OnBluetoothEnabled(handle);
  BluetoothSar::OnBluetoothEnabled(handle);
  BluetoothCcc::OnBluetoothEnabled(handle);
  BluetoothCco::OnBluetoothEnabled(handle);
  BluetoothEwp::OnBluetoothEnabled(handle);
  if (!BtOffMode()) BluetoothHciInject::OnBluetoothEnabled(handle);
  BtActivitiesLogger::Get().OnBluetoothEnabled();
  if (handle != nullptr) {
    // Given to the watcher before it is registered, because events may reach it from the moment of
    // registration.
    activity_watcher_->SetHciHandle(handle);
    handle->RegisterEventWatcher(activity_watcher_.get());
  }
  if (!activity_watcher_->startWatcher()) {
    LOG(ERROR) << "ActivityWatcher registering failure";
    DebugCentral::Get().UpdateRecord(0x2E, "ActivityWatcher registering failure");
  }
}

void BluetoothHci::stopTamsorHalExtensions() {
  // The exchange makes repeated calls harmless. This happens in a normal non-accelerated close:
  // close() calls it, and then closeHci() does so again.
  if (!extensions_enabled_.exchange(false)) return;
  LOG(INFO) << StringPrintf("%s: Disable Bluetooth HAL Extensions", "stopTamsorHalExtensions");
  BTChannelAvoidance::OnBluetoothDisabled();
  BluetoothSar::OnBluetoothDisabled();
  BluetoothCcc::OnBluetoothDisabled();
  BluetoothCco::OnBluetoothDisabled();
  BluetoothEwp::OnBluetoothDisabled();
  if (!BtOffMode()) BluetoothHciInject::OnBluetoothDisabled();
  BtActivitiesLogger::Get().OnBluetoothDisabled();
  if (!activity_watcher_->stopWatcher()) LOG(ERROR) << "ActivityWatcher unregistering failure";
  // Needs the gateway still in place, so callers must stop the extensions before they clear
  // hci_handle_.
  if (hci::HciFlowControl* handle = hci_handle_.load()) {
    handle->UnregisterEventWatcher(activity_watcher_.get());
  }
  activity_watcher_->SetHciHandle(nullptr);
}

// Mirrors initialize(): it lets go of the client, withdraws the extensions, then either closes the
// controller or, with accelerated start, resets it and leaves it powered.
ndk::ScopedAStatus BluetoothHci::close() {
  DebugCentral::Get().UpdateRecord(0x2B, "close");
  if (variant_ == Variant::kFfi) {
    LOG(INFO) << StringPrintf("%s", "close");
  } else {
    LOG(INFO) << "BluetoothHci::close()";
  }
  // Unlinked first, so a client that exits right after an orderly close is not handled as a crash.
  // Empty in the proxy variant, which sets no link.
  if (unlink_) {
    unlink_(*death_recipient_);
    unlink_ = nullptr;
  }
  stopTamsorHalExtensions();
  BluetoothChannelSounding::OnBluetoothDisabled();
  const bool accelerated = Config::Get().IsAcceleratedBtOnSupported();
  if (!accelerated) stopThreadDispatcher();
  if (!accelerated || !hci::shim::IsUserialReady()) {
    perform_close();
  } else {
    // The gateway survives this path, so the finders are left enabled and can still use it at
    // shutdown.
    if (!BtBcmProtocol::Get().AcceleratedReset()) {
      LOG(ERROR) << "Accelerated shutdown failed";
      DebugCentral::Get().ReportBqrError(0x99, "Accelerated shutdown failed");
    }
    // Requested again after the reset, for the time until the next client connects.
    if (thread_dispatcher_) EnableBtOffModeBqr();
  }
  // Kept until the controller is closed or reset, so late packets still reach the stack. Once
  // cleared, the next initialize() is accepted.
  SetCallbacks(nullptr);
  DebugCentral::Get().HasClientConnectWith(false);
  Snoop().StopRecording();
  // One recorder serves both logs, so the session's recording is stopped before the one for
  // Bluetooth off begins.
  if (thread_dispatcher_ && accelerated) StartSnoop(VndSnoopLogger::kBtOffLogPath);
  LOG(INFO) << (variant_ == Variant::kFfi ? "BluetoothHci Close() Done"
                                           : "BluetoothHci::close() Done");
  return ndk::ScopedAStatus::ok();
}

void BluetoothHci::perform_close() {
  DebugCentral::Get().UpdateRecord(0x2C, "perform_close");
  LOG(INFO) << "perform_close";
  // The gateway goes before the coexistence device. resetBtCallback() calls closeHci() alone and
  // so leaves that device open.
  closeHci();
  CoexDevice::Get().DeviceClose();
}

void BluetoothHci::closeHci() {
  LOG(INFO) << StringPrintf("%s", "closeHci");
  // Nothing keeps the gateway that goes now (a coexistence reset or the
  // stack's death closes it while the services still hold it).
  stopTamsorHalExtensions();
  BluetoothChannelSounding::OnBluetoothDisabled();
  // In this mode stopTamsorHalExtensions() leaves the inject service connected, so its gateway is
  // withdrawn here.
  if (BtOffMode()) BluetoothHciInject::OnBluetoothDisabled();
  // The finders keep the gateway across stack sessions; not past its end.
  BluetoothFinder::OnBluetoothDisabled();
  BluetoothFinderAOSP::OnBluetoothDisabled();
  ThreadManager::Cleanup();
  // From here the users of the gateway are stopped one by one; Deinitialize() destroys it after
  // the last of them.
  BtBcmProtocol::Get().Shutdown();
  DebugCentral::Get().StopMonitor();
  BtActivitiesLogger::Get().StopLogging();
  V1_1::velkhost::BtBqrEnergyRecoder::Get().StopLogging();
  hci::shim::Deinitialize();
  LOG(INFO) << StringPrintf("%s: hci_handle_ = nullptr", "closeHci");
  // Senders now get 0 from sendDataToController(), and perform_init() may run again.
  hci_handle_ = nullptr;
}

void BluetoothHci::resetBtCallback() {
  LOG(ERROR) << "resetBtCallback called";
  DebugCentral::Get().UpdateRecord(0x2D, "resetBtCallback");
  // Closes without reopening: hci_handle_ stays null until a later perform_init().
  closeHci();
}

void BluetoothHci::OnDeath(void* cookie) {
  auto* recipient = static_cast<BluetoothDeathRecipient*>(cookie);
  {
    // Held for this block alone. OnStackDied() may call close(), whose unlink step takes the same
    // non-recursive mutex and would deadlock if it were still held.
    std::lock_guard<std::mutex> lock(recipient->mutex);
    if (recipient->callbacks == nullptr || AIBinder_isAlive(recipient->binder.get())) {
      LOG(ERROR) << "BluetoothDeathRecipient::serviceDied called but service not dead";
      return;
    }
    LOG(ERROR) << "BluetoothDeathRecipient::serviceDied - Bluetooth service died";
    // Makes the later close() skip unlinking.
    recipient->has_died = true;
  }
  // Cleared before recovery, so receive threads stop calling the dead stack and a new client is
  // not refused.
  SetCallbacks(nullptr);
  DebugCentral::Get().HasClientConnectWith(false);
  recipient->service->OnStackDied();
}

// Chooses the recovery: nothing during a device shutdown, a plain close without accelerated start,
// otherwise a process restart or a new bring-up, as configured.
void BluetoothHci::OnStackDied() {
  const std::string shutdown = android::base::GetProperty("sys.shutdown.requested", "");
  LOG(ERROR) << "BluetoothDeathRecipient::serviceDied - shutdown = " << shutdown;
  // Non-empty once the device has been asked to shut down; a new bring-up would then work against
  // the SIGTERM handling.
  if (!shutdown.empty()) {
    LOG(ERROR) << "BluetoothDeathRecipient::serviceDied - skipped re-init during device shutting "
                  "down.";
    return;
  }
  if (!Config::Get().IsAcceleratedBtOnSupported()) {
    close();
    return;
  }
  stopTamsorHalExtensions();
  ThreadManager::Cleanup();
  if (Config::Get().BtHalRecoveryByRestart) {
    LOG(ERROR) << StringPrintf("%s: restart bthal service for recovery!", "serviceDied");
    KillSelf();
    return;
  }
  LOG(ERROR) << StringPrintf("%s: reinit bthal service for recovery!", "serviceDied");
  // Must come first: it clears hci_handle_, which perform_init() on the new thread would otherwise
  // take for a double initialisation.
  perform_close();
  StartInitThread();
}

int BluetoothHci::sendDataToController(uint8_t type, const std::vector<uint8_t>& data) {
  hci::HciFlowControl* handle = hci_handle_.load();
  // Nothing is sent without a gateway. The send methods do not pass this result on, so the stack
  // sees ok() in that case too.
  if (handle == nullptr) return 0;
  // The debug-dump command expects no completion; the centre arms its forced dump.
  const bool no_ack = type == kCommand && DebugCentral::Get().IsControllerDebugDumpOpcode(data);
  return static_cast<int>(no_ack ? handle->SendNoAck(type, data.data(), data.size())
                                 : handle->Send(type, data.data(), data.size()));
}

ndk::ScopedAStatus BluetoothHci::sendHciCommand(const std::vector<uint8_t>& command) {
  // The opcode takes the first two bytes, and the trace below reads both.
  if (command.size() < 2) {
    LOG(ERROR) << StringPrintf("%s: Wrong Command Size", "sendHciCommand");
    return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(-3, "Wrong Command Size!");
  }
  // The opcode arrives low byte first, so it is printed in reverse, and the size includes the type
  // byte: 03 0C 00 is shown as 0x0C03 - 4 bytes.
  DebugAnchor trace(0x04, StringPrintf("%s: 0x%02hhX%02hhX - %zu bytes", "sendHciCommand",
                                       command[1], command[0], command.size() + 1));
  BtActivitiesLogger::Get().LogActivities(V1_1::velkhost::kCommandSent, command);
  // Captured before sending, so the log shows the command ahead of its answer.
  Snoop().Capture(command, VndSnoopLogger::kOutgoing, VndSnoopLogger::kCommand, false);
  sendDataToController(kCommand, command);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothHci::sendAclData(const std::vector<uint8_t>& data) {
  DebugAnchor trace(0x06, StringPrintf("%s: %zu bytes", "sendAclData", data.size() + 1));
  // ACL data goes to the activity log but, unlike the other three types, is not passed to the
  // snoop logger here.
  BtActivitiesLogger::Get().LogActivities(V1_1::velkhost::kAclSent, data);
  sendDataToController(kAcl, data);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothHci::sendScoData(const std::vector<uint8_t>& data) {
  DebugAnchor trace(0x08, StringPrintf("%s: %zu bytes", "sendScoData", data.size() + 1));
  Snoop().Capture(data, VndSnoopLogger::kOutgoing, VndSnoopLogger::kSco, false);
  sendDataToController(kSco, data);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothHci::sendIsoData(const std::vector<uint8_t>& data) {
  DebugAnchor trace(0x0A, StringPrintf("%s: %zu bytes", "sendIsoData", data.size() + 1));
  Snoop().Capture(data, VndSnoopLogger::kOutgoing, VndSnoopLogger::kIso, false);
  sendDataToController(kIso, data);
  return ndk::ScopedAStatus::ok();
}

binder_status_t BluetoothHci::dump(int fd, const char**, uint32_t) {
  LOG(INFO) << StringPrintf("%s: Dump debug log", "dump");
  DebugCentral::Get().Dump(fd);
  // Pushes the dump to storage before the call returns.
  fsync(fd);
  return STATUS_OK;
}

void EventCallback(const std::vector<uint8_t>& event) {
  DebugAnchor trace(0x16, StringPrintf("cb->hciEventReceived: %zu bytes", event.size()));
  BtActivitiesLogger::Get().LogActivities(V1_1::velkhost::kEventReceived, event);
  // Number Of Completed Packets for the snoop-only handles.
  if (Snoop().IsRecording() && event.size() >= 5 && event[0] == 0x13 &&
      (event[4] & 0x0E) == 0x0E) {
    // Index 4 is the high byte of the first handle. A nibble of F is cleared by the first mask;
    // the second alone would leave 1. A nibble of E is cleared by the second. So 0xF05 and 0xE05
    // are both logged as 0x005. The event ends here and does not reach the stack.
    std::vector<uint8_t> copy = event;
    if ((copy[4] & 0x0F) == 0x0F) copy[4] &= 0xF0;
    copy[4] &= 0xF1;
    Snoop().Capture(copy, VndSnoopLogger::kIncoming, VndSnoopLogger::kEvent, false);
    return;
  }
  Snoop().Capture(event, VndSnoopLogger::kIncoming, VndSnoopLogger::kEvent, false);
  Deliver("hciEvent", &IBluetoothHciCallbacks::hciEventReceived, event);
}

void AclCallback(const std::vector<uint8_t>& data) {
  DebugAnchor trace(0x18, StringPrintf("cb->aclDataReceived: %zu bytes", data.size()));
  BtActivitiesLogger::Get().LogActivities(V1_1::velkhost::kAclReceived, data);
  if (data.size() >= 2) {
    // Twelve bits: the low byte plus the low nibble of the next, whose high nibble holds flags.
    // Bytes 05 2F give 0xF05.
    const uint16_t handle = data[0] | ((data[1] & 0x0F) << 8);
    const bool recording = Snoop().IsRecording();
    // While recording, these handles mark traffic for the log alone. It is stored as outgoing with
    // the top nibble cleared, so 0xF05 becomes 0x005 while the flags are kept, and the stack does
    // not see it.
    if (recording && handle >= 0xF00 && handle != 0xFF1) {
      std::vector<uint8_t> copy = data;
      copy[1] &= 0xF0;
      Snoop().Capture(copy, VndSnoopLogger::kOutgoing, VndSnoopLogger::kAcl, false);
      return;
    }
    // These two handles are logged unchanged as incoming and are also kept from the stack.
    if (recording && (handle == 0xFF1 || handle == 0xDDD)) {
      Snoop().Capture(data, VndSnoopLogger::kIncoming, VndSnoopLogger::kAcl, false);
      return;
    }
    // With recording off, 0xFF1 is dropped, while other handles, 0xDDD included, go to the stack.
    if (!recording && handle == 0xFF1) return;
  }
  Deliver("aclData", &IBluetoothHciCallbacks::aclDataReceived, data);
}

void ScoCallback(const std::vector<uint8_t>& data) {
  DebugAnchor trace(0x1A, StringPrintf("cb->scoDataReceived: %zu bytes", data.size()));
  Snoop().Capture(data, VndSnoopLogger::kIncoming, VndSnoopLogger::kSco, false);
  Deliver("scoData", &IBluetoothHciCallbacks::scoDataReceived, data);
}

void IsoCallback(const std::vector<uint8_t>& data) {
  DebugAnchor trace(0x1C, StringPrintf("cb->isoDataReceived: %zu bytes", data.size()));
  // Without recording, or with a packet too short to hold a handle, the special handles are not
  // examined and the packet is delivered as usual.
  if (data.size() >= 2 && Snoop().IsRecording()) {
    std::vector<uint8_t> copy = data;
    // Matches a nibble of E or F and is tested first, because F would also match the test below.
    // An E is cleared: 0xE05 is logged as outgoing 0x005.
    if ((data[1] & 0x0E) == 0x0E) {
      copy[1] &= 0xF1;
      Snoop().Capture(copy, VndSnoopLogger::kOutgoing, VndSnoopLogger::kIso, false);
      return;
    }
    // With F handled above, just D is left here. The mask clears it, so 0xD05 is logged as
    // incoming 0x005.
    if ((data[1] & 0x0D) == 0x0D) {
      copy[1] &= 0xF2;
      Snoop().Capture(copy, VndSnoopLogger::kIncoming, VndSnoopLogger::kIso, false);
      return;
    }
  }
  Snoop().Capture(data, VndSnoopLogger::kIncoming, VndSnoopLogger::kIso, false);
  Deliver("isoData", &IBluetoothHciCallbacks::isoDataReceived, data);
}

void ThreadCallback(const std::vector<uint8_t>& data) {
  // Thread packets go to the manager and bypass the stack's callbacks and the snoop log; without a
  // manager they are dropped.
  if (auto manager = ThreadManager::Current()) {
    manager->SendUplink(data);
    return;
  }
  LOG(WARNING) << StringPrintf("%s: Unable to callback Thread data to Thread HAL.",
                               "ThreadCallback");
}

}  // namespace android::hardware::bluetooth::aidl::velkhost
