/*
 * Runs the coexistence handler against a pseudo-terminal that plays the WLAN driver, and checks
 * the bytes on the wire, the log lines and the end of the poll thread. Messages go in through the
 * handler and come out of the fake device as 4-byte frames; driver events travel the other way and
 * are picked up by the handler's own thread. As that thread runs beside the test, its progress is
 * followed through captured log lines, so the log texts are part of what these tests fix. Two
 * tests build their own handler without the fake, for a missing device and for a plain file.
 */
#include "bthal/bluetooth_hal/coex/coex_device_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/transport/transport_interface.h"
#include "bthal/bluetooth_hal/coex/testing/fake_wbrc_device.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace bluetooth_hal::extensions::brcm_coex {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Tries the predicate first and looks at the clock only after a failure, so a condition that
// already holds returns without sleeping. The predicate runs about once a millisecond and must
// bear being repeated.
template <typename Predicate>
bool Eventually(Predicate predicate, std::chrono::milliseconds timeout = 3s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// An open transport that records its clean-up.
class ActiveTransport : public transport::TransportInterface {
 public:
  // Static because the factory hands the instance to the transport registry and the test keeps no
  // pointer to it. It is not reset between tests, so an exact count holds only while one test uses
  // this transport.
  static inline std::atomic<int> cleanups{0};
  bool Initialize(transport::TransportInterfaceCallback*) override { return true; }
  void Cleanup() override {
    ++cleanups;
    active_ = false;
  }
  // Active from construction, so the handler finds a transport to close although Initialize has
  // done nothing.
  bool IsTransportActive() const override { return active_; }
  bool Send(const hci::HalPacket&) override { return true; }
  transport::TransportType GetInstanceTransportType() const override {
    // Must equal the number under which the reset test registers and selects this transport.
    return static_cast<transport::TransportType>(150);
  }

 private:
  bool active_ = true;
};

class CoexDeviceHandlerTest : public ::testing::Test {
 protected:
  // The fake's constructor can't return an error, so its result is checked here before a test
  // relies on it. The 20 ms delay is the figure the reset test measures and looks for in the log.
  void SetUp() override {
    ASSERT_TRUE(device_.ok());
    ASSERT_TRUE(
        config::HalConfigLoader::GetLoader().LoadConfigFromString(R"({"reg_on_delay_ms": 20})"));
  }

  // Expects the first attempt, number 0 of 3, to succeed, then waits for the poll thread, which
  // starts on its own time. Both lines are searched in the whole capture, so a second opening
  // needs the capture cleared beforehand.
  void OpenHandler() {
    handler_.OpenWithRetry();
    ASSERT_TRUE(capture_.Contains("Open the coex device successfully. (attempt:0, total:3)."));
    ASSERT_TRUE(Eventually([&] { return capture_.Contains("Thread created fd = "); }));
  }

  // The order of these members matters. The root must exist before the device links itself under
  // it, and the handler comes last so that it is destroyed first, while the log capture, the
  // terminal and the root are still there.
  platform::testing::TempRoot root_;
  testing::FakeWbrcDevice device_;
  platform::testing::LogCapture capture_;
  CoexDeviceHandler handler_{{.open_attempts = 3, .retry_interval = 1ms}};
};

// The last byte of a frame is not the enum value: kCmdBtBeforeRegOn is 5 but travels as 0x47. The
// acknowledgement also differs in the third byte, 0x04 where the commands have 0x03.
TEST_F(CoexDeviceHandlerTest, MessagesReachTheDeviceAsFrames) {
  OpenHandler();
  const struct {
    BtToWlanMessage message;
    const char* name;
    Bytes frame;
  } kCases[] = {
      {BtToWlanMessage::kCmdResetWifi, "kCmdResetWifi", {0x02, 0x02, 0x03, 0x41}},
      {BtToWlanMessage::kAckResetComplete, "kAckResetComplete", {0x02, 0x02, 0x04, 0x81}},
      {BtToWlanMessage::kCmdBtBeforeRegOff, "kCmdBtBeforeRegOff", {0x02, 0x02, 0x03, 0x45}},
      {BtToWlanMessage::kCmdBtAfterRegOff, "kCmdBtAfterRegOff", {0x02, 0x02, 0x03, 0x46}},
      {BtToWlanMessage::kCmdBtBeforeRegOn, "kCmdBtBeforeRegOn", {0x02, 0x02, 0x03, 0x47}},
      {BtToWlanMessage::kCmdBtAfterRegOn, "kCmdBtAfterRegOn", {0x02, 0x02, 0x03, 0x48}},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(BtToWlanMessageToString(row.message), row.name);
    EXPECT_TRUE(handler_.CoordinateBtRegOn(row.message));
    // Each frame is taken out before the next message is sent, so a wrong frame is reported under
    // its own row.
    EXPECT_EQ(device_.ReadFrame(), row.frame);
  }
  EXPECT_TRUE(capture_.Contains("CoordinateBtRegOn: msg = kCmdBtBeforeRegOn"));
  EXPECT_TRUE(capture_.Contains("SendBtMessage: Sending msg = 0x47"));

  // 7 is the first value past the enum. The empty read below shows that the refused message put
  // nothing on the wire.
  EXPECT_FALSE(handler_.SendBtMessage(static_cast<BtToWlanMessage>(7)));
  EXPECT_TRUE(capture_.Contains("SendBtMessage: Unknown BtToWlanMessage: 7", android::base::ERROR));
  EXPECT_EQ(BtToWlanMessageToString(static_cast<BtToWlanMessage>(0)), "Unknown BtToWlanMessage");
  EXPECT_EQ(device_.ReadFrame(50ms), Bytes{});
}

// Event code 0x43 asks for an acknowledgement, whereas 0x42, used in the next test, resets without
// one.
TEST_F(CoexDeviceHandlerTest, ResetRequestClosesTheTransportWaitsAndAcknowledges) {
  ASSERT_TRUE(transport::TransportInterface::RegisterVendorTransport(
      static_cast<transport::TransportType>(150),
      [] { return std::make_unique<ActiveTransport>(); }));
  ASSERT_TRUE(transport::TransportInterface::UpdateTransportType(
      static_cast<transport::TransportType>(150)));
  OpenHandler();

  // Taken before the event is sent, so the time up to the acknowledgement includes the whole 20 ms
  // delay.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(device_.SendEvent({0x01, 0x00, 0x01, 0x43}));
  EXPECT_EQ(device_.ReadFrame(), (Bytes{0x02, 0x02, 0x04, 0x81}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  // No waiting is needed: the transport is closed before the acknowledgement is written, and that
  // frame has just been read.
  EXPECT_EQ(ActiveTransport::cleanups.load(), 1);
  EXPECT_TRUE(capture_.Contains("Deassert BT Reg ON."));
  EXPECT_TRUE(capture_.Contains("Sleep : 20 ms."));
  ASSERT_TRUE(Eventually([&] { return capture_.Contains("PollEventsRoutine: Thread done."); }));

  // The device stays open for messages, but no further events are read.
  EXPECT_TRUE(handler_.SendBtMessage(BtToWlanMessage::kCmdBtAfterRegOff));
  EXPECT_EQ(device_.ReadFrame(), (Bytes{0x02, 0x02, 0x03, 0x46}));
}

// The last two rows carry the reset code 0x42 under a different third or first byte, so they show
// that the code alone does not start a reset.
TEST_F(CoexDeviceHandlerTest, OtherEventsAreLoggedAndPollingGoesOn) {
  OpenHandler();
  const struct {
    Bytes event;
    const char* log;
  } kCases[] = {
      {{0x01, 0x07, 0x01, 0x44}, "Read wlbt driver event: 0x44"},
      {{0x01, 0x07, 0x02, 0x42}, "Received unknown event."},
      {{0x02, 0x07, 0x01, 0x42}, "Got unexpected message."},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.log);
    ASSERT_TRUE(device_.SendEvent(row.event));
    EXPECT_TRUE(Eventually([&] { return capture_.Contains(row.log); }));
  }
  // Checked only after all three log lines have appeared, when the handler has dealt with every
  // event.
  EXPECT_FALSE(capture_.Contains("Deassert BT Reg ON."));
  EXPECT_EQ(device_.ReadFrame(50ms), Bytes{});

  // Still polling: a plain reset request is handled, without acknowledgement.
  ASSERT_TRUE(device_.SendEvent({0x01, 0x00, 0x01, 0x42}));
  EXPECT_TRUE(Eventually([&] { return capture_.Contains("PollEventsRoutine: Thread done."); }));
  EXPECT_TRUE(capture_.Contains("Deassert BT Reg ON."));
  EXPECT_EQ(device_.ReadFrame(50ms), Bytes{});
}

TEST_F(CoexDeviceHandlerTest, CloseStopsThePollThreadAndStartWorksAgain) {
  OpenHandler();
  handler_.Close();
  // Looked up without waiting, which requires Close to return only after the poll thread has
  // finished.
  EXPECT_TRUE(capture_.Contains("PollEventsRoutine: Thread done."));
  EXPECT_TRUE(capture_.Contains("Close: Close coex_fd: "));
  EXPECT_FALSE(handler_.SendBtMessage(BtToWlanMessage::kCmdBtBeforeRegOn));

  // Without this, OpenHandler would be satisfied by the lines of the first opening.
  capture_.Clear();
  OpenHandler();
  EXPECT_TRUE(handler_.SendBtMessage(BtToWlanMessage::kCmdBtBeforeRegOn));
  EXPECT_EQ(device_.ReadFrame(), (Bytes{0x02, 0x02, 0x03, 0x47}));

  // Opening an open handler closes it first.
  handler_.OpenWithRetry();
  EXPECT_TRUE(capture_.Contains("Device already open or thread running. Closing first."));
  EXPECT_TRUE(handler_.SendBtMessage(BtToWlanMessage::kCmdBtAfterRegOn));
  EXPECT_EQ(device_.ReadFrame(), (Bytes{0x02, 0x02, 0x03, 0x48}));
}

// The temporary root has no device node, so all three attempts fail and each logs one error. The
// handler then stays usable: a send returns false.
TEST(CoexDeviceHandlerOpenTest, MissingDeviceIsGivenUpAfterEveryAttempt) {
  platform::testing::TempRoot root;
  platform::testing::LogCapture capture;
  CoexDeviceHandler handler({.open_attempts = 3, .retry_interval = 1ms});
  handler.OpenWithRetry();
  EXPECT_EQ(capture.Count("Failed to open the coex device /dev/wbrc, error: "), 3u);
  EXPECT_TRUE(
      capture.Contains("OpenWithRetry: Fail to open the coex device.", android::base::WARNING));
  EXPECT_FALSE(handler.SendBtMessage(BtToWlanMessage::kCmdBtBeforeRegOn));
  EXPECT_TRUE(capture.Contains("Failed to write message to coex device: "));
}

// An empty regular file polls as readable at once and its read returns 0, so a loop that did not
// stop at end of file would run without pause.
TEST(CoexDeviceHandlerOpenTest, PlainFileEndsThePollThreadInsteadOfSpinning) {
  platform::testing::TempRoot root;
  root.WriteFile("/dev/wbrc", "");
  platform::testing::LogCapture capture;
  CoexDeviceHandler handler({.open_attempts = 3, .retry_interval = 1ms});
  handler.OpenWithRetry();
  EXPECT_TRUE(Eventually([&] { return capture.Contains("PollEventsRoutine: Thread done."); }));
  EXPECT_TRUE(capture.Contains("Coex device reached end of file."));
  // Frames still land in the file.
  EXPECT_TRUE(handler.SendBtMessage(BtToWlanMessage::kCmdBtBeforeRegOn));
  std::string content;
  ASSERT_TRUE(platform::ReadPathToString("/dev/wbrc", &content));
  // The file began empty, so these four bytes are the one frame just sent.
  EXPECT_EQ(content, std::string("\x02\x02\x03\x47", 4));
}

TEST_F(CoexDeviceHandlerTest, CloseNeverClosesTheDeviceUnderAWrite) {
  // Power changes tell the driver from a transport's thread while the main
  // thread closes and opens the device again.
  std::atomic<bool> stop{false};
  std::thread power([&] {
    // Results are ignored, since a send that falls between a close and the next open is allowed to
    // fail. The flag ends the loop early when the main thread finishes first.
    for (int i = 0; i < 400 && !stop; ++i) {
      handler_.CoordinateBtRegOn(BtToWlanMessage::kCmdBtAfterRegOn);
    }
  });
  for (int i = 0; i < 100; ++i) {
    handler_.OpenWithRetry();
    handler_.Close();
  }
  stop = true;
  power.join();
  // Whatever reached the driver is whole frames.
  for (Bytes frame = device_.ReadFrame(50ms); !frame.empty(); frame = device_.ReadFrame(50ms)) {
    // ReadFrame cuts the stream every four bytes, so one partial write would shift the frames
    // behind it and show up here. The fake holds its terminal end open, which keeps the line up
    // across the handler's closes.
    EXPECT_EQ(frame, (Bytes{0x02, 0x02, 0x03, 0x48}));
  }
}

}  // namespace
}  // namespace bluetooth_hal::extensions::brcm_coex
