/*
 * Runs the legacy HCI service, its C proxy and the services attached to it against a simulated
 * controller on a UART. A stack, as binder callbacks or a C table, records what comes up, while
 * the simulator records what goes down, and tests compare the two ends. The controller may be
 * brought up by the service's start-up thread or by initialize(), so tests wait for that thread
 * before they judge state. Much of the code under test lives in process-wide singletons, so
 * closing, shutting down and restoring settings in order matters as much as the checks. Kill
 * actions are replaced by counters.
 */
#include "bthal/legacy/aidl/bluetooth_channel_sounding.h"
#include "bthal/legacy/aidl/bluetooth_hci.h"
#include "bthal/legacy/aidl/bluetooth_hci_ffi.h"

#include <aidl/android/hardware/bluetooth/BnBluetoothHciCallbacks.h>
#include <android-base/properties.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bthal/legacy/aidl/bluetooth_ewp.h"
#include "bthal/legacy/aidl/bluetooth_finder.h"
#include "bthal/legacy/aidl/extension_services.h"
#include "bthal/legacy/conf/config.h"
#include "bthal/legacy/debug/debug_central.h"
#include "bthal/legacy/debug/vnd_snoop_logger.h"
#include "bthal/bluetooth_hal/coex/testing/fake_wbrc_device.h"
#include "bthal/legacy/hci/btbcm_protocol.h"
#include "bthal/legacy/hci/coex_device.h"
#include "bthal/legacy/hci/shim.h"
#include "bthal/legacy/thread/thread_manager.h"
#include "platform/binder/binder_testing.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/bt_controller/hci_builders.h"
#include "platform/sim/bt_controller/sim_bt_controller.h"
#include "platform/sim/bt_controller/sim_kernel_nodes.h"

namespace android::hardware::bluetooth::aidl::velkhost {
namespace {

namespace sim = platform::sim;
namespace op = platform::sim::opcode;
using ::aidl::android::hardware::bluetooth::Status;
using android::base::SetProperty;
using sim::Bytes;
using V1_1::velkhost::VndSnoopLogger;

// The stack's side: statuses and delivered packets.
class Stack : public ::aidl::android::hardware::bluetooth::BnBluetoothHciCallbacks {
 public:
  // Callbacks may arrive on other threads than the test's, so they are stored under the lock and
  // the getters return copies that the test can read freely.
  ndk::ScopedAStatus initializationComplete(Status status) override {
    return Add(statuses_, status);
  }
  ndk::ScopedAStatus hciEventReceived(const Bytes& event) override { return Add(events_, event); }
  ndk::ScopedAStatus aclDataReceived(const Bytes& data) override { return Add(acl_, data); }
  ndk::ScopedAStatus scoDataReceived(const Bytes&) override { return ndk::ScopedAStatus::ok(); }
  ndk::ScopedAStatus isoDataReceived(const Bytes&) override { return ndk::ScopedAStatus::ok(); }

  std::vector<Status> Statuses() { return Get(statuses_); }
  std::vector<Bytes> Events() { return Get(events_); }
  std::vector<Bytes> Acl() { return Get(acl_); }
  // The Command Complete for `opcode`, waiting up to 5 s.
  std::optional<Bytes> WaitForComplete(uint16_t opcode) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<Bytes> found;
    changed_.wait_for(lock, std::chrono::seconds(5), [&] {
      // Searches everything received so far, so an older completion of the same opcode satisfies
      // the wait immediately. In 0E 04 01 03 0C 00 the opcode is at offsets 3 and 4: 0x03 | 0x0C
      // << 8 = 0x0C03. Events under six bytes are skipped before those offsets are read.
      for (const Bytes& e : events_)
        if (e.size() >= 6 && e[0] == 0x0E && (e[3] | (e[4] << 8)) == opcode) found = e;
      return found.has_value();
    });
    return found;
  }

 private:
  template <typename T>
  ndk::ScopedAStatus Add(std::vector<T>& list, const T& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    list.push_back(value);
    // Wakes WaitForComplete after any new entry; its predicate sorts out whether the entry is the
    // awaited one.
    changed_.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  template <typename T>
  std::vector<T> Get(const std::vector<T>& list) {
    std::lock_guard<std::mutex> lock(mutex_);
    return list;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Status> statuses_;
  std::vector<Bytes> events_;
  std::vector<Bytes> acl_;
};

// The legacy service over the simulated controller's UART.
class LegacyBluetoothHciTest : public ::testing::Test {
 protected:
  // Prepares everything the service looks for at start-up, because bring-up can begin as soon as
  // Start() constructs it. Settings and files written later could be missed.
  void SetUp() override {
    ASSERT_TRUE(controller_.ok());
    ASSERT_TRUE(wbrc_.ok());
    root_.MakeDir("/data/vendor/bluetooth");
    root_.WriteFile("/vendor/firmware/brcm/BCM.hcd",
                    [] {
                      // A firmware file of a single Launch RAM record, which gives the bring-up a
                      // patch to send without real firmware content.
                      const Bytes r = sim::PatchRecord(op::kLaunchRam, {0xFF, 0xFF, 0xFF, 0xFF});
                      return std::string(r.begin(), r.end());
                    }());
    root_.WriteFile("/proc/device-tree/chosen/config/bt_addr", "11:22:33:44:55:66\n");
    // Tests change this process-wide configuration; TearDown writes the copy back.
    saved_ = conf::Config::Get();
    SetProperty("persist.vendor.bluetooth.uart_path_override", "apc");
    SetProperty("persist.bluetooth.disable.accelerate.bt.on", "false");
    SetProperty("sys.shutdown.requested", "");
    BtBcmProtocol::Get().SetCommandTimeoutForTesting(std::chrono::milliseconds(2000));
    // Recovery paths that would end the process add to a counter instead, so the test can go on
    // and check how often they ran.
    BluetoothHci::SetKillForTesting([this] { ++kills_; });
  }
  void TearDown() override {
    // The service goes before the controller is shut down, so it cannot use the transport while
    // that is being taken apart.
    service_.reset();
    ShutDownController();
    coex_device::CoexDevice::Get().DeviceClose();
    coex_device::CoexDevice::Get().SetErrorReporterForTesting(nullptr);
    // The hooks capture the fixture, so they are removed from the singletons before it is
    // destroyed.
    vendor::zorbel::bluetooth_ext::PoweredOffFinder::SetKillForTesting(nullptr);
    finder::aidl::implementation::BluetoothFinderAOSP::State().ResetForTesting();
    VndSnoopLogger::GetInstance().StopRecording();
    BluetoothHci::SetKillForTesting(nullptr);
    conf::Config::Get() = saved_;
  }

  // What closing the controller does, for a service that keeps it up.
  void ShutDownController() {
    // The finders lose their gateway first, then the protocol shuts down, and the shim beneath
    // them goes last.
    finder::aidl::implementation::BluetoothFinderAOSP::OnBluetoothDisabled();
    vendor::zorbel::bluetooth_ext::finder::aidl::implementation::BluetoothFinder::
        OnBluetoothDisabled();
    BtBcmProtocol::Get().Shutdown();
    hci::shim::Deinitialize();
  }
  // Constructing the service may start bring-up in the background; call WaitForInitThread() before
  // looking at the handle.
  std::shared_ptr<BluetoothHci> Start() {
    service_ = ndk::SharedRefBase::make<BluetoothHci>();
    return service_;
  }
  // Counts resets since the simulator was created, so tests take a value beforehand and compare
  // the difference.
  size_t Resets() {
    const auto ops = controller_.ReceivedOpcodes();
    return std::count(ops.begin(), ops.end(), op::kReset);
  }

  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  sim::SimKernelNodes nodes_;
  sim::SimBtController controller_;
  bluetooth_hal::extensions::brcm_coex::testing::FakeWbrcDevice wbrc_;
  conf::Config saved_;
  // Atomic, because the replaced kill and report hooks can run on other threads while the test
  // polls these counters.
  std::atomic<int> kills_{0};
  std::atomic<int> finder_kills_{0};
  std::atomic<int> coex_reports_{0};
  std::shared_ptr<BluetoothHci> service_;
};

TEST_F(LegacyBluetoothHciTest, StackSessionsSendResetThroughTheLegacyStack) {
  for (bool accelerated : {true, false}) {
    SCOPED_TRACE(accelerated);
    // The property disables acceleration, so its value is the reverse of the flag.
    SetProperty("persist.bluetooth.disable.accelerate.bt.on", accelerated ? "false" : "true");
    auto hal = Start();
    hal->WaitForInitThread();
    // With accelerated Bluetooth-on the controller is up before any stack.
    EXPECT_EQ(hal->HciHandle() != nullptr, accelerated);
    // The second round shows that a close leaves the service ready for another stack in both
    // modes.
    for (int session = 0; session < 2; ++session) {
      SCOPED_TRACE(session);
      auto stack = ndk::SharedRefBase::make<Stack>();
      ASSERT_TRUE(hal->initialize(stack).isOk());
      // The status has arrived by the time initialize() returns, so no wait is needed here.
      EXPECT_EQ(stack->Statuses(), std::vector<Status>{Status::SUCCESS});
      // The extension services get the gateway while the stack is connected.
      using vendor::zorbel::bluetooth_ext::ewp::aidl::implementation::BluetoothEwp;
      using vendor::zorbel::bluetooth_ext::sar::aidl::implementation::BluetoothSar;
      // The services hold the same gateway as the service itself, and must lose it on close even
      // when the controller stays up.
      EXPECT_EQ(BluetoothSar::State().Gateway(), hal->HciHandle());
      EXPECT_EQ(BluetoothEwp::State().Gateway(), hal->HciHandle());
      const size_t before = controller_.Received().size();
      ASSERT_TRUE(hal->sendHciCommand({0x03, 0x0C, 0x00}).isOk());
      const auto complete = stack->WaitForComplete(op::kReset);
      ASSERT_TRUE(complete.has_value());
      EXPECT_EQ(*complete, (Bytes{0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}));
      ASSERT_GT(controller_.Received().size(), before);
      // The service adds the H4 type 0x01 in front of the three bytes the stack passed in.
      EXPECT_EQ(controller_.Received().back(), (Bytes{0x01, 0x03, 0x0C, 0x00}));
      ASSERT_TRUE(hal->close().isOk());
      EXPECT_EQ(BluetoothSar::State().Gateway(), nullptr);
      EXPECT_EQ(BluetoothEwp::State().Gateway(), nullptr);
      EXPECT_EQ(hal->HciHandle() != nullptr, accelerated);  // stays up only when accelerated
    }
    service_.reset();
    // In accelerated mode close() leaves the controller running, so it is shut down here before
    // the next mode starts from nothing.
    ShutDownController();
  }
  // The simulator saw no command arrive while an earlier one was still unanswered, over both modes
  // and all sessions.
  EXPECT_EQ(controller_.OverlappingCommands(), 0);
  EXPECT_EQ(kills_.load(), 0);
}

TEST_F(LegacyBluetoothHciTest, ControllerDebugDumpCommandWaitsForNoCompletion) {
  SetProperty("persist.bluetooth.disable.accelerate.bt.on", "true");
  auto hal = Start();
  auto stack = ndk::SharedRefBase::make<Stack>();
  ASSERT_TRUE(hal->initialize(stack).isOk());
  // Bytes 5B FD are opcode 0xFD5B. If the flow control waited for its completion, the reset that
  // follows would never go out.
  ASSERT_TRUE(hal->sendHciCommand({0x5B, 0xFD, 0x00}).isOk());
  // The controller never completes it; the next command still goes out.
  ASSERT_TRUE(hal->sendHciCommand({0x03, 0x0C, 0x00}).isOk());
  ASSERT_TRUE(stack->WaitForComplete(op::kReset).has_value());
  const auto ops = controller_.ReceivedOpcodes();
  EXPECT_NE(std::find(ops.begin(), ops.end(), 0xFD5B), ops.end());
  EXPECT_TRUE(capture_.Contains(" Sending Controller Debug Info Command"));
  // What the armed timer runs a second later; it goes with the timer.
  sigval centre{};
  centre.sival_ptr = &V1_1::velkhost::debug::DebugCentral::Get();
  // Calls the timer's handler directly instead of waiting for it; the handler finds its object
  // through sival_ptr, which is why that is filled in first.
  V1_1::velkhost::debug::DebugCentral::ForceGetCoredumpTimeout(centre);
  EXPECT_TRUE(capture_.Contains("Force Collect Coredump (BtFw)"));
  ASSERT_TRUE(hal->close().isOk());
}

TEST_F(LegacyBluetoothHciTest, ArgumentErrors) {
  auto hal = Start();
  hal->WaitForInitThread();
  auto status = hal->initialize(nullptr);
  // -22 is the negated EINVAL, returned because there is no callback to report a status to.
  EXPECT_EQ(status.getServiceSpecificError(), -22);
  // A command needs at least three bytes, two of opcode and one of length, so a single byte is
  // refused.
  status = hal->sendHciCommand({0x03});
  EXPECT_EQ(status.getServiceSpecificError(), -3);
  EXPECT_TRUE(capture_.Contains("sendHciCommand: Wrong Command Size"));
  // close without initialize completes.
  EXPECT_TRUE(hal->close().isOk());
  EXPECT_TRUE(capture_.Contains("BluetoothHci::close() Done"));
}

TEST_F(LegacyBluetoothHciTest, SecondInitializeAnswersAlreadyInitializedAndKillsLater) {
#if defined(__SANITIZE_THREAD__)
  // The test outlives the LPM idle timer, a POSIX timer that calls back on
  // glibc's own timer thread, which ThreadSanitizer cannot follow.
  GTEST_SKIP() << "POSIX timer threads are not supported under ThreadSanitizer";
#endif
  auto hal = Start();
  auto first = ndk::SharedRefBase::make<Stack>();
  auto second = ndk::SharedRefBase::make<Stack>();
  ASSERT_TRUE(hal->initialize(first).isOk());
  // The second call itself succeeds; the refusal is carried by the status in the second stack's
  // callback.
  ASSERT_TRUE(hal->initialize(second).isOk());
  EXPECT_EQ(second->Statuses(), std::vector<Status>{Status::ALREADY_INITIALIZED});
  EXPECT_EQ(kills_.load(), 0);  // one second later
  // Polls for up to 3 s (300 turns of 10 ms) and stops as soon as the delayed kill has been
  // counted.
  for (int i = 0; i < 300 && kills_.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(kills_.load(), 1);
  hal->close();
}

// Without restart and without a shutdown in progress, the service brings the controller up again.
// With restart configured it asks once for the kill and does not re-initialise, and during a
// shutdown it does neither.
TEST_F(LegacyBluetoothHciTest, StackDeathReinitialisesOrRestartsAsConfigured) {
  struct Case {
    bool restart;
    const char* shutdown;
    int kills;
    bool reinit;
  } cases[] = {{false, "", 0, true}, {true, "", 1, false}, {false, "1", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.restart << " '" << c.shutdown << "'");
    conf::Config::Get().BtHalRecoveryByRestart = c.restart;
    SetProperty("sys.shutdown.requested", c.shutdown);
    kills_ = 0;
    auto hal = Start();
    auto stack = ndk::SharedRefBase::make<Stack>();
    ASSERT_TRUE(hal->initialize(stack).isOk());
    // Taken before the death, so that resets from the first bring-up are not mistaken for a
    // re-initialisation.
    const size_t resets = Resets();
    platform::binder::KillBinder(stack->asBinder().get());
    // Re-initialisation runs in the background; the checks below need it finished.
    hal->WaitForInitThread();
    EXPECT_EQ(kills_.load(), c.kills);
    // A re-initialisation brings the controller up again (two resets around the patch).
    EXPECT_EQ(Resets() >= resets + 2, c.reinit);
    // Holds in all three cases: the controller was already up from start-up or has been brought up
    // again.
    EXPECT_NE(hal->HciHandle(), nullptr);
    // The next stack is served.
    auto next = ndk::SharedRefBase::make<Stack>();
    // After a kill the process would be gone, so there is no next stack to serve in that case.
    if (c.kills == 0) {
      ASSERT_TRUE(hal->initialize(next).isOk());
      EXPECT_EQ(next->Statuses(), std::vector<Status>{Status::SUCCESS});
      hal->close();
    }
    service_.reset();
    ShutDownController();
  }
}

TEST_F(LegacyBluetoothHciTest, SnoopOnlyHandlesNeverReachTheStack) {
  // Both properties are set before initialize(), which starts the recording that the filter
  // depends on.
  SetProperty("persist.bluetooth.vendor.btsnoop", "true");
  SetProperty("persist.bluetooth.btsnooplogmode", "full");
  auto hal = Start();
  auto stack = ndk::SharedRefBase::make<Stack>();
  ASSERT_TRUE(hal->initialize(stack).isOk());
  ASSERT_TRUE(VndSnoopLogger::GetInstance().IsRecording());
  // Number Of Completed Packets on a marked handle, and a short one.
  EventCallback({0x13, 0x05, 0x01, 0x01, 0x0F, 0x01, 0x00});
  // Two bytes are too few to hold a handle, so the filter lets the event through; the one before
  // it names handle 0x0F01 and is held back.
  EventCallback({0x13, 0x01});
  AclCallback({0xF1, 0x0F, 0x00, 0x00});  // 0xFF1
  AclCallback({0xDD, 0x0D, 0x00, 0x00});  // 0xDDD
  // An ordinary handle, 0x001, passes, which shows that the filter picks by handle and does not
  // stop ACL data as such.
  AclCallback({0x01, 0x00, 0x00, 0x00});
  // A single byte cannot hold a handle, and like the short event it is passed on unchanged.
  AclCallback({0x01});
  EXPECT_EQ(stack->Events(), (std::vector<Bytes>{{0x13, 0x01}}));
  EXPECT_EQ(stack->Acl(), (std::vector<Bytes>{{0x01, 0x00, 0x00, 0x00}, {0x01}}));
  hal->close();
  ASSERT_FALSE(VndSnoopLogger::GetInstance().IsRecording());
  // Not recording: 0xDDD and a marked event reach the stack, 0xFF1 never does.
  ASSERT_TRUE(hal->initialize(stack).isOk());
  // initialize() can start a new recording, so it is stopped by hand to see the filter while the
  // stack is connected but nothing records.
  VndSnoopLogger::GetInstance().StopRecording();
  EventCallback({0x13, 0x05, 0x01, 0x01, 0x0F, 0x01, 0x00});
  AclCallback({0xF1, 0x0F, 0x00, 0x00});
  AclCallback({0xDD, 0x0D, 0x00, 0x00});
  // The last entries are compared because the lists still hold the packets from the first half.
  EXPECT_EQ(stack->Events().back(), (Bytes{0x13, 0x05, 0x01, 0x01, 0x0F, 0x01, 0x00}));
  EXPECT_EQ(stack->Acl().back(), (Bytes{0xDD, 0x0D, 0x00, 0x00}));
  hal->close();
  SetProperty("persist.bluetooth.vendor.btsnoop", "false");
}

TEST_F(LegacyBluetoothHciTest, SigtermWithAFinderInPoweredOffModeStartsTheBeacon) {
  using finder::aidl::implementation::BluetoothFinderAOSP;
  using vendor::zorbel::bluetooth_ext::PoweredOffFinder;
  // The powered-off finder has a kill hook of its own, counted apart from the service's, so the
  // test can tell which of the two ends the process.
  PoweredOffFinder::SetKillForTesting([this] { ++finder_kills_; });
  auto hal = Start();
  auto stack = ndk::SharedRefBase::make<Stack>();
  ASSERT_TRUE(hal->initialize(stack).isOk());
  auto finder = ndk::SharedRefBase::make<BluetoothFinderAOSP>();
  // Thirteen keys are one more than the first command carries, which forces a second key command.
  // Each key is filled with its own index.
  std::vector<finder::aidl::implementation::Eid> eids(13);
  for (size_t k = 0; k < eids.size(); ++k) eids[k].bytes.fill(static_cast<uint8_t>(k));
  ASSERT_TRUE(finder->setPoweredOffFinderMode(true).isOk());
  ASSERT_TRUE(finder->sendEids(eids).isOk());
  // The controller echoes each sub-command: keys, keys, start.
  for (uint8_t subcommand : {1, 1, 2}) {
    controller_.Expect(0xFD62).Reply({0x04, 0x0E, 0x05, 0x01, 0x62, 0xFD, 0x00, subcommand});
  }
  // Skips the commands of the bring-up, so that the search below starts at the signal.
  const size_t before = controller_.Received().size();

  ASSERT_EQ(raise(SIGTERM), 0);
  // The work happens outside the handler's caller, so the test polls for up to 5 s; the kill comes
  // at the end of the sequence.
  for (int i = 0; i < 500 && finder_kills_.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(finder_kills_.load(), 1);
  EXPECT_EQ(kills_.load(), 0);  // the service leaves the end to the finder
  std::vector<Bytes> finder_commands;
  const auto received = controller_.Received();
  for (size_t i = before; i < received.size(); ++i) {
    // Keeps just the packets with opcode 0xFD62; the size test comes first because the opcode is
    // read from bytes 1 and 2.
    if (received[i].size() > 3 && received[i][1] == 0x62 && received[i][2] == 0xFD)
      finder_commands.push_back(received[i]);
  }
  ASSERT_EQ(finder_commands.size(), 3u);
  // A key command holds sub-command 0x01, the index of its first key and the number of keys, then
  // 20 bytes per key: 3 + 12 * 20 = 243.
  EXPECT_EQ(Bytes(finder_commands[0].begin(), finder_commands[0].begin() + 7),
            (Bytes{0x01, 0x62, 0xFD, 243, 0x01, 0x00, 12}));
  // The remaining key starts at index 12 and is alone, so the length is 3 + 20 = 23; with type,
  // opcode and length byte the packet has 27 bytes.
  EXPECT_EQ(Bytes(finder_commands[1].begin(), finder_commands[1].begin() + 7),
            (Bytes{0x01, 0x62, 0xFD, 23, 0x01, 12, 1}));
  EXPECT_EQ(finder_commands[1].size(), 27u);
  // The start command comes last, as the beacon needs the keys loaded before it; its length 9
  // counts from sub-command 0x02.
  EXPECT_EQ(finder_commands[2],
            (Bytes{0x01, 0x62, 0xFD, 0x09, 0x02, 0x40, 0x06, 0x0A, 0x00, 0x04, 0x00, 0x00, 0x50}));
  EXPECT_TRUE(capture_.Contains("signal_handler: Caught Signal! signum: 15"));
  // A second SIGTERM only logs.
  ASSERT_EQ(raise(SIGTERM), 0);
  // The message is written asynchronously as well, so it is polled for before the counters are
  // checked for a second kill.
  for (int i = 0; i < 500 && !capture_.Contains("signal_handler: signal already handled"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(capture_.Contains("signal_handler: signal already handled, do nothing"));
  EXPECT_EQ(finder_kills_.load(), 1);
  EXPECT_EQ(kills_.load(), 0);
  hal->close();
}

TEST_F(LegacyBluetoothHciTest, CoexBigHammerTearsTheControllerDown) {
  // The comparison adds 1 for code 0x7F and 0 for others, so unrelated reports do not end the wait
  // below.
  coex_device::CoexDevice::Get().SetErrorReporterForTesting(
      [this](uint8_t code, const std::string&) { coex_reports_ += code == 0x7F; });
  auto hal = Start();
  hal->WaitForInitThread();
  // The controller is up without any stack connected, so the teardown seen later comes from the
  // coexistence event alone.
  ASSERT_NE(hal->HciHandle(), nullptr);
  EXPECT_TRUE(capture_.Contains("open_coex_dev: return ret (1), count:0"));
  ASSERT_TRUE(wbrc_.SendEvent({0x01, 0x00, 0x01, 0x43}));
  EXPECT_EQ(wbrc_.ReadFrame(), (Bytes{0x02, 0x02, 0x04, 0x81}));
  // The event is handled on another thread; the report marks the point where its handling can be
  // checked.
  for (int i = 0; i < 500 && coex_reports_.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(coex_reports_.load(), 1);
  EXPECT_EQ(hal->HciHandle(), nullptr);
  EXPECT_TRUE(capture_.Contains("resetBtCallback called", android::base::ERROR));
}

// The proxy service's stack: what reached the C callbacks table.
struct CStack {
  static CStack* Self(void* handle) { return static_cast<CStack*>(handle); }
  // Lambdas without captures convert to plain function pointers, so the object travels as the
  // `handle` argument and Self() recovers it. The table holds a bare pointer to this object, which
  // must stay alive until the proxy has dropped the table. ACL, SCO and ISO entries are null, so
  // tests with it stay with events.
  CCallbacks Table() {
    return {this,
            [](void* h, int status) { Self(h)->statuses.push_back(status); },
            [](void* h, const uint8_t* data, size_t len) {
              Self(h)->Add(Bytes(data, data + len));
            },
            nullptr, nullptr, nullptr};
  }
  void Add(Bytes event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(event));
    changed.notify_all();
  }
  // Counts all events since construction, so the caller passes a running total and not the number
  // of new ones; false means 5 s went by.
  bool WaitForEvents(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return events.size() >= count; });
  }
  std::vector<int> statuses;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Bytes> events;
};

TEST_F(LegacyBluetoothHciTest, FfiServesTheStackThroughTheCallbacksTable) {
  SetProperty("persist.bluetooth.disable.accelerate.bt.on", "true");
  BluetoothHciFfi ffi;
  CStack stack;
  // With no table there is nobody to tell about the failure, so it is logged and the controller is
  // not brought up.
  ffi.initialize(nullptr);
  EXPECT_TRUE(capture_.Contains("cb == nullptr! -> Unable to call initializationComplete(ERR)"));
  EXPECT_EQ(ffi.Hci().HciHandle(), nullptr);

  ffi.initialize(std::make_shared<CCallbacks>(stack.Table()));
  EXPECT_EQ(stack.statuses, std::vector<int>{0});
  // The C interface returns no status, so a short command shows up in the log alone, unlike in the
  // binder service.
  ffi.sendHciCommand({0x03});  // only logged
  EXPECT_TRUE(capture_.Contains("sendHciCommand: Wrong Command Size"));
  ffi.sendHciCommand({0x03, 0x0C, 0x00});
  ASSERT_TRUE(stack.WaitForEvents(1));
  EXPECT_EQ(stack.events[0], (Bytes{0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}));
  EXPECT_EQ(controller_.Received().back(), (Bytes{0x01, 0x03, 0x0C, 0x00}));
  // `stack` is destroyed before `ffi`, so the table that points to it has to be withdrawn here.
  ffi.close();
  EXPECT_TRUE(capture_.Contains("BluetoothHci Close() Done"));
  EXPECT_EQ(ffi.Hci().HciHandle(), nullptr);
  // Packets for a stack that has gone are dropped with the proxy's wording.
  EventCallback({0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00});
  EXPECT_TRUE(capture_.Contains("hciEvent: ffi_g_cb == nullptr"));
  // The late event did not reach the old table: the count is still the one from the reset.
  EXPECT_EQ(stack.events.size(), 1u);
}

TEST_F(LegacyBluetoothHciTest, FfiClientDeathRecoversLikeTheStackDeath) {
  conf::Config::Get().BtHalRecoveryByRestart = false;
  BluetoothHciFfi ffi;  // accelerated: the controller comes up at start
  ffi.Hci().WaitForInitThread();
  CStack stack;
  ffi.initialize(std::make_shared<CCallbacks>(stack.Table()));
  ASSERT_EQ(stack.statuses, std::vector<int>{0});
  const size_t resets = Resets();
  // Reports the client's death by a direct call, as this path has no binder whose death could be
  // observed.
  ffi.clientDied();
  ffi.Hci().WaitForInitThread();
  EXPECT_TRUE(capture_.Contains("clientDied"));
  // The same measure as for the binder stack: a new bring-up sends at least two resets.
  EXPECT_GE(Resets(), resets + 2);  // brought up again
  EXPECT_NE(ffi.Hci().HciHandle(), nullptr);
  EXPECT_EQ(kills_.load(), 0);
  // A fresh table proves that the proxy forgot the dead client and accepts a new one.
  CStack next;
  ffi.initialize(std::make_shared<CCallbacks>(next.Table()));
  EXPECT_EQ(next.statuses, std::vector<int>{0});
  ffi.close();
}

// A coexistence reset, or the stack's death with the controller kept up,
// closes the gateway: no service keeps it.
TEST_F(LegacyBluetoothHciTest, ClosedGatewayIsWithdrawnFromEveryService) {
  SetProperty("persist.vendor.bluetooth.thread_dispatcher.enabled", "true");
  conf::Config::Get().ThreadDispatcherEnabled = true;  // Bluetooth-off mode: injection stays on
  using vendor::zorbel::bluetooth_ext::ext::aidl::implementation::BluetoothHciInject;
  using vendor::zorbel::bluetooth_ext::sar::aidl::implementation::BluetoothSar;
  using ranging::aidl::implementation::BluetoothChannelSounding;
  auto inject = ndk::SharedRefBase::make<BluetoothHciInject>();
  auto sounding = ndk::SharedRefBase::make<BluetoothChannelSounding>();
  for (bool death : {false, true}) {
    // Both ways close the gateway, but the reset leaves the controller down, while the death
    // brings it up again in the background.
    SCOPED_TRACE(death ? "stack death" : "coexistence reset");
    conf::Config::Get().BtHalRecoveryByRestart = false;
    auto hal = Start();
    auto stack = ndk::SharedRefBase::make<Stack>();
    ASSERT_TRUE(hal->initialize(stack).isOk());
    // Confirms that the gateway was handed out, without which the null check afterwards would
    // prove nothing.
    ASSERT_NE(BluetoothSar::State().Gateway(), nullptr);
    if (death) {
      platform::binder::KillBinder(stack->asBinder().get());
    } else {
      hal->resetBtCallback();
    }
    // Even where the controller comes back after a death, this service gets no gateway until a
    // stack connects.
    EXPECT_EQ(BluetoothSar::State().Gateway(), nullptr);
    bool result = false;
    if (!death) {  // the death re-initialises in the background
      // With the gateway withdrawn the injection is refused with -22, the negated EINVAL, instead
      // of being sent into a closed transport.
      EXPECT_EQ(inject->setBluetoothCmdPacket(0x0C03, {}, &result).getServiceSpecificError(), -22);
      EXPECT_EQ(hci::thread::ThreadManager::Current(), nullptr);
    }
    // A product with a calibration table: if the sounding service still held a gateway, the query
    // would send 0xFD64 commands.
    SetProperty("ro.product.name", "talrik");
    ::aidl::android::hardware::bluetooth::ranging::VendorSpecificDataList out;
    const size_t before = controller_.Received().size();
    EXPECT_TRUE(sounding->getVendorSpecificData(&out).isOk());
    SetProperty("ro.product.name", "");
    // Lets a re-initialisation finish before the list is read; its own commands are in there too,
    // so the loop looks for the calibration opcode alone.
    hal->WaitForInitThread();
    const auto received = controller_.Received();
    for (size_t i = before; i < received.size(); ++i) {
      EXPECT_FALSE(received[i].size() > 2 && received[i][1] == 0x64 && received[i][2] == 0xFD)
          << "calibration command sent";
    }
    if (!death) hal->close();  // the reset keeps the stack's callbacks
    // The next round needs a new start, so service, protocol, shim and Thread manager are taken
    // down within the loop.
    service_.reset();
    BtBcmProtocol::Get().Shutdown();
    hci::shim::Deinitialize();
    hci::thread::ThreadManager::Cleanup();
  }
  SetProperty("persist.vendor.bluetooth.thread_dispatcher.enabled", "false");
}

// The Thread dispatcher runs while the stack is connected, or from start-up
// on across stack sessions when the controller stays up (Bluetooth-off mode).
TEST_F(LegacyBluetoothHciTest, ThreadDispatcherFollowsTheControllerOrTheStack) {
  SetProperty("persist.vendor.bluetooth.thread_dispatcher.enabled", "true");
  conf::Config::Get().ThreadDispatcherEnabled = true;
  root_.MakeDir("/data/vendor/bluetooth");
  using hci::thread::ThreadManager;
  // The manager may not exist at all, so its absence counts as not running.
  auto running = [] {
    auto manager = ThreadManager::Current();
    return manager != nullptr && manager->IsDaemonRunning();
  };
  for (bool accelerated : {true, false}) {
    SCOPED_TRACE(accelerated);
    SetProperty("persist.bluetooth.disable.accelerate.bt.on", accelerated ? "false" : "true");
    const size_t before = controller_.Received().size();
    auto hal = Start();
    hal->WaitForInitThread();
    // Before any stack connects, the daemon runs only if start-up has brought the controller up.
    EXPECT_EQ(running(), accelerated);
    auto stack = ndk::SharedRefBase::make<Stack>();
    ASSERT_TRUE(hal->initialize(stack).isOk());
    EXPECT_TRUE(running());
    // The controller's Thread packets go to the dispatcher, never the stack.
    controller_.SendToHost({0x70, 0x00, 0x00, 0x01, 0x00, 0x5A});
    ASSERT_TRUE(hal->close().isOk());
    // After the close it keeps running with the controller, or stops with the stack, depending on
    // the mode.
    EXPECT_EQ(running(), accelerated);
    for (const Bytes& event : stack->Events()) EXPECT_NE(event[0], 0x5A);
    // Bluetooth-off mode asks for root-inflammation reports only, at bring-up
    // and again when the stack leaves.
    Bytes bqr = {0x01, 0x5E, 0xFD, 0x13, 0x00, 0x10};
    // Fills the packet to its full size with zeros: 4 bytes of type, opcode and length, then the
    // 0x13 = 19 parameters that the length byte announces.
    bqr.resize(4 + 19, 0x00);
    const auto received = controller_.Received();
    // Counting starts at `before`, since the simulator's list goes on across both rounds and would
    // otherwise bring the first round's two requests into the second.
    EXPECT_EQ(std::count(received.begin() + before, received.end(), bqr), accelerated ? 2 : 0);
    service_.reset();
    ShutDownController();
    // The manager is shared by the process; left running, it would make the next round's first
    // check see an old daemon.
    ThreadManager::Cleanup();
  }
  SetProperty("persist.vendor.bluetooth.thread_dispatcher.enabled", "false");
}

}  // namespace
}  // namespace android::hardware::bluetooth::aidl::velkhost
