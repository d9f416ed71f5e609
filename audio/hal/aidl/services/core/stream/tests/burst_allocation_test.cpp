// Steady bursts of a running stream allocate nothing on the command worker's
// path. The binary replaces the global operator new to count allocations.

#include <android-base/logging.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "audio/hal/aidl/services/core/stream/workers.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define COUNTING_NEW_DISABLED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define COUNTING_NEW_DISABLED 1
#endif

namespace {
std::atomic<bool> g_counting = false;
std::atomic<long> g_allocations = 0;
}  // namespace

#ifndef COUNTING_NEW_DISABLED
// The replacements pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  std::abort();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_counting.load(std::memory_order_relaxed)) ++g_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace vendor::zorbel::quenlith::audio::hal::services::core {
namespace {

using StreamDescriptor = CommandWorker::StreamDescriptor;
using Command = StreamDescriptor::Command;
using Reply = StreamDescriptor::Reply;
using State = StreamDescriptor::State;
using Tag = Command::Tag;

constexpr int kFrameSize = 4;
constexpr int kFrames = 480;
constexpr int kBytes = kFrameSize * kFrames;
constexpr int kBursts = 64;
constexpr int64_t kTimeoutNs = 5'000'000'000;

class Driver : public audio::DriverOperations {
 public:
  bool Start() override { return true; }
  bool Stop() override { return true; }
  int Write(uint8_t*, int size) override { return size < 0 ? -size : size; }
  int Read(uint8_t*, int size) override { return size < 0 ? -size : size; }
  bool GetPosition(int64_t& frames, int64_t& time_ns) override {
    frames = 0;
    time_ns = 0;
    return true;
  }
  int GetBulkSize() override { return kFrames; }
  int GetFrameSize() override { return kFrameSize; }
  std::string ToYaml() override { return "Driver: counting\n"; }
};

class Router : public RouteActivation, public PeriodicWorkerRouter {
 public:
  std::unique_lock<std::mutex> RequestActivateScopedLock(int32_t) override {
    return std::unique_lock(mutex_);
  }
  bool Activate(int32_t) override { return true; }
  bool Deactivate(int32_t) override { return true; }
  int32_t GetLatency(int32_t, int32_t) override { return 1; }
  std::optional<AudioPortConfig> GetPortConfig(int32_t) override { return std::nullopt; }
  audio::device::SpatialDeviceInterface* GetSpatialDevice(int32_t, std::string*) override {
    return nullptr;
  }

 private:
  std::mutex mutex_;
};

class Manager : public StreamManagerInterface {
 public:
  void UpdateStreamState(std::string_view, int32_t, State) override {}
  void UpdateStreamStartedStatus(std::string_view, int32_t) override {}
  void UpdateStreamStoppedStatus(std::string_view, int32_t) override {}
};

class BurstAllocationTest : public ::testing::TestWithParam<bool /*capture*/> {
 protected:
  void SetUp() override {
#ifdef COUNTING_NEW_DISABLED
    GTEST_SKIP() << "sanitizers own operator new";
#endif
    const bool capture = GetParam();
    Queues queues;
    ASSERT_TRUE(queues.InitializeMessageQueues(kFrameSize, kFrames));
    if (capture) {
      stream_ = std::make_unique<audio::InputStream>("primary-capture", std::make_unique<Driver>());
    } else {
      stream_ =
          std::make_unique<audio::OutputStream>("primary-playback", std::make_unique<Driver>());
    }
    stream_->set_port_config_id(42);
    workers_ = std::make_unique<Workers>(std::string(stream_->name()), *stream_, router_, router_,
                                         manager_, std::move(queues), 0);
    ASSERT_TRUE(capture ? workers_->InitializeInput() : workers_->InitializeOutput(nullptr, nullptr));
    ASSERT_TRUE(workers_->StartAllWorkers());
  }
  void TearDown() override { workers_.reset(); }

  // One burst as a client does it; allocates nothing on this side.
  Reply Burst(bool capture, const std::vector<int8_t>& data, std::vector<int8_t>& captured) {
    const auto& queues = workers_->queues();
    if (!capture) {
      EXPECT_TRUE(queues.data_queue()->write(data.data(), data.size()));
    }
    const Command command = Command::make<Tag::burst>(kBytes);
    EXPECT_TRUE(queues.command_queue()->writeBlocking(&command, 1, kTimeoutNs));
    Reply reply;
    EXPECT_TRUE(queues.reply_queue()->readBlocking(&reply, 1, kTimeoutNs));
    if (capture) {
      EXPECT_TRUE(queues.data_queue()->read(captured.data(), captured.size()));
    }
    return reply;
  }

  std::unique_ptr<audio::Stream> stream_;
  Router router_;
  Manager manager_;
  std::unique_ptr<Workers> workers_;
};

TEST_P(BurstAllocationTest, SteadyBurstsAllocateNothingPerBurst) {
  const bool capture = GetParam();
  const std::vector<int8_t> data(kBytes, 1);
  std::vector<int8_t> captured(kBytes);
  const auto& queues = workers_->queues();
  const Command start = Command::make<Tag::start>();
  Reply reply;
  ASSERT_TRUE(queues.command_queue()->writeBlocking(&start, 1, kTimeoutNs));
  ASSERT_TRUE(queues.reply_queue()->readBlocking(&reply, 1, kTimeoutNs));
  // Warm-up: the first bursts start the stream and switch to ACTIVE.
  // Warm-up fills the stream's bounded burst statistics.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(Burst(capture, data, captured).state, State::ACTIVE);

  // As on a device, where verbose lines are compiled in but not logged.
  const android::base::LogSeverity severity =
      android::base::SetMinimumLogSeverity(android::base::INFO);
  g_allocations = 0;
  g_counting = true;
  int transferred = 0;
  for (int i = 0; i < kBursts; ++i) transferred += Burst(capture, data, captured).fmqByteCount;
  g_counting = false;
  android::base::SetMinimumLogSeverity(severity);
  EXPECT_EQ(transferred, kBursts * kBytes);
  EXPECT_EQ(g_allocations.load(), 0) << g_allocations.load() << " allocations";
}

INSTANTIATE_TEST_SUITE_P(Directions, BurstAllocationTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Capture" : "Playback"; });

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
