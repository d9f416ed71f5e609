/*
 * Drives the UART H4 transport against a simulated controller and simulated kernel nodes: traffic
 * both ways, baud rate, rfkill power, low power mode and start-up failures. A typical test calls
 * Initialize(), moves the HAL state with NotifyHalStateChange(), sends packets, and then checks
 * the callback, the controller and the nodes. Effects that arrive from other threads are waited
 * for, not read at once. Low power tests either let a short idle time really run out or use
 * HeldTimers to place an expiry at an exact point of a send. Configuration, HAL state, debug hooks
 * and the system call wrapper are process-wide, so tests set them up or put them back explicitly.
 */
#include "bluetooth_hal/transport/transport_uart_h4.h"

#include <gtest/gtest.h>

#include <android-base/file.h>
#include <android-base/stringprintf.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/debug/testing/child_process.h"
#include "bluetooth_hal/util/testing/recording_kill.h"
#include "bluetooth_hal/util/power/wakelock.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "bluetooth_hal/util/testing/eventually.h"
#include "bluetooth_hal/util/timer_manager.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/bt_controller/sim_bt_controller.h"
#include "platform/sim/bt_controller/sim_kernel_nodes.h"

namespace bluetooth_hal::transport {
namespace {

using namespace std::chrono_literals;
using platform::sim::Packet;
namespace sim = platform::sim;
using util::testing::Eventually;

// Collects what the transport reports from whichever thread it calls on. The mutex guards both the
// packets and the count, and the getters return copies, so a test compares them without holding
// the lock.
class RecordingCallback : public TransportInterfaceCallback {
 public:
  // Counts instead of setting a flag, so a second report for the same transport would show. It
  // does not signal cv_; tests that wait for a closing poll Closed().
  void OnTransportClosed() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++closed_;
  }
  void OnTransportPacketReady(const hci::HalPacket& packet) override {
    std::lock_guard<std::mutex> lock(mutex_);
    packets_.push_back(packet.bytes());
    cv_.notify_all();
  }
  // Gives up after five seconds and returns false. It accepts more packets than asked for, so
  // callers compare the list itself when the exact traffic matters.
  bool WaitForPackets(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, 5s, [&] { return packets_.size() >= count; });
  }
  std::vector<Packet> Packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
  }
  int Closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Packet> packets_;
  int closed_ = 0;
};

hci::HalPacket ToHal(const Packet& packet) { return hci::HalPacket(packet); }

class TransportUartH4Test : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadConfig(R"({"uart_device_port": "/dev/ttySAC16", "low_power_mode_enabled": false})");
    // The registry skips a repeated state; start every test from Shutdown.
    TransportInterface::NotifyHalStateChange(HalState::kShutdown);
  }

  void LoadConfig(const std::string& json) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(json));
  }

  // A low-power-mode transport on `timers`, past one send: its idle time runs.
  std::unique_ptr<TransportUartH4> SentOnceInLowPowerMode(util::TimerManager& timers) {
    // Returns null if the transport does not start, so callers must check the result. `timers` has
    // to outlive the returned transport, which keeps using it.
    LoadConfig(R"({"low_power_mode_enabled": true})");
    auto transport = std::make_unique<TransportUartH4>(TransportUartH4::kDefaultIdleTime, timers);
    if (!transport->Initialize(&callback_)) return nullptr;
    TransportInterface::NotifyHalStateChange(HalState::kFirmwareReady);
    // This send schedules the idle timer that the tests then take with TakeExpired().
    EXPECT_TRUE(transport->Send(ToHal(sim::HciReset())));
    return transport;
  }

  // Construction follows this order, so the temporary root is there before the nodes and the
  // controller and goes away after them. The transports are locals of the tests and are therefore
  // destroyed before callback_.
  platform::testing::TempRoot root_;
  sim::SimKernelNodes nodes_;
  sim::SimBtController controller_;
  RecordingCallback callback_;
  platform::testing::LogCapture capture_;
};

TEST_F(TransportUartH4Test, OpensPowersCarriesTrafficAndCloses) {
  LoadConfig(R"({"low_power_mode_enabled": false})");
  ASSERT_TRUE(controller_.ok());
  {
    // The inner scope destroys the transport before the last check on Closed(), which shows that
    // Cleanup() followed by the destructor reports one closing, not two.
    TransportUartH4 transport;
    ASSERT_TRUE(transport.Initialize(&callback_));
    EXPECT_TRUE(transport.IsTransportActive());
    EXPECT_EQ(nodes_.BluetoothRfkillState(), "1");
    EXPECT_EQ(nodes_.WlanRfkillState(), "");  // only the bluetooth switch is touched
    EXPECT_EQ(controller_.HostBaudRate(), 115200u);

    EXPECT_TRUE(transport.Send(ToHal(sim::HciReset())));
    ASSERT_TRUE(callback_.WaitForPackets(1));
    EXPECT_EQ(callback_.Packets()[0], sim::CommandComplete(sim::opcode::kReset, 0));

    const Packet acl = sim::AclPacket(0x0001, {1, 2, 3});
    const Packet sco = sim::ScoPacket(0x0002, {4});
    const Packet iso = sim::IsoPacket(0x0003, {5, 6});
    for (const Packet& packet : {acl, sco, iso}) EXPECT_TRUE(transport.Send(ToHal(packet)));
    // Four packets: the reset sent earlier plus ACL, SCO and ISO. The comparison that follows also
    // pins their order.
    ASSERT_TRUE(controller_.WaitForReceived(4));
    EXPECT_EQ(controller_.Received(), (std::vector<Packet>{sim::HciReset(), acl, sco, iso}));
    for (const Packet& packet : {acl, sco, iso}) controller_.SendToHost(packet);
    ASSERT_TRUE(callback_.WaitForPackets(4));
    EXPECT_EQ(callback_.Packets(),
              (std::vector<Packet>{sim::CommandComplete(sim::opcode::kReset, 0), acl, sco, iso}));

    transport.Cleanup();
    EXPECT_FALSE(transport.IsTransportActive());
    // After clean-up a send is turned down with false.
    EXPECT_FALSE(transport.Send(ToHal(sim::HciReset())));
    EXPECT_EQ(nodes_.BluetoothRfkillState(), "0");
    EXPECT_EQ(callback_.Closed(), 1);
  }
  EXPECT_EQ(callback_.Closed(), 1);
  EXPECT_TRUE(capture_.Contains("InitializeDataPath: UART open: successfully."));
}

TEST_F(TransportUartH4Test, ControllerSideClosingReportsTheTransportClosed) {
  TransportUartH4 transport;
  ASSERT_TRUE(transport.Initialize(&callback_));
  controller_.Disconnect();
  // The transport notices the hang-up on its own, without a call from the test, so the test polls
  // for the report.
  ASSERT_TRUE(Eventually([&] { return callback_.Closed() == 1; }));
  EXPECT_TRUE(capture_.Contains("TerminateDataPath: UART closed by the controller side.",
                                android::base::ERROR));
  // Clean-up still closes the UART and powers the controller off.
  transport.Cleanup();
  EXPECT_FALSE(transport.IsTransportActive());
  EXPECT_EQ(nodes_.BluetoothRfkillState(), "0");
  // The later Cleanup() must not log the controller's closing a second time.
  EXPECT_EQ(capture_.Count("TerminateDataPath: UART closed by the controller side."), 1u);
}

TEST_F(TransportUartH4Test, SpeedFollowsTheHalState) {
  LoadConfig(R"({"low_power_mode_enabled": false})");
  TransportUartH4 transport;
  ASSERT_TRUE(transport.Initialize(&callback_));
  struct Step {
    HalState state;
    uint32_t rate;
  };
  // The rate goes 115200, 4000000, 115200, 4000000: up for the download, back down once it
  // completes, and up again when the firmware is ready. It is read right after the notification,
  // so the change has to be made within that call.
  for (const Step& step : {Step{HalState::kPreFirmwareDownload, 115200},
                           Step{HalState::kFirmwareDownloading, 4000000},
                           Step{HalState::kFirmwareDownloadCompleted, 115200},
                           Step{HalState::kFirmwareReady, 4000000}}) {
    SCOPED_TRACE(HalStateToString(step.state));
    TransportInterface::NotifyHalStateChange(step.state);
    EXPECT_EQ(controller_.HostBaudRate(), step.rate);
  }
  // An unsupported rate is only warned about; the port stays at the 4000000 set by the last step.
  transport.UpdateBaudRate(921600);
  EXPECT_TRUE(capture_.Contains("Baud rate (921600) unsupported", android::base::WARNING));
  EXPECT_EQ(controller_.HostBaudRate(), 4000000u);
  transport.Cleanup();
}

TEST_F(TransportUartH4Test, UnconfigurableUartDoesNotCountAsOpen) {
  LoadConfig(R"({"uart_device_port": "/dev/not_a_tty"})");
  // A regular file can be opened but is no terminal, so the failure comes from configuring the
  // port and not from opening it.
  root_.WriteFile("/dev/not_a_tty", "");
  TransportUartH4 transport;
  EXPECT_FALSE(transport.Initialize(&callback_));
  EXPECT_FALSE(transport.IsTransportActive());
  EXPECT_TRUE(capture_.Contains("Failed to configure UART port: ", android::base::ERROR));
  EXPECT_TRUE(capture_.Contains("Cannot initialize the data path.", android::base::ERROR));
  // A failed Initialize() undoes its own work: the controller is powered off again and the
  // callback hears of one closing, with no Cleanup() call from the test.
  EXPECT_EQ(nodes_.BluetoothRfkillState(), "0");
  EXPECT_EQ(callback_.Closed(), 1);
}

// Bluetooth as the debug centre sees it, and what it hands the stack.
class EnabledBluetooth : public debug::DebugCentralHooks {
 public:
  void SendPacketToStack(const hci::HalPacket& packet) override { sent.push_back(packet.bytes()); }
  bool IsBluetoothEnabled() override { return true; }
  std::vector<Packet> sent;
};

// One start-up failure and the traces it must leave. The code appears in decimal in the log and
// the crash message but in hex in the coredump: 0x90 reads 144 in the first two.
struct HostErrorCase {
  const char* name;
  std::function<void(platform::testing::TempRoot&)> break_node;
  uint8_t code;
  const char* fatal_function;
  const char* error_info;
};

const HostErrorCase kHostErrors[] = {
    {"no UART", [](platform::testing::TempRoot&) {},  // no controller on /dev/ttySAC16
     0x90, "HostOpenUserial", "Host Open Port Error"},
    {"rfkill state not writable", [](platform::testing::TempRoot& root) {
       // A directory in place of the state file cannot be opened for writing even by root, whom
       // permission bits would not stop. The file has to be unlinked first, because mkdir fails on
       // a name that exists.
       const std::string state = root.HostPath("/sys/class/rfkill/rfkill1/state");
       unlink(state.c_str());
       mkdir(state.c_str(), 0755);
     },
     0x91, "HostPowerUpController", "Unable to open rfkill state"},
};

// A fresh device without a controller whose node the case breaks, with a
// coredump folder. Starts no thread, so a test may fork with it.
struct BrokenDevice {
  // Both members are built before this body runs, so break_node finds the simulated nodes in place
  // and can replace them.
  explicit BrokenDevice(const HostErrorCase& c) {
    root.MakeDir("/data/vendor/ssrdump/coredump");
    c.break_node(root);
  }
  std::string CoredumpDir() const { return root.HostPath("/data/vendor/ssrdump/coredump"); }

  platform::testing::TempRoot root;
  sim::SimKernelNodes nodes;
};

// With Bluetooth off the failure restarts the HAL silently: no coredump.
TEST_F(TransportUartH4Test, HostErrorsRestartSilentlyWhileBluetoothIsOff) {
  for (const HostErrorCase& c : kHostErrors) {
    SCOPED_TRACE(c.name);
    BrokenDevice device(c);
    // The plain base hooks stand for Bluetooth being off; EnabledBluetooth overrides that answer
    // for the fatal test.
    auto hooks = std::make_shared<debug::DebugCentralHooks>();
    debug::DebugCentral::Get().SetHooks(hooks);
    // Records the kill instead of carrying it out, so the test process survives and Initialize()
    // returns. Declared before the transport, it stays in place until the transport is gone.
    util::testing::RecordingKill kill;
    TransportUartH4 transport;
    EXPECT_FALSE(transport.Initialize(&callback_));
    // to_string() takes the uint8_t as an int, so code 0x91 is looked for as "145" and not as a
    // character.
    EXPECT_TRUE(capture_.Contains("Root inflamed event with error_code: (" +
                                  std::to_string(c.code) + "), error_info: " + c.error_info +
                                  "."));
    EXPECT_TRUE(capture_.Contains("Silent recover!"));
    // The first kill ends a real process; here each failing step reports.
    ASSERT_FALSE(kill.Kills().empty());
    EXPECT_EQ(kill.Kills().front(), std::make_pair(getpid(), SIGKILL));
    EXPECT_TRUE(std::filesystem::is_empty(device.CoredumpDir()));
    // Without this, the lines logged for the first case could satisfy the checks of the second.
    capture_.Clear();
  }
  debug::DebugCentral::Get().SetHooks(nullptr);
}

// With Bluetooth on, the stack is told, a coredump is written and the process
// ends in the error's own fatal function.
// The parent runs no other thread when it forks (no fixture controller).
TEST(TransportUartH4FatalTest, HostErrorsWhileBluetoothIsOnEndInTheirFatalReports) {
  for (const HostErrorCase& c : kHostErrors) {
    SCOPED_TRACE(c.name);
    BrokenDevice device(c);
    // Configuration and hooks are set inside the child, so the parent's own singletons stay as
    // they were. The child must load the configuration itself because this test has no fixture to
    // do it. What it writes under the device's root remains on disk for the parent to read.
    const auto child = debug::testing::RunInChild([] {
      config::HalConfigLoader::GetLoader().LoadConfigFromString(
          R"({"uart_device_port": "/dev/ttySAC16", "low_power_mode_enabled": false})");
      debug::DebugCentral::Get().SetHooks(std::make_shared<EnabledBluetooth>());
      RecordingCallback callback;
      TransportUartH4 transport;
      transport.Initialize(&callback);
    });
    // Death by SIGABRT shows that Initialize() did not return normally for the child to exit on
    // its own.
    EXPECT_TRUE(child.KilledBy(SIGABRT)) << child.output;
    EXPECT_NE(child.output.find(std::string(c.fatal_function) + ":"), std::string::npos)
        << child.output;
    EXPECT_NE(child.output.find("Bluetooth HAL crash with error code 0, vendor error code " +
                                std::to_string(c.code) + ", extra info: " + c.error_info),
              std::string::npos)
        << child.output;

    std::vector<std::string> dumps;
    for (const auto& entry : std::filesystem::directory_iterator(device.CoredumpDir())) {
      dumps.push_back(entry.path().string());
    }
    // Exactly one dump is expected per failure, and the check also guards the dumps[0] access
    // below.
    ASSERT_EQ(dumps.size(), 1u);
    std::string content;
    ASSERT_TRUE(android::base::ReadFileToString(dumps[0], &content));
    EXPECT_NE(content.find(android::base::StringPrintf(
                  "DUMP REASON: Controller Root Inflammed (vendor_error: 0x%02x) - ", c.code)),
              std::string::npos)
        << content;
  }
}

TEST_F(TransportUartH4Test, LowPowerModeFollowsTraffic) {
  LoadConfig(R"({"low_power_mode_enabled": true})");
  auto& wakelock = util::power::Wakelock::GetWakelock();
  // A 50 ms idle time instead of the default keeps the wait for a suspend short.
  TransportUartH4 transport(50ms);
  ASSERT_TRUE(transport.Initialize(&callback_));
  TransportInterface::NotifyHalStateChange(HalState::kFirmwareReady);
  EXPECT_TRUE(transport.IsLowPowerModeSetupCompleted());
  // Once the firmware is ready the link starts out resumed: low power mode is enabled, the waking
  // node reads "1" and the transport holds its wake source.
  EXPECT_EQ(nodes_.LpmEnable(), "1");
  EXPECT_EQ(nodes_.LpmWaking(), "1");
  EXPECT_TRUE(wakelock.IsWakeSourceAcquired(util::power::WakeSource::kTransport));

  EXPECT_TRUE(transport.Send(ToHal(sim::HciReset())));
  ASSERT_TRUE(Eventually([&] { return nodes_.LpmWaking() == "0"; }));  // idle: suspended
  EXPECT_FALSE(wakelock.IsWakeSourceAcquired(util::power::WakeSource::kTransport));

  EXPECT_TRUE(transport.Send(ToHal(sim::HciReset())));  // resumes first
  EXPECT_TRUE(capture_.Contains("Assert"));
  // The second suspend shows that the send which resumed the link also started the idle time anew.
  ASSERT_TRUE(Eventually([&] { return nodes_.LpmWaking() == "0"; }));

  transport.Cleanup();
  // Clean-up switches low power mode off at the node and forgets the setup.
  EXPECT_EQ(nodes_.LpmEnable(), "0");
  EXPECT_FALSE(transport.IsLowPowerModeSetupCompleted());
}

// Fails every one-byte write (the LPM and rfkill node writes) while armed.
class FailingNodeWrites : public util::SystemCallWrapper {
 public:
  ssize_t Write(int fd, const void* buf, size_t count) override {
    // The length tells the writes apart: a node takes a single "0" or "1". The packet sent while
    // this is armed still reaches the controller. Setting errno and returning -1 follows the
    // contract of write().
    if (fail && count == 1) {
      errno = EIO;
      return -1;
    }
    return util::SystemCallWrapper::Write(fd, buf, count);
  }
  // Atomic because the test flips it while other threads may be writing through the wrapper.
  std::atomic<bool> fail{false};
};

TEST_F(TransportUartH4Test, FailedResumeStillSendsAndWithdrawsTheTransportVote) {
  LoadConfig(R"({"low_power_mode_enabled": true})");
  auto& wakelock = util::power::Wakelock::GetWakelock();
  FailingNodeWrites writes;
  // The wrapper is used through a raw pointer, so `writes` has to outlive its use: the inner scope
  // ends the transport first, and then the wrapper is taken out.
  util::SystemCallWrapper::SetWrapperForTesting(&writes);
  {
    TransportUartH4 transport(20ms);
    ASSERT_TRUE(transport.Initialize(&callback_));
    TransportInterface::NotifyHalStateChange(HalState::kFirmwareReady);
    EXPECT_TRUE(transport.Send(ToHal(sim::HciReset())));
    // The link must be suspended here, or the next send would have nothing to resume.
    ASSERT_TRUE(Eventually([&] { return nodes_.LpmWaking() == "0"; }));  // suspended

    writes.fail = true;
    // The resume fails at the node, yet the packet goes out and Send() returns true. The failure
    // shows only in the log and in the transport's wake source, which must not stay held.
    EXPECT_TRUE(transport.Send(ToHal(sim::ReadLocalVersion())));
    EXPECT_TRUE(capture_.Contains("PowerManager failed to resume from low power mode.",
                                  android::base::ERROR));
    EXPECT_TRUE(capture_.Contains("Failed to resume from low power mode after sending packet.",
                                  android::base::WARNING));
    ASSERT_TRUE(controller_.WaitForReceived(2));
    EXPECT_EQ(controller_.ReceivedOpcodes().back(), sim::opcode::kReadLocalVersion);
    EXPECT_FALSE(wakelock.IsWakeSourceAcquired(util::power::WakeSource::kTransport));
    // Node writes work again before clean-up, so the shutdown itself runs undisturbed.
    writes.fail = false;
    transport.Cleanup();
  }
  util::SystemCallWrapper::SetWrapperForTesting(nullptr);
  EXPECT_FALSE(wakelock.IsWakeSourceAcquired(util::power::WakeSource::kTransport));
}

// Each send restarts the idle time: the link suspends only once it has been
// idle for the whole idle time after the last send.
TEST_F(TransportUartH4Test, ASendWithinTheIdleTimeKeepsTheLinkResumed) {
  LoadConfig(R"({"low_power_mode_enabled": true})");
  auto& wakelock = util::power::Wakelock::GetWakelock();
  // With sends at 0 and 200 ms, the first idle time would end at 400 ms and the second at 600 ms.
  // The check at 500 ms falls between them, so a resumed link there means the second send
  // restarted the time.
  TransportUartH4 transport(400ms);
  ASSERT_TRUE(transport.Initialize(&callback_));
  TransportInterface::NotifyHalStateChange(HalState::kFirmwareReady);

  const auto first = std::chrono::steady_clock::now();
  EXPECT_TRUE(transport.Send(ToHal(sim::HciReset())));
  std::this_thread::sleep_until(first + 200ms);
  const auto second = std::chrono::steady_clock::now();
  EXPECT_TRUE(transport.Send(ToHal(sim::HciReset())));
  std::this_thread::sleep_until(first + 500ms);  // past the first send's idle time
  // On a slow machine the sleep can overshoot the second idle time. The link may then rightly be
  // suspended, so the check is skipped.
  if (std::chrono::steady_clock::now() < second + 400ms) {
    EXPECT_EQ(nodes_.LpmWaking(), "1");
    EXPECT_TRUE(wakelock.IsWakeSourceAcquired(util::power::WakeSource::kTransport));
  }
  ASSERT_TRUE(Eventually([&] { return nodes_.LpmWaking() == "0"; }));
  // `second` was read before the send, so the idle time cannot end earlier than this bound,
  // however long the send took.
  EXPECT_GE(std::chrono::steady_clock::now(), second + 400ms);
  EXPECT_FALSE(wakelock.IsWakeSourceAcquired(util::power::WakeSource::kTransport));
  transport.Cleanup();
}

// Timers whose expiry the test plays out as the timer thread does: the
// callback is taken off the list first and runs a moment later.
class HeldTimers : public util::TimerManager {
 public:
  // The delay is ignored and nothing fires by itself; a callback runs only when a test takes it
  // and calls it. Scheduling a timer again replaces its callback.
  bool Schedule(util::Timer* timer, const std::function<void()>& callback,
                std::chrono::milliseconds) override {
    std::lock_guard<std::mutex> lock(mutex_);
    timers_[timer] = callback;
    return true;
  }
  // Returns false once TakeExpired() has taken the callback: cancelling then comes too late to
  // stop it.
  bool Cancel(util::Timer* timer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.erase(timer) > 0;
  }
  bool IsScheduled(util::Timer* timer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.contains(timer);
  }
  // Takes the only scheduled timer's callback off the list.
  std::function<void()> TakeExpired() {
    std::lock_guard<std::mutex> lock(mutex_);
    // With no timer or several, there is no single expiry to play out; the empty function makes
    // the caller's ASSERT_TRUE fail.
    if (timers_.size() != 1) return nullptr;
    auto callback = std::move(timers_.begin()->second);
    timers_.clear();
    // The lock is released on return, so the caller runs the callback without mutex_ held and the
    // callback may schedule or cancel timers.
    return callback;
  }

 private:
  std::mutex mutex_;
  std::map<util::Timer*, std::function<void()>> timers_;
};

// An idle time that ran out just as a send restarted it does not suspend
// the link under that send.
TEST_F(TransportUartH4Test, AnExpiryOvertakenByASendKeepsTheLinkResumed) {
  // Declared before the transport so that it is destroyed after it.
  HeldTimers timers;
  const auto transport = SentOnceInLowPowerMode(timers);
  ASSERT_TRUE(transport);
  const auto expired = timers.TakeExpired();
  ASSERT_TRUE(expired);
  // The first send's callback is already in the test's hands, so restarting the idle time cannot
  // take it back. Run afterwards, it has to notice that it is out of date.
  EXPECT_TRUE(transport->Send(ToHal(sim::HciReset())));
  expired();
  EXPECT_EQ(nodes_.LpmWaking(), "1");
  EXPECT_TRUE(util::power::Wakelock::GetWakelock().IsWakeSourceAcquired(
      util::power::WakeSource::kTransport));

  // The callback of the second send is the current one and does suspend the link. This shows that
  // the earlier "1" came from the expiry being outdated, not from a callback that does nothing.
  const auto restarted = timers.TakeExpired();
  ASSERT_TRUE(restarted);
  restarted();
  EXPECT_EQ(nodes_.LpmWaking(), "0");
  transport->Cleanup();
}

// The timer thread runs the previous idle time's expiry while a send's bytes
// are being written: the link stays resumed under that send.
TEST_F(TransportUartH4Test, AnExpiryDuringASendKeepsTheLinkResumed) {
  class ExpiryDuringPacketWrite : public util::SystemCallWrapper {
   public:
    ssize_t Writev(int fd, const iovec* iov, int count) override {
      if (expiry) {
        // Emptying the member before the call makes the expiry run once even if another Writev()
        // follows, and lets the test see that it ran.
        std::exchange(expiry, nullptr)();
        // Sampled on the spot, because a suspend that was undone before Send() returned would not
        // show in a later read.
        waking_during_write = lpm_waking();
      }
      return util::SystemCallWrapper::Writev(fd, iov, count);
    }
    std::function<void()> expiry;
    // A local class has no access to the fixture's members, so the test passes in the way to read
    // the node.
    std::function<std::string()> lpm_waking;
    std::string waking_during_write;
  } writes;
  writes.lpm_waking = [this] { return nodes_.LpmWaking(); };
  HeldTimers timers;
  const auto transport = SentOnceInLowPowerMode(timers);
  ASSERT_TRUE(transport);
  writes.expiry = timers.TakeExpired();
  ASSERT_TRUE(writes.expiry);
  util::SystemCallWrapper::SetWrapperForTesting(&writes);
  // The expiry runs on the sending thread, in the middle of Send(), just before the bytes are
  // handed to the real Writev().
  EXPECT_TRUE(transport->Send(ToHal(sim::HciReset())));
  // Taken out before clean-up and before `writes` goes out of scope.
  util::SystemCallWrapper::SetWrapperForTesting(nullptr);
  EXPECT_FALSE(writes.expiry);  // it ran during the packet's write
  EXPECT_EQ(writes.waking_during_write, "1");
  EXPECT_EQ(nodes_.LpmWaking(), "1");
  transport->Cleanup();
}

TEST_F(TransportUartH4Test, WithoutLowPowerModeTheNodesStayUntouched) {
  LoadConfig(R"({"low_power_mode_enabled": false})");
  TransportUartH4 transport(20ms);
  ASSERT_TRUE(transport.Initialize(&callback_));
  TransportInterface::NotifyHalStateChange(HalState::kFirmwareReady);
  EXPECT_TRUE(transport.Send(ToHal(sim::HciReset())));
  // Longer than the 20 ms idle time, so a suspend that was wrongly scheduled would have had time
  // to happen.
  std::this_thread::sleep_for(50ms);
  // A resumed link would leave "1" in the waking node and a suspended one "0"; neither may appear
  // when the mode is off.
  EXPECT_EQ(nodes_.LpmEnable(), "");
  EXPECT_EQ(nodes_.LpmWaking(), "");
  transport.Cleanup();
}

}  // namespace
}  // namespace bluetooth_hal::transport
