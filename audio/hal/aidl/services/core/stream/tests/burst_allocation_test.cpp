// Steady bursts of a running stream allocate nothing on the command worker's
// path. The binary replaces the global operator new to count allocations.

#include <android-base/logging.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "audio/hal/aidl/services/core/stream/testing/fake_stream_parts.h"
#include "audio/hal/aidl/services/core/stream/testing/stream_client.h"
#include "audio/hal/aidl/services/core/stream/workers.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The test sits inside its own #if because a compiler without __has_feature could not parse the
// call on the same line as defined().
#define COUNTING_NEW_DISABLED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define COUNTING_NEW_DISABLED 1
#endif

namespace {
// Both are constant-initialized, so operator new can use them even while other globals are being
// constructed. They are atomic because several threads allocate.
std::atomic<bool> g_counting = false;
std::atomic<long> g_allocations = 0;
}  // namespace

#ifndef COUNTING_NEW_DISABLED
// The replacements pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  // Counts every thread, not just the command worker, so the test's own side must not allocate
  // either while counting is on.
  if (g_counting.load(std::memory_order_relaxed)) ++g_allocations;
  // malloc(0) may return null, but operator new must not, so an empty request asks for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  std::abort();
}
// Forwards to the single-object form, which counts it once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_counting.load(std::memory_order_relaxed)) ++g_allocations;
  // Here a failed allocation is returned as null, as callers of the nothrow form expect.
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
// Memory now comes from malloc, so the delete forms are replaced too and end in free; the sized
// ones ignore the size.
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

constexpr int kBytes = testing::FakeStreamDriver::kFrameSize * testing::FakeStreamDriver::kFrames;
constexpr int kBursts = 64;
using testing::kReplyTimeoutNs;

class BurstAllocationTest : public ::testing::TestWithParam<bool /*capture*/> {
 protected:
  void SetUp() override {
#ifdef COUNTING_NEW_DISABLED
    // Skipping in SetUp also keeps the test body from running, and TearDown then resets an empty
    // pointer.
    GTEST_SKIP() << "sanitizers own operator new";
#endif
    const bool capture = GetParam();
    router_.default_latency = 1;
    testing::OpenStreamParts parts;
    if (capture) {
      parts = testing::MakeOpenStreamParts<audio::InputStream>("primary-capture", router_,
                                                               manager_);
    } else {
      parts = testing::MakeOpenStreamParts<audio::OutputStream>("primary-playback", router_,
                                                                manager_);
    }
    // The parts are stored before `started` is checked, so TearDown cleans up the workers even
    // when starting failed.
    stream_ = std::move(parts.stream);
    workers_ = std::move(parts.workers);
    ASSERT_TRUE(parts.started);
  }
  // The worker threads use the stream, router and manager, so they end before those members are
  // destroyed.
  void TearDown() override { workers_.reset(); }

  // One burst as a client does it; allocates nothing on this side.
  Reply Burst(bool capture, const std::vector<int8_t>& data, std::vector<int8_t>& captured) {
    const auto& queues = workers_->queues();
    // The order depends on the direction: playback data must be queued before the command that
    // consumes it, while captured data is there only after the reply.
    if (!capture) {
      EXPECT_TRUE(queues.data_queue()->write(data.data(), data.size()));
    }
    const Reply reply = testing::CallCommand(queues, Command::make<Tag::burst>(kBytes));
    if (capture) {
      // Reads a whole burst, which fails if less was captured and otherwise makes room for the
      // next one.
      EXPECT_TRUE(queues.data_queue()->read(captured.data(), captured.size()));
    }
    return reply;
  }

  std::unique_ptr<audio::Stream> stream_;
  testing::FakeStreamRouter router_;
  testing::FakeStreamManager manager_;
  std::unique_ptr<Workers> workers_;
};

TEST_P(BurstAllocationTest, SteadyBurstsAllocateNothingPerBurst) {
  const bool capture = GetParam();
  const std::vector<int8_t> data(kBytes, 1);
  std::vector<int8_t> captured(kBytes);
  const auto& queues = workers_->queues();
  const Command start = Command::make<Tag::start>();
  Reply reply;
  ASSERT_TRUE(queues.command_queue()->writeBlocking(&start, 1, kReplyTimeoutNs));
  ASSERT_TRUE(queues.reply_queue()->readBlocking(&reply, 1, kReplyTimeoutNs));
  // Warm-up: the first bursts start the stream and switch to ACTIVE.
  // Warm-up fills the stream's bounded burst statistics.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(Burst(capture, data, captured).state, State::ACTIVE);

  // As on a device, where verbose lines are compiled in but not logged.
  const android::base::LogSeverity severity =
      android::base::SetMinimumLogSeverity(android::base::INFO);
  // The counter is cleared while counting is off, so allocations from setup and warm-up do not
  // show in the result.
  g_allocations = 0;
  g_counting = true;
  int transferred = 0;
  for (int i = 0; i < kBursts; ++i) transferred += Burst(capture, data, captured).fmqByteCount;
  // Counting ends before the expectations, whose messages may allocate.
  g_counting = false;
  android::base::SetMinimumLogSeverity(severity);
  // Shows that all 64 bursts moved their full kBytes; bursts that did nothing could pass the
  // allocation check trivially.
  EXPECT_EQ(transferred, kBursts * kBytes);
  EXPECT_EQ(g_allocations.load(), 0) << g_allocations.load() << " allocations";
}

INSTANTIATE_TEST_SUITE_P(Directions, BurstAllocationTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Capture" : "Playback"; });

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
