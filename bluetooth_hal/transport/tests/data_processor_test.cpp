/*
 * Tests the data processor over real descriptors: one end of a socket pair or terminal plays the
 * controller, the other is given to the processor. The fixture's callbacks run on the watcher's
 * thread and record packets and closings under mutex_, while the test thread waits on cv_ for
 * them. Read conditions that are hard to provoke come from system call wrappers installed for the
 * length of a test.
 */
#include "bluetooth_hal/transport/data_processor.h"

#include <android-base/unique_fd.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "platform/logcapture/log_capture.h"

namespace bluetooth_hal::transport {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

class DataProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    hal_side_.reset(fds[0]);
    controller_side_.reset(fds[1]);
  }

  void ControllerWrites(const Bytes& bytes) {
    ASSERT_EQ(write(controller_side_.get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }

  // The callbacks use the fixture's members, so the processor must be gone before the fixture is;
  // each test holds it in a local variable.
  std::unique_ptr<DataProcessor> MakeProcessor() {
    return std::make_unique<DataProcessor>(
        hal_side_.get(),
        [this](const hci::HalPacket& packet) {
          std::lock_guard<std::mutex> lock(mutex_);
          packets_.push_back(packet.bytes());
          cv_.notify_all();
        },
        /*connections=*/nullptr,
        [this] {
          std::lock_guard<std::mutex> lock(mutex_);
          ++closed_;
          cv_.notify_all();
        });
  }

  bool WaitForPackets(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate also covers packets that arrived before the wait began; false means five
    // seconds passed without enough of them.
    return cv_.wait_for(lock, 5s, [&] { return packets_.size() >= count; });
  }

  android::base::unique_fd hal_side_;
  android::base::unique_fd controller_side_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Bytes> packets_;
  int closed_ = 0;
};

TEST_F(DataProcessorTest, DeliversPacketsSplitAcrossReads) {
  auto processor = MakeProcessor();
  processor->StartProcessing();
  ControllerWrites({0x04, 0x0e, 0x04});
  // Gives the reader time to take the first three bytes alone, so the event is split right after
  // its length byte.
  std::this_thread::sleep_for(10ms);
  // The first four bytes finish the event, whose length is 4; the rest is an ACL packet with one
  // payload byte, 0x99.
  ControllerWrites({0x01, 0x03, 0x0c, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00, 0x99});
  ASSERT_TRUE(WaitForPackets(2));
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_EQ(packets_, (std::vector<Bytes>{{0x04, 0x0e, 0x04, 0x01, 0x03, 0x0c, 0x00},
                                          {0x02, 0x01, 0x00, 0x01, 0x00, 0x99}}));
}

TEST_F(DataProcessorTest, SendWritesEveryByte) {
  auto processor = MakeProcessor();
  processor->StartProcessing();  // the descriptor is non-blocking from here
  Bytes big(200000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
  Bytes received;
  // Has to run beside Send(), which waits when the output is full and could otherwise wait
  // forever.
  std::thread reader([&] {
    uint8_t buffer[4096];
    while (received.size() < big.size()) {
      const ssize_t count = read(controller_side_.get(), buffer, sizeof(buffer));
      if (count <= 0) break;
      received.insert(received.end(), buffer, buffer + count);
    }
  });
  EXPECT_EQ(processor->Send(big), big.size());
  reader.join();
  EXPECT_EQ(received, big);
}

// A peer that goes away leaves a descriptor that reads end of file forever:
// reading ends at the first one, which is reported once.
TEST_F(DataProcessorTest, EndOfFileEndsReadingOnce) {
  platform::testing::LogCapture capture;
  auto processor = MakeProcessor();
  processor->StartProcessing();
  ControllerWrites({0x04, 0x0e, 0x04, 0x01, 0x03, 0x0c, 0x00});
  // Closes only the writing direction: the processor reads the queued event first and end of file
  // after it.
  shutdown(controller_side_.get(), SHUT_WR);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ASSERT_TRUE(cv_.wait_for(lock, 5s, [&] { return closed_ == 1; }));
    EXPECT_EQ(packets_.size(), 1u);  // what came before the end is delivered
  }
  EXPECT_EQ(debug::DebugCentral::Get().GetHalLogs().back().text,
            "Recv: Unexpected EOF reading the packet type!");
  std::this_thread::sleep_for(20ms);  // a spinning reader would log again meanwhile
  // Destruction stops the watcher, so closed_ is read below without the lock.
  processor.reset();
  EXPECT_EQ(closed_, 1);
  EXPECT_EQ(capture.Count("Recv: Unexpected EOF reading the packet type!"), 1u);
  EXPECT_TRUE(capture.Contains("Recv: Unexpected EOF reading the packet type!",
                               android::base::WARNING));
}

// Reads fail as on a terminal whose other side has closed.
class HungUpReads : public util::SystemCallWrapper {
 public:
  HungUpReads() { SetWrapperForTesting(this); }
  ~HungUpReads() override { SetWrapperForTesting(nullptr); }
  ssize_t Read(int, void*, size_t) override {
    errno = EIO;
    return -1;
  }
};

TEST_F(DataProcessorTest, HungUpLineEndsReadingOnceLikeEndOfFile) {
  platform::testing::LogCapture capture;
  HungUpReads hung_up;
  auto processor = MakeProcessor();
  processor->StartProcessing();
  // The fake never takes the byte, so the descriptor stays readable and a reader that kept
  // watching would fail again.
  ControllerWrites({0x04});  // readable, but the read fails
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ASSERT_TRUE(cv_.wait_for(lock, 5s, [&] { return closed_ == 1; }));
  }
  std::this_thread::sleep_for(20ms);
  processor.reset();
  EXPECT_EQ(closed_, 1);
  EXPECT_EQ(capture.Count("Recv: Read packet type error: Input/output error, the line hung up."),
            1u);
}

// Reads that find the input flushed since select() saw it, as a line speed
// change on another thread does.
class FlushingReads : public util::SystemCallWrapper {
 public:
  FlushingReads() { SetWrapperForTesting(this); }
  ~FlushingReads() override { SetWrapperForTesting(nullptr); }
  ssize_t Read(int fd, void* buf, size_t count) override {
    // Emptying the input here puts the flush between select() and the read, so the real read finds
    // nothing; on a non-blocking descriptor that gives EAGAIN.
    tcflush(fd, TCIFLUSH);
    ++reads;
    return util::SystemCallWrapper::Read(fd, buf, count);
  }
  std::atomic<int> reads = 0;
};

TEST(DataProcessorTerminalTest, InputFlushedBeforeTheReadDoesNotHoldTheReader) {
  android::base::unique_fd controller(posix_openpt(O_RDWR | O_NOCTTY));
  ASSERT_GE(controller.get(), 0);
  ASSERT_EQ(grantpt(controller.get()), 0);
  ASSERT_EQ(unlockpt(controller.get()), 0);
  android::base::unique_fd host(open(ptsname(controller.get()), O_RDWR | O_NOCTTY));
  ASSERT_GE(host.get(), 0);
  termios raw{};
  tcgetattr(host.get(), &raw);
  // In the default line mode a lone byte is held until the line ends, and 0x04 is the end-of-file
  // character; raw mode passes it on at once.
  cfmakeraw(&raw);
  tcsetattr(host.get(), TCSANOW, &raw);

  FlushingReads flushing;
  auto processor = std::make_unique<DataProcessor>(host.get(), [](const hci::HalPacket&) {});
  processor->StartProcessing();
  ASSERT_EQ(write(controller.get(), "\x04", 1), 1);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (flushing.reads == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GT(flushing.reads, 0);
  // Stopping must not wait for bytes that never come.
  auto stopped = std::async(std::launch::async, [&] { processor.reset(); });
  const bool in_time = stopped.wait_for(5s) == std::future_status::ready;
  if (!in_time) (void)write(controller.get(), "\x04", 1);  // release a blocked reader
  stopped.get();
  EXPECT_TRUE(in_time);
}

using DataProcessorDeathTest = DataProcessorTest;

TEST_F(DataProcessorDeathTest, UnparseableBytesEndTheProcess) {
  // The statement runs in a child process, so the abort does not end the test run. The sleep keeps
  // the child alive until the watcher's thread has read the bytes and logged the fatal message.
  EXPECT_DEATH(
      {
        auto processor = MakeProcessor();
        processor->StartProcessing();
        ControllerWrites({0x00, 0x42});
        std::this_thread::sleep_for(5s);
      },
      "ParseHciPacket: Cannot process data from hci packetizer!");
}

}  // namespace
}  // namespace bluetooth_hal::transport
