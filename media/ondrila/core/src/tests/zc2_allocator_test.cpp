/*
 * Exercises how the codec's buffer allocators hand out, track, recycle and forget buffers, with a
 * simulated device behind the driver. The linear tests draw on the basic linear pool, while the
 * graphic ones use a scripted pool that decides the status, dma-buf and fence of each answer. A
 * script loses one step per pool call, so a test loads it before fetching and can count retries by
 * the calls made. Tests follow a buffer from fetch through lookup to release, and read the result
 * from object identity, buffer states, statistics, device mappings and captured logs.
 */
#include "media/ondrila/core/src/zc2_allocator.h"

#include <unistd.h>

#include <deque>
#include <functional>

#include <android-base/stringprintf.h>
#include <cutils/trace.h>
#include <gtest/gtest.h>

#include "media/ondrila/core/src/testing/zc2_test_env.h"
#include "media/ondrila/core/src/zc2_driver.h"
#include "platform/codec2/c2_component.h"
#include "platform/trace/testing/trace_capture.h"

namespace {

using zc2::testing::PictureBlock;

// A graphic pool that answers from a script: each step either blocks or
// hands out a picture over one of the pool's dma-bufs (as a buffer queue
// hands the same buffers out again).
class ScriptedGraphicPool : public C2BlockPool {
 public:
  // The answer to one pool call. A step that names no fence carries a default C2Fence, which the
  // gralloc test uses as its invalid fence.
  struct Step {
    c2_status_t status;
    int dmabuf;            // index into dmabufs when status is C2_OK
    C2Fence fence = {};    // for the fence-based fetch
  };
  explicit ScriptedGraphicPool(int dmabufs) {
    for (int i = 0; i < dmabufs; ++i) fds.push_back(platform::sim::MakeDmaBuf(64 * 48 * 2));
  }
  local_id_t getLocalId() const override { return PLATFORM_START; }
  C2Allocator::id_t getAllocatorId() const override { return 1; }
  c2_status_t fetchGraphicBlock(uint32_t w, uint32_t h, uint32_t format, C2MemoryUsage usage,
                                std::shared_ptr<C2GraphicBlock>* block) override {
    // This overload drops the fence but goes through the other one, so both use up script steps
    // and raise the same call counter.
    C2Fence fence;
    return fetchGraphicBlock(w, h, format, usage, block, &fence);
  }
  c2_status_t fetchGraphicBlock(uint32_t w, uint32_t h, uint32_t format, C2MemoryUsage usage,
                                std::shared_ptr<C2GraphicBlock>* block, C2Fence* fence) override {
    ++calls;
    // An exhausted script answers C2_OK with dma-buf 0. A test that expects failure therefore also
    // shows that the allocator did not ask again, since a further call would have succeeded.
    Step step = script.empty() ? Step{C2_OK, 0} : script.front();
    if (!script.empty()) script.pop_front();
    *fence = step.fence;
    // The fence is already stored at this point because a blocked caller needs it to wait on. The
    // block is left untouched on failure.
    if (step.status != C2_OK) return step.status;
    *block = PictureBlock(w, h, format, usage, uint32_t(step.dmabuf), {},
                          android::base::unique_fd(dup(fds[step.dmabuf].get())));
    return C2_OK;
  }
  std::deque<Step> script;
  // The pool keeps these descriptors open and gives out duplicates. Two blocks over the same
  // dma-buf thus carry different descriptor numbers, and an allocator has to recognise the buffer
  // by something else.
  std::vector<android::base::unique_fd> fds;
  int calls = 0;
};

// Ignores the timeout and returns at once with the next scripted result, then C2_OK when none are
// left, so tests of waiting take no real time.
class ScriptedFence : public C2Fence::Impl {
 public:
  explicit ScriptedFence(std::deque<c2_status_t> results) : results_(std::move(results)) {}
  c2_status_t wait(c2_nsecs_t) override {
    c2_status_t r = results_.empty() ? C2_OK : results_.front();
    if (!results_.empty()) results_.pop_front();
    return r;
  }

 private:
  std::deque<c2_status_t> results_;
};

class ZC2AllocatorTest : public ::testing::Test {
 protected:
  // Each call gives a new allocator with empty statistics and no free buffers. It uses EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  std::shared_ptr<ZC2LinearAllocator> LinearAllocator() {
    std::shared_ptr<C2BlockPool> pool;
    EXPECT_EQ(GetCodec2BlockPool(C2BlockPool::BASIC_LINEAR, nullptr, &pool), C2_OK);
    return std::make_shared<ZC2LinearAllocator>(pool, 0, driver.getFd());
  }
  // Declared before the driver so that the sandbox and simulated device exist when the driver is
  // constructed and are still there when it is destroyed.
  zc2::testing::Zc2TestEnv env;
  ZC2Driver driver;
  ZC2Buffer::GraphicBufferAttr picture{64, 48, 0x301, C2MemoryUsage(5)};
};

TEST_F(ZC2AllocatorTest, LinearFreePoolKeepsTheEightNewest) {
  auto allocator = LinearAllocator();
  ZC2Buffer::LinearBufferAttr attr{4096, zc2::testing::kCpuUsage, 0};
  std::vector<std::shared_ptr<ZC2LinearBuffer>> bufs;
  // All nine are held at once, so none can be recycled and each fetch is a real allocation.
  for (int i = 0; i < 9; ++i) bufs.push_back(allocator->fetchLinearBuffer(attr));
  std::vector<ZC2LinearBuffer*> released;
  for (auto& b : bufs) {
    ASSERT_NE(b, nullptr);
    uint32_t iova = uint32_t(b->iova());
    EXPECT_EQ(allocator->getZC2Buffer(iova), b);
    released.push_back(b.get());
    allocator->releaseBuffer(iova);
    EXPECT_EQ(allocator->getZC2Buffer(iova), nullptr);  // free buffers are not in use
  }
  allocator->releaseBuffer(0xdead000u);  // unknown: nothing happens
  EXPECT_EQ(allocator->getStats().maxFreePool, 8u);

  // The eight most recent come back, newest first; the first one was dropped.
  ZC2LinearBuffer* first = released[0];
  // Dropping the test's references leaves the free pool to keep the eight alive. They return in
  // reverse order of release: i = 0 expects released[8] and i = 7 expects released[1], so
  // released[0] is the one pushed out.
  bufs.clear();
  for (int i = 0; i < 8; ++i) {
    auto b = allocator->fetchLinearBuffer(attr);
    EXPECT_EQ(b.get(), released[8 - i]);
    EXPECT_NE(b.get(), first);
    bufs.push_back(b);
  }
  // The free pool is now empty, so this fetch allocates: nine at the start plus this one make 10,
  // while the recycled count stays at 8.
  auto fresh = allocator->fetchLinearBuffer(attr);
  EXPECT_EQ(allocator->getStats().recycled, 8u);
  EXPECT_EQ(allocator->getStats().allocated, 10u);
}

TEST_F(ZC2AllocatorTest, LinearRecyclesOnlyExactAttributes) {
  auto allocator = LinearAllocator();
  ZC2Buffer::LinearBufferAttr attr{4096, zc2::testing::kCpuUsage, 0};
  auto buf = allocator->fetchLinearBuffer(attr);
  ZC2LinearBuffer* raw = buf.get();
  allocator->releaseBuffer(uint32_t(buf->iova()));
  // From here the allocator's free pool keeps the buffer alive, which keeps the raw pointer usable
  // for comparing identity.
  buf.reset();

  struct Case {
    const char* name;
    ZC2Buffer::LinearBufferAttr attr;
    bool recycled;
  } cases[] = {
      {"other usage", {4096, C2MemoryUsage(C2MemoryUsage::CPU_READ), 0}, false},
      {"other flags", {4096, zc2::testing::kCpuUsage, ZC2Buffer::kMapCpu}, false},
      {"other capacity", {8192, zc2::testing::kCpuUsage, 0}, false},
      {"same", attr, true},
  };
  // The matching case has to come last because it takes the buffer out of the free pool. Buffers
  // from the earlier cases are not passed to releaseBuffer, so they cannot become candidates
  // themselves.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = allocator->fetchLinearBuffer(c.attr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b.get() == raw, c.recycled);
  }
}

TEST_F(ZC2AllocatorTest, BufQueueReusesTheMappingOfAReHandedDmaBuf) {
  auto pool = std::make_shared<ScriptedGraphicPool>(2);
  // The first two fetches take one step each. The third meets both blocking steps before it gets
  // dma-buf 0 again, which makes five pool calls in total.
  pool->script = {{C2_OK, 0}, {C2_OK, 1}, {C2_BLOCKING, 0}, {C2_BLOCKING, 0}, {C2_OK, 0}};
  ZC2BufQueueAllocator allocator(pool, 5, driver.getFd());

  auto first = allocator.fetchGraphicBuffer(picture);
  auto second = allocator.fetchGraphicBuffer(picture);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->getState(), ZC2GraphicBuffer::kWithHardware);
  uint64_t iova = first->iova();
  ASSERT_NE(iova, 0u);

  // The component gets the picture back, then releases it: it stays known.
  EXPECT_EQ(allocator.getZC2Buffer(first.get()), first);
  // The lookup is more than a query: it moves the buffer from kWithHardware to kReturned, and
  // releaseBuffer then moves it to kReleased.
  EXPECT_EQ(first->getState(), ZC2GraphicBuffer::kReturned);
  allocator.releaseBuffer(first.get());
  EXPECT_EQ(first->getState(), ZC2GraphicBuffer::kReleased);

  // The queue hands dma-buf 0 out again after blocking twice.
  auto again = allocator.fetchGraphicBuffer(picture);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(pool->calls, 5);
  // The third fetch yields a new buffer object that refers to the first one and shares its device
  // address instead of mapping the same memory again.
  EXPECT_EQ(again->getRef(), first);
  EXPECT_EQ(first->getRefCount(), 1u);
  EXPECT_EQ(again->iova(), iova);
  // Two dma-bufs were fetched but the address of the second was not asked for, so one mapping
  // means that mapping happens on the call to iova, not on the fetch.
  EXPECT_EQ(env.device.MapCount(), 1);
  EXPECT_TRUE(env.logs.Contains("setting reference"));

  // Destroying the newer buffer leaves the older one's mapping in place.
  allocator.releaseBuffer(again.get());
  again.reset();
  EXPECT_EQ(env.device.Mappings().size(), 1u);

  EXPECT_EQ(allocator.getZC2Buffer(nullptr), nullptr);
  allocator.releaseBuffer(nullptr);
  EXPECT_TRUE(env.logs.Contains("releaseBuffer: Invalid input", android::base::ERROR,
                                "ZC2BufQueueAllocator"));
  ZC2Buffer::LinearBufferAttr linear{4096, zc2::testing::kCpuUsage, 0};
  EXPECT_EQ(allocator.fetchLinearBuffer(linear), nullptr);
  EXPECT_TRUE(env.logs.Contains("Linear buffer allocation is not supported by pool: 5"));
}

TEST_F(ZC2AllocatorTest, BufQueueResolutionChangeDropsIdleAndMarksTheRestStale) {
  auto pool = std::make_shared<ScriptedGraphicPool>(3);
  pool->script = {{C2_OK, 0}, {C2_OK, 1}, {C2_OK, 2}};
  ZC2BufQueueAllocator allocator(pool, 5, driver.getFd());
  auto idle = allocator.fetchGraphicBuffer(picture);
  auto busy = allocator.fetchGraphicBuffer(picture);
  // Called for its state change, with the result ignored. Together with the release it makes this
  // buffer idle, while the other stays with the hardware.
  allocator.getZC2Buffer(idle.get());
  allocator.releaseBuffer(idle.get());
  ASSERT_EQ(idle->getState(), ZC2GraphicBuffer::kReleased);

  ZC2Buffer::GraphicBufferAttr bigger{128, 96, 0x301, C2MemoryUsage(5)};
  auto next = allocator.fetchGraphicBuffer(bigger);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(busy->getState(), ZC2GraphicBuffer::kStale);
  EXPECT_EQ(allocator.getZC2Buffer(idle.get()), nullptr);  // dropped
  // A stale buffer can still be looked up, so a picture the hardware held across the change can be
  // handed back. The idle one was forgotten at once.
  EXPECT_EQ(allocator.getZC2Buffer(busy.get()), busy);
  EXPECT_TRUE(env.logs.Contains("resolution change detected from 64 x 48 -> 128 x 96"));
}

TEST_F(ZC2AllocatorTest, BufQueuePoolFailureListsBuffersInUse) {
  auto pool = std::make_shared<ScriptedGraphicPool>(1);
  pool->script = {{C2_OK, 0}, {C2_NO_MEMORY, 0}};
  ZC2BufQueueAllocator allocator(pool, 5, driver.getFd());
  // Kept in use so that the failing fetch has a buffer to list.
  auto held = allocator.fetchGraphicBuffer(picture);
  EXPECT_EQ(allocator.fetchGraphicBuffer(picture), nullptr);
  // The number is the status the pool returned, here C2_NO_MEMORY. Unlike C2_BLOCKING, it ends the
  // fetch without a retry.
  EXPECT_TRUE(env.logs.Contains("Failed to fetch graphic block: 12"));
  EXPECT_TRUE(env.logs.Contains("mBufferInUseList: start"));
}

TEST_F(ZC2AllocatorTest, EachGraphicFetchIsOneTraceSectionWhateverItsRetries) {
  auto pool = std::make_shared<ScriptedGraphicPool>(2);
  auto fence = C2Fence(std::make_shared<ScriptedFence>(std::deque<c2_status_t>{C2_OK}));
  platform::testing::TraceCapture trace(ATRACE_TAG_VIDEO);
  pool->script = {{C2_BLOCKING, 0}, {C2_BLOCKING, 0}, {C2_OK, 0}};
  ZC2BufQueueAllocator queue(pool, 5, driver.getFd());
  ASSERT_NE(queue.fetchGraphicBuffer(picture), nullptr);
  // The first script is used up by now, so the same pool can be loaded again. Across both
  // allocators five pool calls must give just two trace sections.
  pool->script = {{C2_BLOCKING, 0, fence}, {C2_OK, 1}};
  ZC2GrallocAllocator gralloc(pool, 9, driver.getFd());
  ASSERT_NE(gralloc.fetchGraphicBuffer(picture), nullptr);
  EXPECT_EQ(trace.Sections(), (std::vector<std::string>{"fetchGraphicBlock", "fetchGraphicBlock"}));
}

TEST_F(ZC2AllocatorTest, GrallocWaitsOnFencesUntilABlockComes) {
  auto pool = std::make_shared<ScriptedGraphicPool>(1);
  auto fence = C2Fence(std::make_shared<ScriptedFence>(
      std::deque<c2_status_t>{C2_TIMED_OUT, C2_OK}));
  // Both blocking steps hold the same fence and so draw on one list of results. The timed-out wait
  // must lead to another attempt, not to failure.
  pool->script = {{C2_BLOCKING, 0, fence}, {C2_BLOCKING, 0, fence}, {C2_OK, 0}};
  ZC2GrallocAllocator allocator(pool, 9, driver.getFd());
  EXPECT_EQ(allocator.getAllocatorThreadId(), 0u);
  auto buf = allocator.fetchGraphicBuffer(picture);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(pool->calls, 3);
  // The thread id is 0 until a fetch and then that of the fetching thread.
  EXPECT_EQ(allocator.getAllocatorThreadId(), uint32_t(gettid()));
  EXPECT_TRUE(env.logs.Contains("Either video is paused or out of graphic buffers, continue"));
  EXPECT_EQ(allocator.getZC2Buffer(buf.get()), buf);
  allocator.releaseBuffer(buf.get());
  // Release makes this allocator forget the buffer, whereas the buffer queue allocator keeps a
  // released one for reuse.
  EXPECT_EQ(allocator.getZC2Buffer(buf.get()), nullptr);

  struct Case {
    const char* name;
    C2Fence fence;
    // The status expected in the log. It comes from the fence and not from the pool, which answers
    // C2_BLOCKING in both cases.
    int status;
  } cases[] = {
      {"invalid fence", C2Fence(), C2_CANNOT_DO},
      {"fence error", C2Fence(std::make_shared<ScriptedFence>(std::deque<c2_status_t>{C2_REFUSED})),
       C2_REFUSED},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    pool->script = {{C2_BLOCKING, 0, c.fence}};
    EXPECT_EQ(allocator.fetchGraphicBuffer(picture), nullptr);
    EXPECT_TRUE(env.logs.Contains(
        android::base::StringPrintf("Failed to fetch graphic block: %d", c.status)));
  }
}

}  // namespace
