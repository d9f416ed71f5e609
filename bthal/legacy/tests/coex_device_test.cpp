/*
 * Runs a coex device against a fake WLAN driver node, checking both the frames it writes and what
 * it does with the events it reads. Events sent by the fake are handled on the device's own poll
 * thread, so tests wait with Eventually for a mark of that work, be it a stored report, a flag or
 * a log line, before they check the outcome. The reporter stores its code and text under a mutex
 * because that thread calls it. Sessions are opened and closed repeatedly on one device, even
 * while another thread writes or the old poll thread still hangs.
 */
#include "bthal/legacy/hci/coex_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "bluetooth_hal/util/system_call_wrapper.h"
#include "bthal/bluetooth_hal/coex/testing/fake_wbrc_device.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace android::hardware::bluetooth::coex_device {
namespace {

using Bytes = std::vector<uint8_t>;
using bluetooth_hal::extensions::brcm_coex::testing::FakeWbrcDevice;

// The wait ends after about 5 seconds, 500 tries 10 ms apart, and the condition is tried once more
// after the last sleep so that a late change still counts.
bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// Writes that the driver accepts only in part.
class ShortWrites : public bluetooth_hal::util::SystemCallWrapper {
 public:
  // Nothing reaches the descriptor: a four-byte frame is answered with 2, a partial write, while
  // requests of up to 2 bytes count as complete.
  ssize_t Write(int, const void*, size_t count) override { return count > 2 ? 2 : count; }
};

// A process-wide-like device over the fake WLAN driver node; the big
// hammer's report is recorded instead of ending the process.
class CoexDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wbrc_.ok());
    device_.SetErrorReporterForTesting([this](uint8_t code, const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex_);
      reports_.emplace_back(code, text);
    });
  }
  std::vector<std::pair<uint8_t, std::string>> Reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }

  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  FakeWbrcDevice wbrc_;
  std::mutex mutex_;
  std::vector<std::pair<uint8_t, std::string>> reports_;
  // Declared last, so it is destroyed first, while the mutex and list its reporter reaches through
  // this still exist.
  CoexDevice device_;
};

TEST_F(CoexDeviceTest, RegOnCoordinationFramesAndShortWrites) {
  ASSERT_TRUE(device_.DeviceOpen(nullptr, 0));
  struct Case {
    bool enabling;
    bool after;
    Bytes frame;
  } cases[] = {{false, false, {0x02, 0x02, 0x03, 0x45}},
               {false, true, {0x02, 0x02, 0x03, 0x46}},
               {true, false, {0x02, 0x02, 0x03, 0x47}},
               {true, true, {0x02, 0x02, 0x03, 0x48}}};
  // Only the last byte differs: it starts at 0x45, enabling adds 2 and after adds 1, so enabling
  // before the change gives 0x47.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.enabling << c.after);
    EXPECT_TRUE(CoexDevice::BtRegOnCoordinate(&device_, c.enabling, c.after));
    EXPECT_EQ(wbrc_.ReadFrame(), c.frame);
  }
  // Part of a frame is no message.
  ShortWrites short_writes;
  bluetooth_hal::util::SystemCallWrapper::SetWrapperForTesting(&short_writes);
  EXPECT_FALSE(CoexDevice::BtSend(&device_, kAckResetComplete));
  // The wrapper is a local object, so the pointer to it must be withdrawn before the test returns.
  bluetooth_hal::util::SystemCallWrapper::SetWrapperForTesting(nullptr);
  EXPECT_TRUE(capture_.Contains("Failed to write the message to coex device!!",
                                android::base::ERROR));
  device_.DeviceClose();
  EXPECT_FALSE(device_.IsOpen());
  EXPECT_FALSE(CoexDevice::BtSend(&device_, kBeforeRegOn));
}

TEST_F(CoexDeviceTest, BigHammerResetsAcknowledgesClosesAndReports) {
  struct Case {
    Bytes event;
    bool ack;
  } cases[] = {{{0x01, 0x00, 0x01, 0x43}, true}, {{0x01, 0x00, 0x01, 0x42}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ack);
    reports_.clear();
    std::atomic<int> resets{0};
    ASSERT_TRUE(device_.DeviceOpen([&] { ++resets; }, 0));
    // Events that ask nothing leave the device open.
    ASSERT_TRUE(wbrc_.SendEvent({0x02, 0x00, 0x01, 0x43}));
    ASSERT_TRUE(wbrc_.SendEvent({0x01, 0x00, 0x02, 0x43}));
    ASSERT_TRUE(wbrc_.SendEvent(c.event));
    // The report is the last step waited for, so by then the reset must have run once and the
    // device must be closed.
    ASSERT_TRUE(Eventually([&] { return !Reports().empty(); }));
    EXPECT_EQ(resets.load(), 1);
    EXPECT_EQ(Reports(), (std::vector<std::pair<uint8_t, std::string>>{
                             {0x7F, "restart bt due to receiving Big Hammer Event!"}}));
    EXPECT_FALSE(device_.IsOpen());
    // An expected frame gets up to 2 seconds; where no acknowledgement is due, 50 ms of silence
    // ends the read with an empty frame.
    EXPECT_EQ(wbrc_.ReadFrame(std::chrono::milliseconds(c.ack ? 2000 : 50)),
              c.ack ? (Bytes{0x02, 0x02, 0x04, 0x81}) : Bytes{});
    device_.DeviceClose();
    EXPECT_FALSE(device_.HasSockets());
  }
  EXPECT_TRUE(capture_.Contains("ReadEvent Got unexpected message"));
  EXPECT_TRUE(capture_.Contains("ReadEvent received unknown event"));
}

TEST_F(CoexDeviceTest, CloseBeforeOpenAndAStuckPollThreadIsLeftToEnd) {
  device_.DeviceClose();
  EXPECT_FALSE(device_.IsOpen());
  EXPECT_FALSE(device_.HasSockets());

  // The reset action hangs: the close gives up on the thread, never kills it.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> in_reset{false};
  // The action refers to locals of this test, which is why the test waits below for the old thread
  // to finish before it returns.
  ASSERT_TRUE(device_.DeviceOpen(
      [&] {
        in_reset = true;
        released.wait();
      },
      0));
  ASSERT_TRUE(wbrc_.SendEvent({0x01, 0x00, 0x01, 0x42}));
  ASSERT_TRUE(Eventually([&] { return in_reset.load(); }));
  device_.SetCloseTimeoutForTesting(std::chrono::milliseconds(10));
  device_.DeviceClose();
  EXPECT_TRUE(capture_.Contains("coex_close_timeout: PollEventThread Stuck!"));
  EXPECT_FALSE(device_.IsOpen());
  EXPECT_FALSE(device_.HasSockets());
  // A new session opens beside the thread still stuck.
  ASSERT_TRUE(device_.DeviceOpen(nullptr, 0));
  release.set_value();
  ASSERT_TRUE(Eventually([&] { return !Reports().empty(); }));
  ASSERT_TRUE(Eventually([&] { return capture_.Contains("PollEventThread: Thread done"); }));
  EXPECT_TRUE(CoexDevice::BtRegOnCoordinate(&device_, true, false));
  EXPECT_EQ(wbrc_.ReadFrame(), (Bytes{0x02, 0x02, 0x03, 0x47}));
  // With 10 ms the last close might give up on a thread that is merely slow; a second lets it end.
  device_.SetCloseTimeoutForTesting(std::chrono::seconds(1));
  device_.DeviceClose();
}

TEST_F(CoexDeviceTest, CloseNeverClosesTheDeviceUnderAWrite) {
  // Power changes tell the driver from the stack's threads while the
  // service closes and opens the device again.
  std::atomic<bool> stop{false};
  std::thread power([&] {
    // The result is dropped because a send that finds the device closed returns false, which is
    // expected here.
    for (int i = 0; i < 400 && !stop; ++i) CoexDevice::BtRegOnCoordinate(&device_, true, true);
  });
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(device_.DeviceOpen(nullptr, 0));
    device_.DeviceClose();
  }
  stop = true;
  power.join();
  // Whatever reached the driver is whole frames.
  for (Bytes frame = wbrc_.ReadFrame(std::chrono::milliseconds(50)); !frame.empty();
       frame = wbrc_.ReadFrame(std::chrono::milliseconds(50))) {
    EXPECT_EQ(frame, (Bytes{0x02, 0x02, 0x03, 0x48}));
  }
}

}  // namespace
}  // namespace android::hardware::bluetooth::coex_device
