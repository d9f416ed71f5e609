/*
 * Tests the memfd-backed allocator through its descriptors and its error codes. The test hooks set
 * up the failures and count the successes.
 */
#include <BufferAllocator/BufferAllocator.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "platform/dmabufheap/dmabufheap_testing.h"

namespace platform::dmabufheap {
namespace {

class BufferAllocatorTest : public ::testing::Test {
 protected:
  // The heap state is shared by the whole process, so without this reset counts and failures would
  // leak into the next test.
  void TearDown() override { ResetHeaps(); }
  BufferAllocator allocator_;
};

TEST_F(BufferAllocatorTest, BufferIsSharedBetweenMappings) {
  int fd = allocator_.Alloc("aaudio_playback_heap", 16384, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(AllocCount("aaudio_playback_heap"), 1);
  void* a = mmap(nullptr, 16384, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The second mapping goes through a duplicated descriptor, which refers to the same memory, so
  // bytes 16000 to 16002 written through one mapping appear in the other.
  int copy = dup(fd);
  void* b = mmap(nullptr, 16384, PROT_READ | PROT_WRITE, MAP_SHARED, copy, 0);
  ASSERT_NE(a, MAP_FAILED);
  ASSERT_NE(b, MAP_FAILED);
  memcpy(static_cast<char*>(a) + 16000, "abc", 3);
  EXPECT_EQ(memcmp(static_cast<char*>(b) + 16000, "abc", 3), 0);
  munmap(a, 16384);
  munmap(b, 16384);
  close(fd);
  close(copy);
}

TEST_F(BufferAllocatorTest, FailuresAreReportedAsNegativeErrno) {
  SetHeapAvailable("aaudio_capture_heap", false);
  EXPECT_EQ(allocator_.Alloc("aaudio_capture_heap", 4096), -ENOENT);
  SetHeapAvailable("aaudio_capture_heap", true);
  FailNextAlloc("aaudio_offload_heap", ENOMEM);
  EXPECT_EQ(allocator_.Alloc("aaudio_offload_heap", 4096), -ENOMEM);
  // The injected failure was used up by the call before, so this one succeeds.
  int fd = allocator_.Alloc("aaudio_offload_heap", 4096);
  EXPECT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(allocator_.Alloc("aaudio_offload_heap", 0), -EINVAL);
  // Three calls went to this heap, but the injected failure and the zero length don't count.
  EXPECT_EQ(AllocCount("aaudio_offload_heap"), 1);
}

}  // namespace
}  // namespace platform::dmabufheap
