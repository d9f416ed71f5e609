/*
 * Runs one OutputAsyncBurstCommand against a real data queue and a running AsyncWorker, with a
 * scripted driver and drain interface around them. Each test queues bytes, calls Burst or
 * FlushDataQueue on the test thread and compares the outcome with what the driver recorded. A
 * short or failed write is passed on to the worker's thread, so tests that look at the worker
 * first wait for the client callback or stop the worker.
 */
#include "audio/hal/aidl/services/core/stream/async_burst_command.h"

#include <android/binder_interface_utils.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/services/core/stream/testing/fake_drain_interface.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_stream_callback.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {
namespace {

using testing::FakeDrainInterface;
using testing::FakeStreamCallback;

// Non-blocking offload write: takes at most `accept` bytes (all when unset)
// or answers `error`.
class FakeOffloadDriver : public audio::DriverOperations {
 public:
  bool Start() override { return true; }
  bool Stop() override { return true; }
  // The offered size is recorded before the answer is chosen, so a failing write still shows in
  // `sizes`, while `written` grows only by the bytes taken. With `accept` 1024 and size 4096 the
  // driver takes 1024.
  int Write(uint8_t* buffer, int size) override {
    sizes.push_back(size);
    if (error) return *error;
    const int taken = accept ? std::min(*accept, size) : size;
    written.insert(written.end(), buffer, buffer + taken);
    return taken;
  }
  int Read(uint8_t*, int) override { return -38; }
  bool GetPosition(int64_t&, int64_t&) override { return false; }
  int GetBulkSize() override { return 16; }
  int GetFrameSize() override { return 4; }
  std::string ToYaml() override { return "Fake: offload\n"; }

  std::vector<int> sizes;
  std::vector<uint8_t> written;
  std::optional<int> accept;
  std::optional<int> error;
};

constexpr int kQueueBytes = 4096;

class OutputAsyncBurstCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(queues_.InitializeMessageQueues(4, kQueueBytes / 4));
    auto driver = std::make_unique<FakeOffloadDriver>();
    driver_ = driver.get();
    stream_ = std::make_unique<audio::OutputStream>("compress-offload-playback",
                                                    std::move(driver));
    callback_ = ndk::SharedRefBase::make<FakeStreamCallback>();
    // The first timing bounds how long WriteCommand waits for the worker to take a command.
    worker_ = std::make_unique<AsyncWorker>(
        "compress-offload-playback", &drain_, callback_,
        AsyncWorker::Timing{std::chrono::milliseconds(2000), std::chrono::milliseconds(0)});
    ASSERT_TRUE(worker_->Start());
    burst_ = std::make_unique<OutputAsyncBurstCommand>(*stream_, queues_.data_queue(), nullptr,
                                                       worker_.get());
  }
  void TearDown() override {
    // The burst command holds a raw pointer to the worker, so it goes first. The worker follows
    // while `drain_`, which it was given by pointer, still exists.
    burst_.reset();
    worker_.reset();
  }
  std::vector<int8_t> Queue(int bytes) {
    std::vector<int8_t> data(bytes);
    // As 7 is odd, the pattern repeats only after 256 bytes, so a copy shifted by less than that
    // fails a comparison. Byte 19 is 133, stored as -123.
    for (int i = 0; i < bytes; ++i) data[i] = static_cast<int8_t>(i * 7);
    EXPECT_TRUE(queues_.data_queue()->write(data.data(), data.size()));
    return data;
  }

  Queues queues_;
  FakeOffloadDriver* driver_ = nullptr;
  std::unique_ptr<audio::OutputStream> stream_;
  FakeDrainInterface drain_;
  std::shared_ptr<FakeStreamCallback> callback_;
  std::unique_ptr<AsyncWorker> worker_;
  std::unique_ptr<OutputAsyncBurstCommand> burst_;
};

TEST_F(OutputAsyncBurstCommandTest, FullWriteNeedsNoWait) {
  const auto data = Queue(kQueueBytes);
  // Starts at -1 so that a Burst which never sets the count is noticed.
  int transferred = -1;
  EXPECT_TRUE(burst_->Burst(kQueueBytes, false, transferred));
  EXPECT_EQ(kQueueBytes, transferred);
  EXPECT_EQ(0u, queues_.data_queue()->availableToRead());
  ASSERT_EQ(data.size(), driver_->written.size());
  EXPECT_EQ(0, std::memcmp(data.data(), driver_->written.data(), data.size()));
  // With the thread ended, no late drain call can follow the check.
  worker_->Stop();
  EXPECT_EQ(0, drain_.calls());
  EXPECT_EQ(AsyncDone::kNothingDone, worker_->GetResult());
}

// The driver takes 1024 of 4096 bytes: the client hears of 1024 and the
// worker waits for buffer space, then tells the client transfer ready.
TEST_F(OutputAsyncBurstCommandTest, PartialWriteAsksTheWorkerToWaitForBuffer) {
  Queue(kQueueBytes);
  driver_->accept = 1024;
  int transferred = 0;
  EXPECT_TRUE(burst_->Burst(kQueueBytes, false, transferred));
  EXPECT_EQ(1024, transferred);
  // The notification comes from the worker's thread; the counters and the result are only settled
  // once it has arrived.
  ASSERT_TRUE(callback_->WaitForTotal(1));
  EXPECT_EQ(1, callback_->transfer_ready());
  EXPECT_EQ(1, drain_.calls());
  EXPECT_EQ(AsyncDone::kWaitForBufferDone, worker_->GetResult());
}

TEST_F(OutputAsyncBurstCommandTest, WriteErrorReportsErrorThroughTheWorker) {
  Queue(256);
  driver_->error = -5;
  platform::testing::LogCapture capture;
  int transferred = -1;
  // Burst still returns true when the driver fails: the error travels as a worker command, which
  // reaches the client without asking the drain interface.
  EXPECT_TRUE(burst_->Burst(256, false, transferred));
  EXPECT_EQ(0, transferred);
  EXPECT_TRUE(capture.Contains("Burst: async write error -5", android::base::WARNING,
                               "ASvc::StreamOutAsyncStates"));
  ASSERT_TRUE(callback_->WaitForTotal(1));
  EXPECT_EQ(1, callback_->error());
  EXPECT_EQ(0, drain_.calls());
  EXPECT_EQ(AsyncDone::kError, worker_->GetResult());
}

// Dropped or empty bursts empty the data queue without writing.
TEST_F(OutputAsyncBurstCommandTest, DropAndEmptyBurstsDiscardQueuedData) {
  struct Row {
    int bytes;
    bool drop;
  };
  // The discard goes by what is queued, not by the burst's count: counts of 0 and -4 still remove
  // all 512 bytes, and so does a drop with a valid count.
  for (const Row row : {Row{512, true}, Row{0, false}, Row{-4, false}}) {
    SCOPED_TRACE(std::to_string(row.bytes) + (row.drop ? " drop" : ""));
    Queue(512);
    int transferred = -1;
    EXPECT_TRUE(burst_->Burst(row.bytes, row.drop, transferred));
    EXPECT_EQ(0, transferred);
    EXPECT_EQ(0u, queues_.data_queue()->availableToRead());
  }
  EXPECT_TRUE(driver_->sizes.empty());
}

// A byte count beyond the data queue is clipped to the staging buffer.
TEST_F(OutputAsyncBurstCommandTest, OversizedBurstIsClippedToTheBuffer) {
  Queue(kQueueBytes);
  int transferred = 0;
  // The request is for 16384 bytes, the driver sees a single write of 4096, and as it takes them
  // all nothing is left to wait for.
  EXPECT_TRUE(burst_->Burst(kQueueBytes * 4, false, transferred));
  ASSERT_EQ(1u, driver_->sizes.size());
  EXPECT_EQ(kQueueBytes, driver_->sizes[0]);
  EXPECT_EQ(kQueueBytes, transferred);
  worker_->Stop();
  EXPECT_EQ(0, drain_.calls());
}

TEST_F(OutputAsyncBurstCommandTest, FlushDiscardsQueuedData) {
  Queue(300);
  // The return value is the number of bytes discarded.
  EXPECT_EQ(300, burst_->FlushDataQueue());
  EXPECT_EQ(0u, queues_.data_queue()->availableToRead());
  EXPECT_TRUE(driver_->sizes.empty());
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
