#include <android-base/properties.h>
#include <android-base/unique_fd.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/extensions/testing/thread_hal_client.h"
#include "bluetooth_hal/extensions/thread/thread_handler.h"
#include "bluetooth_hal/hci/testing/fake_stack.h"
#include "bluetooth_hal/hci/testing/sim_router_test.h"
#include "bluetooth_hal/hci_proxy/testing/hci_test_environment.h"
#include "bluetooth_hal/util/testing/recording_kill.h"

namespace bluetooth_hal::thread {
namespace {

using Bytes = std::vector<uint8_t>;
using util::testing::Eventually;

constexpr char kModeProperty[] = "persist.bluetooth.thread_dispatcher.socket_mode";
constexpr char kPeerUidProperty[] = "persist.vendor.bluetooth.thread_dispatcher.peer_uid";
constexpr char kPeerGidProperty[] = "persist.vendor.bluetooth.thread_dispatcher.peer_gid";

// The dispatcher over the router and the simulated controller, with a Thread
// HAL client on the real socket. The parameter is the socket mode property.
class ThreadDispatcherTest : public hci::testing::SimRouterTest<hci::testing::FakeStack>,
                             public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(controller_.ok());
    root_.MakeDir("/data/vendor/bluetooth");
    android::base::SetProperty(kModeProperty, std::to_string(GetParam()));
    hci::testing::HciTestEnvironment::Setup setup;
    config::HalConfigLoader::GetLoader().LoadConfigFromString(
        R"({"low_power_mode_enabled": false, "transport_type_priority": [1],
            "thread_dispatcher_enabled": true})");
    BringUp();
    ASSERT_TRUE(Eventually([] { return ThreadHandler::IsDaemonRunning(); }));
  }
  void TearDown() override {
    SimRouterTest::TearDown();
    EXPECT_FALSE(ThreadHandler::IsDaemonRunning());
    android::base::SetProperty(kModeProperty, "");
    android::base::SetProperty(kPeerUidProperty, "");
    android::base::SetProperty(kPeerGidProperty, "");
  }

  bool Stream() const { return GetParam() == 1; }
  std::string SocketPath() const {
    return root_.HostPath("/data/vendor/bluetooth/thread_dispatcher_socket");
  }

  // Connects as the Thread HAL; the daemon has taken the client once a
  // frame goes through, so callers send one.
  android::base::unique_fd Connect() {
    return ::bluetooth_hal::thread::testing::ConnectThreadHal(SocketPath(), Stream());
  }

  // What the client reads within `timeout_ms`; empty when nothing came.
  static Bytes Read(int fd, int timeout_ms = 2000) {
    return ::bluetooth_hal::thread::testing::ReadThreadHal(fd, timeout_ms);
  }

  // Waits until the client is served: a frame from the controller reaches it.
  void WaitServed(int fd) {
    ASSERT_TRUE(Eventually([&] {
      FromController({0x70, 0x00, 0x00, 0x01, 0x00, 0x5A});
      return !Read(fd, 100).empty();
    }));
  }

  Bytes Framed(const Bytes& payload) const {
    return ::bluetooth_hal::thread::testing::ThreadHalFrame(payload, Stream());
  }

  bool ControllerGot(const Bytes& packet) {
    return Eventually([&] {
      for (const auto& received : controller_.Received()) {
        if (received == packet) return true;
      }
      return false;
    });
  }
};

TEST_P(ThreadDispatcherTest, FramesCrossInBothDirections) {
  auto client = Connect();
  WaitServed(client.get());
  FromController({0x70, 0x00, 0x00, 0x03, 0x00, 0xAA, 0xBB, 0xCC});
  EXPECT_EQ(Read(client.get()), Framed({0xAA, 0xBB, 0xCC}));

  const Bytes up = Framed({0x11, 0x22});
  ASSERT_EQ(send(client.get(), up.data(), up.size(), 0), static_cast<ssize_t>(up.size()));
  EXPECT_TRUE(ControllerGot({0x70, 0x00, 0x00, 0x02, 0x00, 0x11, 0x22}));
  // Not a reset request: forwarded as data.
  const Bytes almost = Framed({0x80, 0x01, 0x04, 0x00});
  ASSERT_EQ(send(client.get(), almost.data(), almost.size(), 0), static_cast<ssize_t>(almost.size()));
  EXPECT_TRUE(ControllerGot({0x70, 0x00, 0x00, 0x04, 0x00, 0x80, 0x01, 0x04, 0x00}));
  // Thread packets never reach the stack.
  for (const auto& packet : stack_->Packets()) EXPECT_NE(packet[0], 0x70);
}

TEST_P(ThreadDispatcherTest, MalformedControllerPacketSendsNothing) {
  auto client = Connect();
  WaitServed(client.get());
  // H4 framing never delivers these; the handler is handed them directly.
  auto& handler = ThreadHandler::GetHandler();
  handler.OnMonitorPacketCallback(hci::MonitorMode::kIntercept,
                                  hci::HalPacket{0x70, 0x00, 0x00, 0x05, 0x00, 0xAA});
  handler.OnMonitorPacketCallback(hci::MonitorMode::kIntercept, hci::HalPacket{0x70, 0x00, 0x00});
  handler.OnMonitorPacketCallback(hci::MonitorMode::kIntercept,
                                  hci::HalPacket{0x70, 0x00, 0x00, 0x00, 0x00});
  EXPECT_TRUE(Read(client.get(), 200).empty());
  EXPECT_TRUE(capture_.Contains("Invalid vendor data format."));
  EXPECT_TRUE(capture_.Contains("Data size does not match with the actual data."));
}

// A client that never reads loses frames; the receive path goes on.
TEST_P(ThreadDispatcherTest, StalledClientNeverBlocksTheReceivePath) {
  auto client = Connect();
  WaitServed(client.get());
  Bytes big{0x70, 0x00, 0x00, 0x00, 0x04};
  big.resize(5 + 1024, 0x33);
  for (int i = 0; i < 600; ++i) controller_.SendToHost(big);  // ~600 KiB, more than the buffer
  FromController({0x70, 0x00, 0x00, 0x01, 0x00, 0x77});
  EXPECT_TRUE(capture_.Contains("Client is not reading"));
}

TEST_P(ThreadDispatcherTest, OnlyTheConfiguredPeerIsServed) {
  router_.Cleanup();
  android::base::SetProperty(kPeerUidProperty, std::to_string(getuid() + 1));
  android::base::SetProperty(kPeerGidProperty, std::to_string(getgid() + 1));
  BringUp();
  ASSERT_TRUE(Eventually([] { return ThreadHandler::IsDaemonRunning(); }));
  auto client = Connect();
  EXPECT_TRUE(Eventually([&] { return capture_.Contains("Refused a client of uid"); }));
  FromController({0x70, 0x00, 0x00, 0x01, 0x00, 0x5A});
  EXPECT_TRUE(Read(client.get(), 200).empty());
  // The socket file is not world-accessible.
  const auto permissions = std::filesystem::status(SocketPath()).permissions();
  EXPECT_EQ(permissions & std::filesystem::perms::others_all, std::filesystem::perms::none);
}

// A deleted socket file is made again; the client it served is dropped.
TEST_P(ThreadDispatcherTest, DeletedSocketFileIsRecreated) {
  auto client = Connect();
  WaitServed(client.get());
  ASSERT_EQ(unlink(SocketPath().c_str()), 0);
  EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(SocketPath()); }));
  EXPECT_TRUE(capture_.Contains("Socket file is deleted, need to restart..."));
  Bytes buffer(16);
  EXPECT_TRUE(Eventually([&] { return recv(client.get(), buffer.data(), buffer.size(), MSG_DONTWAIT) == 0; }));
  auto second = Connect();
  WaitServed(second.get());
}

TEST_P(ThreadDispatcherTest, ResetRequestRemovesTheSocketAndEndsTheProcess) {
  util::testing::RecordingKill kill;
  auto client = Connect();
  WaitServed(client.get());
  const Bytes reset = Framed({0x80, 0x01, 0x04});
  ASSERT_EQ(send(client.get(), reset.data(), reset.size(), 0), static_cast<ssize_t>(reset.size()));
  ASSERT_TRUE(Eventually([&] { return !kill.Kills().empty(); }));
  EXPECT_EQ(kill.Kills()[0], std::make_pair(getpid(), SIGKILL));
  EXPECT_TRUE(capture_.Contains("Hardware reset from Thread HAL."));
  router_.Cleanup();  // before the recording wrapper goes
}

// Mode 3 is not a socket mode: the socket stays a sequenced-packet one.
INSTANTIATE_TEST_SUITE_P(SocketModes, ThreadDispatcherTest, ::testing::Values(1, 5, 3),
                         [](const auto& info) {
                           return info.param == 1   ? "Stream"
                                  : info.param == 5 ? "SeqPacket"
                                                    : "Mode3IsSeqPacket";
                         });

}  // namespace
}  // namespace bluetooth_hal::thread
