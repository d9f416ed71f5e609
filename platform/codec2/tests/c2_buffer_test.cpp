/*
 * Tests for linear and graphic blocks, working from allocation through mapping to what the handle
 * carries. The linear case writes through one view and reads through another; the graphic case
 * wraps a memfd and takes its handle apart again. Errors of a mapping are read from the view
 * itself, so a view's error() is checked before its memory is used.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/codec2/c2_buffer.h"
#include "platform/codec2/c2_component.h"

namespace {

TEST(C2BufferTest, LinearBlockWritesAreSeenThroughSharedReadView) {
  std::shared_ptr<C2BlockPool> pool;
  ASSERT_EQ(GetCodec2BlockPool(C2BlockPool::BASIC_LINEAR, nullptr, &pool), C2_OK);
  std::shared_ptr<C2LinearBlock> block;
  ASSERT_EQ(pool->fetchLinearBlock(4096, {C2MemoryUsage::CPU_READ, C2MemoryUsage::CPU_WRITE},
                                   &block),
            C2_OK);
  ASSERT_EQ(block->handle()->numFds, 1);
  C2WriteView w = block->map().get();
  ASSERT_EQ(w.error(), C2_OK);
  memcpy(w.base() + 100, "hello", 5);
  // Shares only bytes 100 to 104, so the read view's data() starts at the "h" and not at the start
  // of the block.
  C2ConstLinearBlock shared = block->share(100, 5, C2Fence());
  C2ReadView r = shared.map().get();
  ASSERT_EQ(r.error(), C2_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()), 5), "hello");

  // With READ_PROTECTED usage the block can still be created; it is map() that answers C2_REFUSED.
  auto secure = CreateLinearBlock(android::base::unique_fd(memfd_create("x", 0)), 16,
                                  C2MemoryUsage(C2MemoryUsage::READ_PROTECTED));
  EXPECT_EQ(secure->map().get().error(), C2_REFUSED);
}

TEST(C2BufferTest, GraphicHandleCarriesGrallocLayoutAndCodec2Metadata) {
  android::base::unique_fd fd(memfd_create("pic", 0));
  ASSERT_EQ(ftruncate(fd.get(), 8192), 0);
  vendor::graphics::GrallocLayout layout;
  // The picture spans bytes 256 to 6399 (256 + 6144), which fits the 8192 bytes given to the
  // memfd.
  layout.offset = 256;
  layout.allocationSize = 6144;
  layout.modifier = 0x3;
  layout.afbc = true;
  auto block = CreateGraphicBlock(std::move(fd), layout, 64, 64, 0x301,
                                  C2MemoryUsage(C2MemoryUsage::CPU_READ), 5);
  ASSERT_NE(block, nullptr);
  native_handle_t* raw = UnwrapNativeCodec2GrallocHandle(block->handle());
  ASSERT_NE(raw, nullptr);
  vendor::graphics::GrallocLayout read;
  ASSERT_TRUE(vendor::graphics::getLayout(raw, &read));
  EXPECT_EQ(read.offset, 256u);
  EXPECT_EQ(read.allocationSize, 6144u);
  EXPECT_EQ(read.modifier, 3u);
  EXPECT_TRUE(vendor::graphics::isAfbc(raw));
  uint32_t w, h, format, stride, generation, slot;
  uint64_t usage, igbp;
  ASSERT_TRUE(_UnwrapNativeCodec2GrallocMetadata(block->handle(), &w, &h, &format, &usage, &stride,
                                                 &generation, &igbp, &slot));
  EXPECT_EQ(slot, 5u);
  EXPECT_EQ(format, 0x301u);
  EXPECT_EQ(UnwrapNativeCodec2GrallocHandle(raw), nullptr);  // not a Codec2 handle
  // The unwrapped handle belongs to the test: close its descriptors first, then delete the
  // structure that lists them.
  native_handle_close(raw);
  native_handle_delete(raw);

  C2GraphicView view = block->map().get();
  ASSERT_EQ(view.error(), C2_OK);
  // 64 rows of 64 bytes put the second plane 4096 bytes after the first.
  EXPECT_EQ(view.data()[1] - view.data()[0], 64 * 64);
}

}  // namespace
