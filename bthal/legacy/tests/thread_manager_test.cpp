/*
 * Runs the legacy Thread manager between a real socket client, which plays the Thread HAL, and a
 * fake co-processor side that records what is sent to it. Uplink packets enter through SendUplink
 * and are read back from the socket; downlink packets are written to the socket and looked up in
 * the fake's sent list. SetUp brings up the flow control, the manager and its daemon in that
 * order, and TearDown takes the manager down before the shim. The daemon works on its own thread,
 * so the tests wait with time limits before they check its effects.
 */
#include "bthal/legacy/thread/thread_manager.h"

#include <android-base/properties.h>
#include <android-base/unique_fd.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include "bluetooth_hal/extensions/testing/thread_hal_client.h"
#include "bluetooth_hal/util/testing/eventually.h"
#include "bluetooth_hal/util/testing/recording_kill.h"
#include "bthal/legacy/aidl/bluetooth_hci.h"
#include "bthal/legacy/debug/debug_central.h"
#include "bthal/legacy/hci/shim.h"
#include "bthal/legacy/testing/fake_coprocessor_side.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace android::hardware::bluetooth::hci::thread {
namespace {

using Bytes = std::vector<uint8_t>;
using ::bluetooth_hal::util::testing::Eventually;
namespace thread_hal = ::bluetooth_hal::thread::testing;
using V1_1::velkhost::debug::DebugCentral;

constexpr char kModeProperty[] = "persist.bluetooth.thread_dispatcher.socket_mode";

// The manager over the flow control of a recording co-processor side, with
// a Thread HAL client on the real socket. The parameter is the socket mode.
class LegacyThreadManagerTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // The daemon's socket is created in this directory, so it has to exist before
    // OnBluetoothEnabled starts the daemon.
    root_.MakeDir("/data/vendor/bluetooth");
    android::base::SetProperty("persist.vendor.bluetooth.uart_path_override", "ukt");
    // Set before Initialize, because the manager's constructor already configures the socket
    // processor.
    android::base::SetProperty(kModeProperty, std::to_string(GetParam()));
    flow_ = shim::InitializeHciHandle([](const Bytes&) {}, nullptr, nullptr, nullptr, nullptr);
    // A failed assertion here skips the test body but not TearDown; Cleanup copes with a manager
    // that was never made.
    ASSERT_NE(flow_, nullptr);
    ThreadManager::Initialize();
    ASSERT_TRUE(ThreadManager::GetManager().OnBluetoothEnabled(flow_));
  }
  void TearDown() override {
    // The manager holds a plain pointer to the flow control and its daemon may still send through
    // it, so it goes before the shim is taken down.
    ThreadManager::Cleanup();
    shim::Deinitialize();
    android::base::SetProperty(kModeProperty, "");
  }

  bool Stream() const { return GetParam() == 1; }
  android::base::unique_fd Connect() {
    return thread_hal::ConnectThreadHal(
        root_.HostPath("/data/vendor/bluetooth/thread_dispatcher_socket"), Stream());
  }
  static Bytes Read(int fd, int timeout_ms = 2000) {
    return thread_hal::ReadThreadHal(fd, timeout_ms);
  }
  // Waits until the daemon has taken the client: an uplink frame reaches it.
  void WaitServed(int fd) {
    // A connect can succeed before the daemon has accepted the client, and a frame sent in that
    // gap would be lost. So the one-byte frame 5A is sent again on each try until something
    // arrives within 100 ms.
    ASSERT_TRUE(Eventually([&] {
      ThreadManager::GetManager().SendUplink({0x00, 0x00, 0x01, 0x00, 0x5A});
      return !Read(fd, 100).empty();
    }));
  }
  Bytes Framed(const Bytes& payload) const {
    return thread_hal::ThreadHalFrame(payload, Stream());
  }
  void ClientSends(int fd, const Bytes& payload) {
    const Bytes frame = Framed(payload);
    ASSERT_EQ(send(fd, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
  }

  // Installed for the whole fixture: the daemon thread reaches the system
  // call wrapper until TearDown stops it.
  ::bluetooth_hal::util::testing::RecordingKill kill_;
  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  testing::FakeCoprocessorSide side_;
  HciFlowControl* flow_ = nullptr;
};

TEST_P(LegacyThreadManagerTest, PacketsCrossBetweenControllerAndThreadHal) {
  auto client = Connect();
  WaitServed(client.get());
  // The length bytes 03 00 are little-endian 3, matching the three payload bytes. The client sees
  // only the payload, framed for its socket mode.
  ThreadManager::GetManager().SendUplink({0x00, 0x00, 0x03, 0x00, 0x11, 0x22, 0x33});
  EXPECT_EQ(Read(client.get()), Framed({0x11, 0x22, 0x33}));

  ClientSends(client.get(), {0xAA, 0xBB});
  ASSERT_TRUE(side_.WaitForSent(1));
  // Two payload bytes gain the type 0x70, two zero bytes and the length 02 00.
  EXPECT_EQ(side_.sent.back(), (Bytes{0x70, 0x00, 0x00, 0x02, 0x00, 0xAA, 0xBB}));
  // The legacy transport's Thread callback feeds the same uplink.
  android::hardware::bluetooth::aidl::velkhost::ThreadCallback({0x00, 0x00, 0x01, 0x00, 0x44});
  EXPECT_EQ(Read(client.get()), Framed({0x44}));
}

TEST_P(LegacyThreadManagerTest, MalformedUplinkSendsNothing) {
  auto client = Connect();
  WaitServed(client.get());
  // In order: no data, fewer bytes than the four-byte header, a length of 5 with one byte present,
  // and a correct header with an empty payload. Their sizes 0, 3, 5 and 4 all differ, so the trace
  // names the failing case.
  const Bytes cases[] = {{}, {0x00, 0x00, 0x05}, {0x00, 0x00, 0x05, 0x00, 0xAA},
                         {0x00, 0x00, 0x00, 0x00}};
  for (const Bytes& uplink : cases) {
    SCOPED_TRACE(uplink.size());
    ThreadManager::GetManager().SendUplink(uplink);
    // Silence can only be shown by waiting, so the limit is kept short.
    EXPECT_TRUE(Read(client.get(), 50).empty());
  }
  EXPECT_TRUE(capture_.Contains("Data is empty."));
  EXPECT_TRUE(capture_.Contains("Invalid vendor data format."));
  EXPECT_TRUE(capture_.Contains("Data size does not match with the actual data."));
}

TEST_P(LegacyThreadManagerTest, DownlinkAfterBluetoothDisabledIsDropped) {
  ThreadManager& manager = ThreadManager::GetManager();
  EXPECT_TRUE(manager.OnBluetoothDisabled());
  EXPECT_FALSE(manager.IsDaemonRunning());
  // Called directly, since the stopped daemon can no longer deliver it; the cleared gateway
  // pointer makes the manager drop it.
  manager.SendDownlink({0x00, 0x00, 0x01, 0x00, 0xAA});
  EXPECT_TRUE(capture_.Contains("hci is not initialized"));
  EXPECT_TRUE(side_.sent.empty());
  // Started again with the gateway.
  ASSERT_TRUE(manager.OnBluetoothEnabled(flow_));
  // The same bytes now pass, because enabling stored the gateway again.
  manager.SendDownlink({0x00, 0x00, 0x01, 0x00, 0xAA});
  ASSERT_TRUE(side_.WaitForSent(1));
}

TEST_P(LegacyThreadManagerTest, SecondInitializeKeepsTheFirstManager) {
  ThreadManager* first = &ThreadManager::GetManager();
  ThreadManager::Initialize();
  EXPECT_TRUE(capture_.Contains("Already initialized the manager."));
  EXPECT_EQ(&ThreadManager::GetManager(), first);
  // The second Initialize returns early, so the running daemon is left alone.
  EXPECT_TRUE(first->IsDaemonRunning());
}

TEST_P(LegacyThreadManagerTest, HardwareResetRequestRecordsAndKills) {
  auto client = Connect();
  WaitServed(client.get());
  ClientSends(client.get(), {0x80, 0x01, 0x04});
  // The kill is recorded and not carried out, so the test process lives on to check its own pid
  // and the signal.
  ASSERT_TRUE(Eventually([&] { return !kill_.Kills().empty(); }));
  EXPECT_EQ(kill_.Kills().front(), std::make_pair(getpid(), SIGKILL));
  // The text before the colon is added by the manager's recorder: SendDownlink for a hardware
  // reset, MonitorSocket for other kinds.
  EXPECT_NE(DebugCentral::Get().dump_hal_log().find("SendDownlink: Hardware reset from Thread HAL."),
            std::string::npos);
  EXPECT_NE(DebugCentral::Get().dump_hal_log().find(
                "MonitorSocket: Daemon receives client connect request..."),
            std::string::npos);
  // The request is handled on the host and is not passed on to the controller.
  EXPECT_TRUE(side_.sent.empty());
}

INSTANTIATE_TEST_SUITE_P(SocketModes, LegacyThreadManagerTest, ::testing::Values(1, 5));

}  // namespace
}  // namespace android::hardware::bluetooth::hci::thread
