/*
 * Tests the burst commands that move audio between a client's data queue and a driver, for output
 * and for input. A fake driver notes the size of each request and can be told to fail. The tests
 * put data into the real message queue or take it out, run a burst, and compare queue, driver and
 * the reported byte count. Output and input differ on failure: output reports 0 bytes, input
 * reports the requested length.
 */
#include "audio/hal/aidl/services/core/stream/sync_burst_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {
namespace {

// Records what the stream asks of it; answers `result` (or the byte count when
// `result` is unset) and fills reads with 0x5a.
class FakeDriver : public audio::DriverOperations {
 public:
  bool Start() override { return true; }
  bool Stop() override { return true; }
  // A negative size asks for a drop: it is recorded, no bytes are copied, and its absolute value
  // is returned as the count. With -32, `sizes` gets -32 and the caller gets 32.
  int Write(uint8_t* buffer, int size) override {
    sizes.push_back(size);
    if (size > 0) written.assign(buffer, buffer + size);
    return result.value_or(size < 0 ? -size : size);
  }
  // Handles a negative size as Write does, leaving the buffer untouched.
  int Read(uint8_t* buffer, int size) override {
    sizes.push_back(size);
    if (size > 0) std::memset(buffer, 0x5a, size);
    return result.value_or(size < 0 ? -size : size);
  }
  bool GetPosition(int64_t&, int64_t&) override { return false; }
  int GetBulkSize() override { return 16; }
  int GetFrameSize() override { return 4; }
  std::string ToYaml() override { return "Fake: driver\n"; }

  std::vector<int> sizes;
  std::vector<uint8_t> written;
  std::optional<int> result;
};

constexpr int kQueueBytes = 64;

class SyncBurstCommandsTest : public ::testing::Test {
 protected:
  // The two arguments multiply to the size of the data queue: 4 times 16 gives 64 bytes.
  void SetUp() override { ASSERT_TRUE(queues_.InitializeMessageQueues(4, kQueueBytes / 4)); }
  // Keeps a raw pointer to the driver before the stream takes ownership, so driver_ is valid only
  // while the returned stream lives.
  template <typename S>
  S MakeStream() {
    auto driver = std::make_unique<FakeDriver>();
    driver_ = driver.get();
    return S("test", std::move(driver));
  }
  Queues queues_;
  FakeDriver* driver_ = nullptr;
};

TEST_F(SyncBurstCommandsTest, OutputMovesQueuedDataToTheDriver) {
  auto stream = MakeStream<audio::OutputStream>();
  OutputBurstCommand burst(stream, queues_.data_queue(), nullptr);
  std::vector<int8_t> data(kQueueBytes);
  for (int i = 0; i < kQueueBytes; ++i) data[i] = static_cast<int8_t>(i);
  ASSERT_TRUE(queues_.data_queue()->write(data.data(), data.size()));

  int transferred = 0;
  EXPECT_TRUE(burst.Burst(kQueueBytes, false, transferred));
  EXPECT_EQ(kQueueBytes, transferred);
  EXPECT_EQ(0u, queues_.data_queue()->availableToRead());
  ASSERT_EQ(static_cast<size_t>(kQueueBytes), driver_->written.size());
  EXPECT_EQ(0, std::memcmp(data.data(), driver_->written.data(), kQueueBytes));

  transferred = 0;
  // The queue was emptied by the first burst, and the drop succeeds regardless.
  EXPECT_TRUE(burst.Burst(32, true, transferred));
  EXPECT_EQ(-32, driver_->sizes.back()) << "drop is a negative size";

  driver_->result = -5;
  // Starts at a value that no burst here would produce, so the 0 below shows that a failed burst
  // overwrites it.
  transferred = 99;
  EXPECT_FALSE(burst.Burst(32, false, transferred));
  EXPECT_EQ(0, transferred);
}

TEST_F(SyncBurstCommandsTest, BurstLargerThanTheBufferIsClipped) {
  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop);
    {
      auto stream = MakeStream<audio::OutputStream>();
      OutputBurstCommand burst(stream, queues_.data_queue(), nullptr);
      int transferred = 0;
      // Asks for 1048576 bytes, but the driver sees at most 64. The clip applies to the amount and
      // keeps the sign of a drop.
      EXPECT_TRUE(burst.Burst(1 << 20, drop, transferred));
      EXPECT_EQ(drop ? -kQueueBytes : kQueueBytes, driver_->sizes.back());
    }
    {
      auto stream = MakeStream<audio::InputStream>();
      InputBurstCommand burst(stream, queues_.data_queue(), nullptr);
      int transferred = 0;
      burst.Burst(1 << 20, drop, transferred);
      EXPECT_EQ(drop ? -kQueueBytes : kQueueBytes, driver_->sizes.back());
      EXPECT_EQ(kQueueBytes, transferred);
      // A dropped input burst still queues 64 bytes. They are read out here because the queue is
      // then full and is shared with the next round.
      std::vector<int8_t> out(kQueueBytes);
      EXPECT_TRUE(queues_.data_queue()->read(out.data(), out.size()));
    }
  }
}

TEST_F(SyncBurstCommandsTest, InputDeliversReadDataOrTheRequestedLengthOnFailure) {
  auto stream = MakeStream<audio::InputStream>();
  InputBurstCommand burst(stream, queues_.data_queue(), nullptr);
  int transferred = 0;
  EXPECT_TRUE(burst.Burst(48, false, transferred));
  EXPECT_EQ(48, transferred);
  std::vector<int8_t> out(48);
  ASSERT_TRUE(queues_.data_queue()->read(out.data(), out.size()));
  EXPECT_EQ(std::vector<int8_t>(48, 0x5a), out);

  // A failed read still keeps the client's timing with the requested length.
  driver_->result = -5;
  transferred = 0;
  EXPECT_FALSE(burst.Burst(16, false, transferred));
  EXPECT_EQ(16, transferred);
  EXPECT_EQ(16u, queues_.data_queue()->availableToRead());
  // Flushing on the input side reports 0 although 16 bytes are waiting, whereas the output side
  // returns the number of bytes it discards.
  EXPECT_EQ(0, burst.FlushDataQueue());
}

TEST_F(SyncBurstCommandsTest, OutputFlushDiscardsQueuedBytes) {
  auto stream = MakeStream<audio::OutputStream>();
  OutputBurstCommand burst(stream, queues_.data_queue(), nullptr);
  // Flushing an empty queue is allowed and reports 0.
  EXPECT_EQ(0, burst.FlushDataQueue());
  std::vector<int8_t> data(40, 1);
  ASSERT_TRUE(queues_.data_queue()->write(data.data(), data.size()));
  platform::testing::LogCapture capture;
  EXPECT_EQ(40, burst.FlushDataQueue());
  EXPECT_TRUE(capture.Contains("FlushDataQueue: flush 40 bytes in data queue",
                               android::base::INFO, "ASvc::StreamOutSyncStates"));
  EXPECT_EQ(0u, queues_.data_queue()->availableToRead());
  EXPECT_TRUE(driver_->sizes.empty()) << "flush never reaches the driver";
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
