/*
 * Runs a StreamClient against a CommandWorker that serves real message queues, with a fake driver
 * behind it, and compares replies, error texts and audio bytes. Serve() builds the chain from
 * driver to stream, burst command and worker, then starts it; after that a test touches the stream
 * through the client and looks at the driver's buffer only to check the result. The order of
 * commands matters, because the state reached so far decides the reply: start leads from STANDBY
 * to IDLE, and a burst leads on to ACTIVE. Two tests run without a worker, to see a reply time out
 * and to see an empty descriptor refused.
 */
#include "host/framework/stream_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "audio/hal/aidl/services/core/stream/command_worker.h"
#include "audio/hal/aidl/services/core/stream/stream_in_sync_states.h"
#include "audio/hal/aidl/services/core/stream/stream_out_sync_states.h"
#include "audio/hal/aidl/services/core/stream/sync_burst_commands.h"
#include "host/framework/tone.h"

namespace host::framework {
namespace {

namespace core = ::vendor::zorbel::quenlith::audio::hal::services::core;
namespace hal_audio = ::vendor::zorbel::quenlith::audio::hal::audio;
using StreamDescriptor = StreamClient::StreamDescriptor;
using State = StreamDescriptor::State;
using DrainMode = StreamDescriptor::DrainMode;

constexpr int kFrameSize = 8;  // float stereo
constexpr int kBulkFrames = 480;
// 8 * 480 = 3840 bytes, the limit that the refusal test expects to read in the error text.
constexpr int kBurstBytes = kFrameSize * kBulkFrames;

// Driver of the served stream: playback keeps what it is given, capture
// hands out a running byte counter.
class FakeDriver : public hal_audio::DriverOperations {
 public:
  bool Start() override { return true; }
  bool Stop() override { return true; }
  int Write(uint8_t* buffer, int size) override {
    // Pairs with the lock the tests take before they read `written`.
    std::lock_guard lock(mutex);
    if (size > 0) written.insert(written.end(), buffer, buffer + size);
    // A negative size stores nothing and is answered with its magnitude, so -8 returns 8.
    return size < 0 ? -size : size;
  }
  int Read(uint8_t* buffer, int size) override {
    // The counter runs on from one read to the next and is cut to a byte, so byte i of a whole
    // capture is i mod 256. Byte 3848, for example, is 8.
    for (int i = 0; i < size; ++i) buffer[i] = static_cast<uint8_t>(next_byte++);
    return size;
  }
  bool GetPosition(int64_t& frames, int64_t& time_ns) override {
    frames = 0;
    time_ns = 0;
    return true;
  }
  int GetBulkSize() override { return kBulkFrames; }
  int GetFrameSize() override { return kFrameSize; }
  std::string ToYaml() override { return "Fake: driver\n"; }

  std::mutex mutex;
  std::vector<uint8_t> written;
  std::atomic<int> next_byte = 0;
};

class FakeRouter : public core::RouteActivation {
 public:
  // A real lock on a mutex of this object: whoever holds the returned lock keeps other callers
  // waiting until it is released.
  std::unique_lock<std::mutex> RequestActivateScopedLock(int32_t) override {
    return std::unique_lock(mutex_);
  }
  void ReleaseActivatingConfigId() override {}
  bool Activate(int32_t) override { return true; }
  bool Deactivate(int32_t) override { return true; }

 private:
  std::mutex mutex_;
};

// Drops the state updates, so the tests learn the stream's state only from the replies to the
// client.
class FakeStreamManager : public core::StreamManagerInterface {
 public:
  void UpdateStreamState(std::string_view, int32_t, State) override {}
  void UpdateStreamStartedStatus(std::string_view, int32_t) override {}
  void UpdateStreamStoppedStatus(std::string_view, int32_t) override {}
};

// A stream served by the service's command worker over real queues; the
// client under test only sees the descriptor, as the framework does.
class StreamClientTest : public ::testing::Test {
 protected:
  // Must return void, because the ASSERT macros return from the function they stand in. The
  // descriptor is filled here, so a test creates its client after this call.
  void Serve(bool playback) {
    ASSERT_TRUE(queues_.InitializeMessageQueues(kFrameSize, kBulkFrames));
    ASSERT_TRUE(queues_.FillStreamDescriptor(descriptor_));
    auto driver = std::make_unique<FakeDriver>();
    // Taken before the move empties `driver`. The stream receives the ownership; driver_ is only a
    // view for checking `written` and must not be deleted.
    driver_ = driver.get();
    std::unique_ptr<core::BurstCommand> burst;
    if (playback) {
      stream_ = std::make_unique<hal_audio::OutputStream>("primary-playback", std::move(driver));
      burst = std::make_unique<core::OutputBurstCommand>(*stream_, queues_.data_queue(), nullptr);
    } else {
      stream_ = std::make_unique<hal_audio::InputStream>("primary-capture", std::move(driver));
      burst = std::make_unique<core::InputBurstCommand>(*stream_, queues_.data_queue(), nullptr);
    }
    stream_->set_port_config_id(42);
    worker_ = std::make_unique<core::CommandWorker>(queues_, *stream_, router_, manager_, 0);
    if (playback) {
      // The state is built from the worker, so the worker has to exist first. It is set before
      // Start() so that the first command finds the stream in standby.
      worker_->SetCurrentState(std::make_unique<core::StreamOutStandbyState>(*worker_));
    } else {
      worker_->SetCurrentState(std::make_unique<core::StreamInStandbyState>(*worker_));
    }
    ASSERT_TRUE(worker_->Initialize(std::move(burst)));
    ASSERT_TRUE(worker_->Start());
  }
  void TearDown() override {
    // The timeout test never calls Serve(), so there may be no worker. Otherwise it is stopped
    // here, while the stream, queues and fakes still exist.
    if (worker_ != nullptr) worker_->Stop();
  }

  core::Queues queues_;
  StreamDescriptor descriptor_;
  FakeDriver* driver_ = nullptr;
  std::unique_ptr<hal_audio::Stream> stream_;
  FakeRouter router_;
  FakeStreamManager manager_;
  // Declared last and so destroyed first, before the queues, stream, router and manager it was
  // built from. Keep that order when adding members.
  std::unique_ptr<core::CommandWorker> worker_;
};

TEST_F(StreamClientTest, PlaysBurstsInOrderThroughTheDataQueue) {
  Serve(true);
  StreamClient client(descriptor_);
  ASSERT_TRUE(client.IsValid());
  EXPECT_EQ(client.frame_size(), kFrameSize);
  EXPECT_EQ(client.buffer_frames(), kBulkFrames);
  ASSERT_EQ(client.burst_bytes(), static_cast<size_t>(kBurstBytes));

  std::string error;
  EXPECT_TRUE(ReplyIs(client.GetStatus(), "getStatus", State::STANDBY, &error)) << error;
  EXPECT_TRUE(ReplyIs(client.Start(), "start", State::IDLE, &error)) << error;
  // Two full bursts and a short last one.
  const std::vector<uint8_t> tone =
      SineFrames(1000, 2 * kBulkFrames + 100, 48000, 2, SampleFormat::kFloat32);
  // 2 * 480 + 100 = 1060 frames are 8480 bytes, sent as bursts of 3840, 3840 and 800.
  for (size_t offset = 0; offset < tone.size(); offset += kBurstBytes) {
    const size_t bytes = std::min<size_t>(kBurstBytes, tone.size() - offset);
    std::optional<StreamClient::Reply> reply = client.WriteBurst(tone.data() + offset, bytes);
    ASSERT_TRUE(ReplyIs(reply, "burst", State::ACTIVE, &error)) << error;
    EXPECT_EQ(reply->fmqByteCount, static_cast<int32_t>(bytes));
  }
  EXPECT_TRUE(ReplyIs(client.Drain(DrainMode::DRAIN_ALL), "drain", State::IDLE, &error)) << error;
  std::lock_guard lock(driver_->mutex);
  // Compares all bytes at once, so a lost, repeated or swapped burst shows, as does padding added
  // to the short one.
  EXPECT_EQ(driver_->written, tone);
}

TEST_F(StreamClientTest, CapturesWhatTheDriverRead) {
  Serve(false);
  StreamClient client(descriptor_);
  ASSERT_TRUE(client.IsValid());
  std::string error;
  ASSERT_TRUE(ReplyIs(client.Start(), "start", State::IDLE, &error)) << error;
  std::vector<uint8_t> data;
  // A single frame between two full bursts shows that a read may be shorter than the queue.
  // ReadBurst appends, so `data` ends up with 3840 + 8 + 3840 = 7688 bytes.
  for (size_t bytes : {size_t{kBurstBytes}, size_t{kFrameSize}, size_t{kBurstBytes}}) {
    std::optional<StreamClient::Reply> reply = client.ReadBurst(bytes, &data);
    ASSERT_TRUE(ReplyIs(reply, "burst", State::ACTIVE, &error)) << error;
    EXPECT_EQ(reply->fmqByteCount, static_cast<int32_t>(bytes));
  }
  ASSERT_EQ(data.size(), 2u * kBurstBytes + kFrameSize);
  // Matches the driver's running counter. ASSERT stops at the first wrong byte instead of
  // reporting thousands.
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(data[i], static_cast<uint8_t>(i)) << i;
}

TEST_F(StreamClientTest, ReplyErrorsAreReported) {
  Serve(true);
  StreamClient client(descriptor_);
  std::string error;
  // Standby answers a drain with "invalid operation".
  EXPECT_FALSE(ReplyIs(client.Drain(DrainMode::DRAIN_ALL), "drain", std::nullopt, &error));
  EXPECT_EQ(error, "drain: status -38");
  // The refused drain left the stream in standby, so start still succeeds and answers IDLE; the
  // mismatch lies only in the expected state.
  EXPECT_FALSE(ReplyIs(client.Start(), "start", State::ACTIVE, &error));
  EXPECT_EQ(error, "start: state IDLE, expected ACTIVE");
  // Passes an empty reply directly, the same value a client call gives when it fails.
  EXPECT_FALSE(ReplyIs(std::nullopt, "pause", std::nullopt, &error));
  EXPECT_EQ(error, "pause: no reply");
}

TEST_F(StreamClientTest, BurstsThatDoNotFitAreRefusedBeforeAnythingIsSent) {
  Serve(true);
  StreamClient client(descriptor_);
  // As long as the largest case, 3848 bytes or 481 frames, so the pointer is good for each size
  // tried.
  const std::vector<uint8_t> data(kBurstBytes + kFrameSize, 1);
  struct Case {
    size_t bytes;
    const char* why;
  };
  for (const Case& c : {Case{kBurstBytes + kFrameSize, "larger than the queue"},
                        Case{kFrameSize + 1, "a partial frame"}}) {
    SCOPED_TRACE(c.why);
    std::vector<uint8_t> captured;
    EXPECT_FALSE(client.WriteBurst(data.data(), c.bytes).has_value());
    EXPECT_NE(client.error().find("is not whole frames of at most 3840 bytes"), std::string::npos)
        << client.error();
    EXPECT_FALSE(client.ReadBurst(c.bytes, &captured).has_value());
    EXPECT_TRUE(captured.empty());
  }
  // The stream saw none of it: still in standby, nothing played.
  std::string error;
  // Had a refused burst left a command in the queue, this reply would belong to that command or
  // show another state.
  EXPECT_TRUE(ReplyIs(client.GetStatus(), "getStatus", State::STANDBY, &error)) << error;
  std::lock_guard lock(driver_->mutex);
  EXPECT_TRUE(driver_->written.empty());
}

TEST_F(StreamClientTest, MissingReplyTimesOut) {
  // Queues without a worker: nobody answers.
  ASSERT_TRUE(queues_.InitializeMessageQueues(kFrameSize, kBulkFrames));
  ASSERT_TRUE(queues_.FillStreamDescriptor(descriptor_));
  // The timeout is in nanoseconds: 50'000'000 is the 50 ms named in the error text below.
  StreamClient client(descriptor_, 50'000'000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.Start().has_value());
  // A loose upper bound, so that a busy machine does not fail the test while an endless wait still
  // would.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(client.error(), "Call: no reply to Command{start: Void{}} within 50 ms");
}

TEST(StreamClientDescriptorTest, EmptyDescriptorGivesAnInvalidClient) {
  StreamClient client{StreamDescriptor()};
  EXPECT_FALSE(client.IsValid());
  EXPECT_EQ(client.burst_bytes(), 0u);
  EXPECT_FALSE(client.GetStatus().has_value());
  EXPECT_EQ(client.error(), "Call: the stream's command or reply queue is not valid");
  const uint8_t byte = 0;
  // Even a burst of zero bytes is answered with the queue error, and with a text that differs from
  // the one for plain commands.
  EXPECT_FALSE(client.WriteBurst(&byte, 0).has_value());
  EXPECT_EQ(client.error(), "Burst: the stream's queues are not valid");
}

}  // namespace
}  // namespace host::framework
