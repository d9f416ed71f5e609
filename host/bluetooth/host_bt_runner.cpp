// Runs bluetooth-hal-service's start-up on the host against the simulated
// controller and acts as the Bluetooth stack: initialize, the stack's
// bring-up of the controller (stack_bring_up.h), close, twice. Prints the
// replies, the HAL state changes and the coexistence frames, the outline of
// the service's dump, and keeps the last session's vendor snoop log
// (btsnoop, for `btmon -r`); exits 0 when every session worked. With
// `--transport ukt` the device root is set up for the co-processor link
// (transport 100 first) and the simulated UKT carries the HCI traffic to the
// controller over its ring. With `--stack legacy` the launcher keeps its
// default properties and the legacy HCI stack serves the sessions.
//   host_bt_runner [-v] [--sessions N] [--snoop-out FILE] [--transport uart|ukt]
//                  [--stack framework|legacy]
#include <aidl/android/hardware/bluetooth/BnBluetoothHciCallbacks.h>
#include <aidl/android/hardware/bluetooth/IBluetoothHci.h>
#include <android-base/logging.h>
#include <android-base/properties.h>
#include <android-base/stringprintf.h>
#include <android/binder_manager.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bluetooth_hal/chip/testing/fake_chip_provisioner.h"
#include "bluetooth_hal/debug/testing/btsnoop_reader.h"
#include "bluetooth_hal/debug/vnd_snoop_logger.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/hci_proxy/bluetooth_hal.h"
#include "bthal/bluetooth_hal/coex/coex_device_handler.h"
#include "bthal/bluetooth_hal/coex/testing/fake_wbrc_device.h"
#include "bthal/legacy/hci/coex_device.h"
#include "bthal/bluetooth_hal/launcher/vendor_plugins.h"
#include "bthal/legacy/hci/btbcm_protocol.h"
#include "bthal/legacy/hci/shim.h"
#include "bthal/main/bluetooth_hal_service.h"
#include "host/bluetooth/extension_scenario.h"
#include "host/bluetooth/legacy_scenario.h"
#include "host/bluetooth/stack_bring_up.h"
#include "platform/binder/binder_testing.h"
#include "platform/paths/path_resolver.h"
#include "platform/sim/bt_controller/sim_bt_controller.h"
#include "platform/sim/bt_controller/sim_kernel_nodes.h"
#include "platform/sim/netlink_kernel/sim_netlink_kernel.h"
#include "platform/sim/ukt_ring/sim_ukt_ring.h"
#include "bthal/bluetooth_hal/transport/ykw/testing/sim_ukt_bt_bridge.h"

#ifndef HOST_ROOT_DIR
// The build may define the default device root; a non-empty HAL_ROOT environment variable takes
// precedence over it in main.
#define HOST_ROOT_DIR ""
#endif

namespace {

using namespace std::chrono_literals;
using ::aidl::android::hardware::bluetooth::BnBluetoothHciCallbacks;
using ::aidl::android::hardware::bluetooth::IBluetoothHci;
using ::aidl::android::hardware::bluetooth::Status;
using Bytes = std::vector<uint8_t>;

constexpr char kHciInstance[] = "android.hardware.bluetooth.IBluetoothHci/default";
// Applies to each single wait, for the initialization status or for one Command Complete, and not
// to a session as a whole.
constexpr auto kTimeout = 5s;

// Keeps lines whole, since main, the service thread, the coexistence reader and the HAL callbacks
// print at the same time.
std::mutex g_print_mutex;

void Print(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_print_mutex);
  printf("%s\n", line.c_str());
  // Flushed line by line, so the output up to a crash or a hang is not lost in the buffer.
  fflush(stdout);
}

std::string HexBytes(const Bytes& bytes) {
  std::string text;
  for (uint8_t byte : bytes)
    text += android::base::StringPrintf("%s%02x", text.empty() ? "" : " ", byte);
  return text;
}

// Prints every HAL state change the router announces to its clients.
class StateObserver : public bluetooth_hal::hci::HciRouterClient {
 public:
  void OnHalStateChanged(bluetooth_hal::HalState new_state,
                         bluetooth_hal::HalState old_state) override {
    // The router hands over the new state first, while the text helper takes the old state first.
    Print("hal state: " + bluetooth_hal::HalStateChangeText(old_state, new_state));
  }
  void OnCommandCallback(const bluetooth_hal::hci::HalPacket&) override {}
  void OnBluetoothChipReady() override {}
  void OnBluetoothChipClosed() override {}
  void OnBluetoothEnabled() override {}
  void OnBluetoothDisabled() override {}
  void OnMonitorPacketCallback(bluetooth_hal::hci::MonitorMode,
                               const bluetooth_hal::hci::HalPacket&) override {}
};

// The Bluetooth stack's callbacks.
class Stack : public BnBluetoothHciCallbacks {
 public:
  ndk::ScopedAStatus initializationComplete(Status status) override {
    Print("stack: initializationComplete(" + toString(status) + ")");
    // The status is stored under the lock and the waiter tests the stored value, so a callback
    // that comes before WaitForStatus is called is not lost.
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    changed_.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus hciEventReceived(const Bytes& event) override {
    // Command Completes are summed up by the bring-up; other events shown.
    if (event.empty() || event[0] != 0x0e) Print("stack: event [" + HexBytes(event) + "]");
    std::lock_guard<std::mutex> lock(mutex_);
    // Events are kept for the life of this object, so a reply that arrives before WaitForComplete
    // starts is still found. RunSession makes a new Stack each time, so replies do not carry over
    // between sessions.
    events_.push_back(event);
    changed_.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus aclDataReceived(const Bytes& data) override {
    Print("stack: ACL [" + HexBytes(data) + "]");
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus scoDataReceived(const Bytes& data) override {
    Print("stack: SCO [" + HexBytes(data) + "]");
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus isoDataReceived(const Bytes& data) override {
    Print("stack: ISO [" + HexBytes(data) + "]");
    return ndk::ScopedAStatus::ok();
  }

  // Returns at once if the status is already there, and an empty optional if none comes within
  // kTimeout.
  std::optional<Status> WaitForStatus() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kTimeout, [&] { return status_.has_value(); });
    return status_;
  }
  // The Command Complete for `opcode`, if it arrives in time.
  std::optional<Bytes> WaitForComplete(uint16_t opcode) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<Bytes> found;
    changed_.wait_for(lock, kTimeout, [&] {
      for (const Bytes& event : events_) {
        // A Command Complete holds the event code, the length, the number of allowed packets, the
        // opcode with its low byte first, then the status. For 0e 04 01 03 0c 00 the opcode is
        // 0x03 | 0x0c << 8 = 0x0c03. Requiring 6 bytes ensures that the status byte exists for the
        // caller.
        if (event.size() >= 6 && event[0] == 0x0e && (event[3] | (event[4] << 8)) == opcode) {
          found = event;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  // Guards status_ and events_, which the HAL's callbacks write while the session's thread waits
  // on changed_.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Status> status_;
  std::vector<Bytes> events_;
};

// Set by main only when the controller is on the UART link. Null with the co-processor link, where
// RunSession then skips the extra scenarios of the first session.
platform::sim::SimBtController* g_controller = nullptr;
// Chosen once while main parses the options, before other threads start; it decides which
// scenarios run and what counts as a good close.
bool g_legacy = false;

// Succeeds only if the HAL initialized, the bring-up delivered its information and, with the
// framework stack, the router reached kShutdown after the close. The extra scenarios print their
// findings but do not change the result.
bool RunSession(IBluetoothHci& hal, int number) {
  Print(android::base::StringPrintf("--- session %d: initialize", number));
  auto stack = ndk::SharedRefBase::make<Stack>();
  if (!hal.initialize(stack).isOk()) {
    Print("stack: initialize refused");
    return false;
  }
  const std::optional<Status> status = stack->WaitForStatus();
  // An empty optional never equals SUCCESS, so this one test covers both a timeout and a reported
  // error. The HAL accepted initialize by then, hence the close before leaving.
  if (status != Status::SUCCESS) {
    Print("stack: no successful initializationComplete");
    hal.close();
    return false;
  }

  // The stack's own bring-up of the controller, now that the HAL runs.
  const auto info = host::bluetooth::RunStackBringUp(
      [&](uint16_t opcode, const Bytes& parameters) -> std::optional<Bytes> {
        // HCI command layout: the opcode with its low byte first, one byte of parameter length,
        // then the parameters. Opcode 0x0c03 without parameters becomes 03 0c 00. The length byte
        // limits the parameters to 255 bytes.
        Bytes command(3 + parameters.size());
        command[0] = static_cast<uint8_t>(opcode);
        command[1] = static_cast<uint8_t>(opcode >> 8);
        command[2] = static_cast<uint8_t>(parameters.size());
        std::copy(parameters.begin(), parameters.end(), command.begin() + 3);
        hal.sendHciCommand(command);
        const std::optional<Bytes> event = stack->WaitForComplete(opcode);
        if (!event) return std::nullopt;
        // Drops the event code, length, packet count and opcode: 0e 04 01 03 0c 00 leaves 00.
        // WaitForComplete accepts only events of 6 bytes or more, so the result holds at least the
        // status.
        return Bytes(event->begin() + 5, event->end());  // from the status on
      },
      Print);
  // Without the information the session still goes on to its close, and fails only at the return
  // below.
  if (info) {
    Print("stack: controller " + info->version);
    Print("stack: address " + info->address + ", buffers " + info->buffers);
    Print("stack: LMP features " + info->lmp_features);
    Print("stack: LE features " + info->le_features);
    Print("stack: LE " + info->le_capabilities);
  }

  // Must run before hal.close(), as the socket client needs a running HAL. Once per program run is
  // enough, so later sessions skip it.
  if (number == 1 && g_controller != nullptr && !g_legacy) {
    host::RunThreadScenario(*g_controller, Print);
  }
  if (number == 1 && g_controller != nullptr && g_legacy) {
    host::RunLegacyChannelSoundingScenario(*g_controller, Print);
  }
  Print(android::base::StringPrintf("--- session %d: close", number));
  // The router's state is read straight after this call, so the shutdown has to be finished by the
  // time close returns.
  hal.close();
  // The legacy stack keeps the controller up between sessions.
  const bool shut_down = g_legacy || bluetooth_hal::hci::HciRouter::GetRouter().GetHalState() ==
                                         bluetooth_hal::HalState::kShutdown;
  if (!shut_down) Print("stack: HAL did not shut down");
  return info.has_value() && shut_down;
}

// The kernel names a log buffer over netlink; the legacy stack's kernel-log
// monitor copies it into a wake-lock activity file.
bool RunKernelLogScenario(platform::sim::SimNetlinkKernel& kernel, const std::string& root) {
  // The log buffer has to exist before the kernel names it, or the monitor would have nothing to
  // copy.
  std::filesystem::create_directories(root + "/dev");
  std::ofstream(root + "/dev/logbuffer_btwakelock0") << "wake lock history\n";
  using platform::sim::SimNetlinkKernel;
  // The order matters: first the monitor must have sent its first message to the simulated kernel,
  // then the notification goes out, and Sync comes before the search for the copy. The first step
  // that fails ends the chain.
  if (!kernel.WaitForSent(1) ||
      !kernel.Send(SimNetlinkKernel::Notification("logbuffer_btwakelock0")) || !kernel.Sync()) {
    Print("kernel log monitor: not running");
    return false;
  }
  // main creates this folder before the service starts; this form of the iterator throws if the
  // folder is missing.
  for (const auto& entry : std::filesystem::directory_iterator(root + "/data/vendor/bluetooth")) {
    const std::string name = entry.path().filename();
    // Only the start of the name is tested, and the full name found is printed. One match is
    // enough.
    if (name.starts_with("bt_activity_wakelock_")) {
      Print("kernel log monitor: /dev/logbuffer_btwakelock0 copied to /data/vendor/bluetooth/" +
            name);
      return true;
    }
  }
  Print("kernel log monitor: no copy of /dev/logbuffer_btwakelock0");
  return false;
}

// Prints the frame and section titles of the service's dump.
void PrintDumpOutline(IBluetoothHci& hal, const std::string& root) {
  const std::string path = root + "/dumpsys.txt";
  FILE* file = fopen(path.c_str(), "w+");
  if (file == nullptr) return;
  // The dump goes through a real file because the binder call takes a file descriptor. No
  // arguments are passed, hence the null list and the count 0.
  hal.dump(fileno(file), nullptr, 0);
  fclose(file);
  std::ifstream text(path);
  // A double vertical line and one tab. In UTF-8 that sign takes three bytes, so bar.size() is 4
  // and indexes the character after the tab.
  const std::string bar = "\u2551\t";
  for (std::string line; std::getline(text, line);) {
    const bool frame = line.find(" BEGIN of ") != std::string::npos ||
                       line.find(" END of ") != std::string::npos;
    // A title has exactly one tab after the bar. A line with a second tab is detail and one that
    // goes on with "=" is a ruler, so both are left out. starts_with comes first because compare
    // throws if its position lies beyond the end of the line.
    const bool title = line.starts_with(bar) && line.compare(bar.size(), 1, "\t") != 0 &&
                       line.compare(bar.size(), 1, "=") != 0;
    if (frame || title) Print("dump: " + line);
  }
}

// Copies the newest vendor snoop log (the last stack session) to `out`.
void KeepSnoopLog(const std::string& root, const std::string& out) {
  // Waits for the logger before the files are listed and copied. The cast is valid only as long as
  // GetLogger returns a VndSnoopLoggerImpl, so a different logger would need a change here.
  static_cast<bluetooth_hal::debug::VndSnoopLoggerImpl&>(
      bluetooth_hal::debug::VndSnoopLogger::GetLogger())
      .WaitForIdle();
  const std::vector<std::string> logs =
      bluetooth_hal::debug::testing::SnoopLogsOldestFirst(root + "/data/vendor/bluetooth");
  std::error_code ec;
  // The empty test has to come first, since back() needs at least one element. With `ec` a failed
  // copy returns false instead of throwing, and an existing file at `out` is replaced.
  if (logs.empty() || !std::filesystem::copy_file(logs.back(), out,
                                                   std::filesystem::copy_options::overwrite_existing,
                                                   ec)) {
    Print("vendor snoop log: none kept");
    return;
  }
  Print(android::base::StringPrintf("vendor snoop log: %zu files; the last session's is %s", logs.size(),
                                    out.c_str()));
}

// Returns the path of a fresh temporary copy of `source`, or an empty string on failure, which
// main takes as a reason to exit. The caller has to delete the copy.
std::string MakeWorkingRoot(const std::string& source) {
  char pattern[] = "/tmp/host_bt_runner.XXXXXX";
  // mkdtemp replaces the X characters in `pattern` itself and returns a pointer to it, so the
  // array must be writable. The return below copies the path into a string before the array goes
  // away.
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) return "";
  std::error_code ec;
  // copy_symlinks keeps links as links instead of copying what they point to.
  std::filesystem::copy(
      source, dir,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
  if (ec) {
    fprintf(stderr, "host_bt_runner: cannot copy %s: %s\n", source.c_str(), ec.message().c_str());
    return "";
  }
  return dir;
}

// The device root of a phone whose UKT owns the controller's UART: the
// co-processor link comes first in the transport priority.
bool ConfigureForCoprocessor(const std::string& root) {
  const std::string path = root + "/vendor/etc/bluetooth/hal_config.json";
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A plain text search, so the file must have this key with exactly one space before the bracket.
  // If the file cannot be read, the text is empty, the key is not found and the function returns
  // false.
  const std::string key = "\"transport_type_priority\": [";
  const size_t at = text.find(key);
  if (at == std::string::npos) return false;
  // A list [101, 1] becomes [100, 101, 1]. The comma is part of the inserted text, so the list
  // must already have an entry for the file to stay valid JSON.
  text.insert(at + key.size(), "100, ");
  std::ofstream(path) << text;
  return true;
}

}  // namespace

// Sets up the working root, then the simulators, then the properties and plugins, and only then
// starts the service and talks to it as a client. Tear-down goes largely the other way round. Exit
// codes are 0 for success, 1 for a failed setup or session and 2 for a bad command line.
int main(int argc, char** argv) {
  android::base::InitLogging(argv, android::base::StderrLogger);
  bool verbose = false;
  int sessions = 2;
  std::string snoop_out = "btsnoop_hci_vnd.log";
  bool ukt = false;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-v") == 0) {
      verbose = true;
    } else if (strcmp(argv[i], "--sessions") == 0 && i + 1 < argc) {
      // atoi gives 0 for text that is not a number, so "--sessions x" and "--sessions 0" both run
      // one session.
      sessions = std::max(1, atoi(argv[++i]));
    } else if (strcmp(argv[i], "--snoop-out") == 0 && i + 1 < argc) {
      snoop_out = argv[++i];
    } else if (strcmp(argv[i], "--transport") == 0 && i + 1 < argc &&
               (strcmp(argv[i + 1], "uart") == 0 || strcmp(argv[i + 1], "ukt") == 0)) {
      // The value was checked before it is consumed here, so an unknown one such as "--transport
      // usb" falls through to the usage text.
      ukt = strcmp(argv[++i], "ukt") == 0;
    } else if (strcmp(argv[i], "--stack") == 0 && i + 1 < argc &&
               (strcmp(argv[i + 1], "framework") == 0 || strcmp(argv[i + 1], "legacy") == 0)) {
      g_legacy = strcmp(argv[++i], "legacy") == 0;
    } else {
      fprintf(stderr,
              "usage: %s [-v] [--sessions N] [--snoop-out FILE] [--transport uart|ukt] "
              "[--stack framework|legacy]\n",
              argv[0]);
      return 2;
    }
  }
  android::base::SetMinimumLogSeverity(verbose ? android::base::INFO : android::base::WARNING);

  // A copy of the device tree, so the simulator's nodes stay out of the source.
  const char* env_root = getenv("HAL_ROOT");
  const std::string source = env_root != nullptr && env_root[0] != '\0' ? env_root : HOST_ROOT_DIR;
  const std::string root = MakeWorkingRoot(source);
  if (root.empty()) return 1;
  // Has to come before the simulators and the service are created, since they find their device
  // files through this root.
  platform::SetPathRoot(root);
  Print("host_bt_runner: device root " + source + " (working copy " + root + ")");
  Print(g_legacy ? "host_bt_runner: legacy HCI stack (launcher defaults)"
                 : "host_bt_runner: HAL framework (force_enabled)");
  // Changes the working copy only, and does so before the service starts, so the new order is in
  // place when the HAL reads its configuration.
  if (ukt && !ConfigureForCoprocessor(root)) {
    Print("host_bt_runner: cannot set the co-processor link first in hal_config.json");
    std::filesystem::remove_all(root);
    return 1;
  }
  // Folders the device's init makes: vendor snoop logs and coredumps.
  std::filesystem::create_directories(root + "/data/vendor/bluetooth");
  std::filesystem::create_directories(root + "/data/vendor/ssrdump/coredump");

  // Failure is the default; only a full run of successful sessions turns it into 0.
  int result = 1;
  {
    // The simulated devices exist before the service starts, so the HAL finds them when it opens
    // its nodes. The enclosing block destroys them before the working root is deleted.
    platform::sim::SimKernelNodes nodes;
    platform::sim::SimNetlinkKernel netlink;
    platform::sim::SimBtController controller;
    bluetooth_hal::extensions::brcm_coex::testing::FakeWbrcDevice wbrc;
    if (!controller.ok() || !wbrc.ok()) {
      Print("host_bt_runner: cannot start the simulated controller or coexistence device");
      // The early returns skip the clean-up at the end of main, so each one removes the working
      // root itself.
      std::filesystem::remove_all(root);
      return 1;
    }
    // The Thread radio scenario runs over the UART link.
    if (!ukt) g_controller = &controller;
    Print("host_bt_runner: simulated controller on /dev/ttySAC16 (" + controller.terminal_path() +
          ")");
    // With the co-processor link the UKT owns the controller's UART.
    std::optional<platform::sim::SimUktRing> ring;
    // Built on *ring, so the ring must be created before it and must outlive it. Both stay empty
    // with the UART link.
    std::optional<bluetooth_hal::transport::testing::SimUktBtBridge> bridge;
    if (ukt) {
      ring.emplace();
      bridge.emplace(*ring);
      if (!bridge->ok()) {
        Print("host_bt_runner: the simulated UKT cannot open the controller's UART");
        std::filesystem::remove_all(root);
        return 1;
      }
      Print("host_bt_runner: transport priority [100, 101, 1]: simulated UKT ring on "
            "/dev/zuq-chre_bt_offload_{ctl,data_tx,data_rx}, bridged to /dev/ttySAC16");
    }

    std::atomic<bool> stop{false};
    // Uses `stop` and `wbrc` by reference, so it must be joined before either is destroyed. The 50
    // ms read limit lets it notice `stop` soon even when no frames arrive.
    std::thread coex_reader([&] {
      while (!stop.load()) {
        const Bytes frame = wbrc.ReadFrame(50ms);
        if (!frame.empty()) Print("coex: /dev/wbrc frame [" + HexBytes(frame) + "]");
      }
    });

    // The properties are set before the service thread starts, so its start-up already sees them.
    if (!g_legacy) {
      android::base::SetProperty("persist.vendor.bluetooth.bluetooth_hal.force_enabled", "true");
    }
    // Turns on the vendor snoop log, whose newest file KeepSnoopLog copies at the end.
    android::base::SetProperty("persist.bluetooth.vendor.btsnoop", "true");
    android::base::SetProperty("persist.bluetooth.btsnooplogmode", "full");
    if (!bluetooth_hal::DefaultVendorPlugins().chip_provisioner) {
      Print("host_bt_runner: no vendor chip provisioner built in; using the stand-in");
      bluetooth_hal::BluetoothHal::RegisterVendorChipProvisioner([] {
        return bluetooth_hal::hci::MakeRouterClient<
            bluetooth_hal::chip::testing::FakeChipProvisioner>();
      });
    }
    std::unique_ptr<StateObserver> observer;
    // Created ahead of the service so that the first state changes are printed too. Stays null
    // with the legacy stack.
    if (!g_legacy) observer = bluetooth_hal::hci::MakeRouterClient<StateObserver>();

    // The service gets its own thread because this one goes on as its client. The thread is joined
    // further down, after the binder thread pool has been stopped.
    std::thread service([] {
      const int code = bluetooth_hal::RunBluetoothHalService();
      Print(android::base::StringPrintf("bluetooth-hal-service: start-up returned %d", code));
    });

    // Bounds the wait below, so a service that never registers gives a null binder and a failed
    // run instead of a hang.
    platform::binder::SetWaitForServiceTimeoutMs(5000);
    auto hal =
        IBluetoothHci::fromBinder(ndk::SpAIBinder(AServiceManager_waitForService(kHciInstance)));
    if (hal == nullptr) {
      Print("host_bt_runner: IBluetoothHci was not registered");
    } else {
      Print(std::string("host_bt_runner: found ") + kHciInstance);
      if (!g_legacy) host::RunExtensionScenario(Print);
      bool ok = true;
      // Stops at the first session that fails. Counting starts at 1 because RunSession ties its
      // extra scenarios to session number 1.
      for (int i = 1; i <= sessions && ok; ++i) ok = RunSession(*hal, i);
      if (g_legacy && ok) ok = RunKernelLogScenario(netlink, root);
      result = ok ? 0 : 1;
      // Done even after a failed session, when the dump and the log are most useful, and while the
      // service is still running to answer the dump call.
      if (!g_legacy) {
        PrintDumpOutline(*hal, root);
        KeepSnoopLog(root, snoop_out);
      }
    }

    // The client's reference is dropped before the thread pool stops and the service thread is
    // joined.
    hal.reset();
    platform::binder::StopThreadPool();
    service.join();
    if (g_legacy) {
      // The legacy controller stays powered between stack sessions.
      android::hardware::bluetooth::BtBcmProtocol::Get().Shutdown();
      android::hardware::bluetooth::hci::shim::Deinitialize();
      android::hardware::bluetooth::coex_device::CoexDevice::Get().DeviceClose();
    }
    // Closed while the reader thread still runs, so frames sent up to this point can still be read
    // and printed.
    bluetooth_hal::extensions::brcm_coex::CoexDeviceHandler::GetHandler().Close();
    stop = true;
    coex_reader.join();
    Print(android::base::StringPrintf("received by the controller: %zu packets",
                                      controller.Received().size()));
    if (ukt) {
      // Each comparison adds 0 or 1, so one pass over the messages counts the three kinds.
      int batches = 0, rates = 0, power = 0;
      for (const auto& message : bridge->ControlMessages()) {
        batches += message.type == bt::fbs::Payload_BatchedHciCommands;
        rates += message.type == bt::fbs::Payload_SetBaudRate;
        power += message.type == bt::fbs::Payload_SetPower;
      }
      Print(android::base::StringPrintf(
          "co-processor link: %zu ring messages from the AP over %d ring sessions; control "
          "messages: %d SetPower, %d SetBaudRate, %d firmware batches; %d dropped",
          ring->Messages().size(), ring->Sessions(), power, rates, batches,
          bridge->DroppedMessages()));
      // The bridge goes first because it was built on the ring, and both go while the controller
      // whose UART it opened still exists.
      bridge.reset();
      ring.reset();
    }
    hal.reset();
    observer.reset();
  }
  // Deletes the simulated nodes and the logs with the working copy; the snoop log kept by
  // KeepSnoopLog survives if its path lies outside this root.
  std::filesystem::remove_all(root);
  Print(result == 0 ? "host_bt_runner: OK" : "host_bt_runner: FAILED");
  // _exit does not flush the stdio buffers, so it has to be done here.
  fflush(stdout);
  // Process-wide HAL objects live until exit; skip their destructors.
  _exit(result);
}
