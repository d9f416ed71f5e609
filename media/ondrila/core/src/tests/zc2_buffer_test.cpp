/*
 * Checks the wrappers that give a C2 block a CPU pointer and a device address. The fixture's
 * simulated device records its mappings, so the tests can compare offset, size and flag with the
 * block's layout. The address is asked for with iova(), and the mapping goes when the wrapper is
 * destroyed; that is why wrappers sit in inner scopes with the mappings checked after them. The
 * dump test compares file contents with bytes written through the CPU pointer.
 */
#include "media/ondrila/core/src/zc2_buffer.h"

#include <android-base/file.h>
#include <android-base/stringprintf.h>
#include <gtest/gtest.h>

#include "media/ondrila/core/src/testing/zc2_test_env.h"
#include "media/ondrila/core/src/zc2_driver.h"
#include "platform/zc2_utils/md5.h"

namespace {

using platform::sim::DmaBufId;
using zc2::testing::LinearBlock;
using zc2::testing::PictureBlock;

class ZC2BufferTest : public ::testing::Test {
 protected:
  // Must stay declared before the driver: members are destroyed in reverse order, so the simulated
  // device outlives the driver that uses it.
  zc2::testing::Zc2TestEnv env;
  ZC2Driver driver;
};

TEST_F(ZC2BufferTest, LinearBufferMapsOnceRetriesAfterFailureAndUnmaps) {
  auto block = LinearBlock(8192);
  // kMapCpu decides whether there is a CPU pointer: the last buffer of this test passes 0 instead
  // and gets null for the same block.
  ZC2Buffer::LinearBufferAttr attr{8192, zc2::testing::kCpuUsage, ZC2Buffer::kMapCpu};
  {
    auto buf = std::make_shared<ZC2LinearBuffer>(driver.getFd(), block, attr);
    ASSERT_NE(buf->getRWBase(), nullptr);
    EXPECT_EQ(buf->getROBase(), buf->getRWBase());
    EXPECT_EQ(buf->getFd(), block->handle()->data[0]);

    // The failure hits one request. The first iova() returns 0 and does not keep that result, the
    // second maps, and the third returns the stored address, so MapCount stays at 1. The logged
    // -12 is -ENOMEM.
    env.device.FailRequest(OLRA_IOCX_MAP, ENOMEM);
    EXPECT_EQ(buf->iova(), 0u);
    EXPECT_TRUE(env.logs.Contains("Failed to map linear buffer, err: -12"));
    uint64_t iova = buf->iova();
    ASSERT_NE(iova, 0u);
    EXPECT_EQ(buf->iova(), iova);
    EXPECT_EQ(env.device.MapCount(), 1);
    ASSERT_EQ(env.device.Mappings().size(), 1u);
    auto m = env.device.Mappings()[0];
    EXPECT_EQ(m.dmabuf, DmaBufId(block->handle()->data[0]));
    EXPECT_EQ(m.offset, 0u);
    EXPECT_EQ(m.size, 8192u);
    EXPECT_EQ(m.flag, 0u);

    C2ConstLinearBlock shared = buf->share(100);
    EXPECT_EQ(shared.size(), 100u);
    EXPECT_EQ(shared.offset(), 0u);
  }
  EXPECT_TRUE(env.device.Mappings().empty());
  EXPECT_EQ(env.device.UnmapCount(), 1);

  ZC2LinearBuffer unmappedCpu(driver.getFd(), block, {8192, zc2::testing::kCpuUsage, 0});
  EXPECT_EQ(unmappedCpu.getRWBase(), nullptr);
}

TEST_F(ZC2BufferTest, ConstLinearBufferMapsUpToTheEndOfItsRange) {
  auto block = LinearBlock(8192);
  // Writes at the first byte of the range shared below. Reading "abc" back from getROBase() shows
  // that this pointer already includes the offset, unlike iova().
  memcpy(block->map().get().base() + 4096, "abc", 3);
  auto constBlock = std::make_shared<C2ConstLinearBlock>(block->share(4096, 100, C2Fence()));
  {
    ZC2ConstLinearBuffer buf(driver.getFd(), constBlock, /*noCpuMap=*/false);
    EXPECT_EQ(buf.getRWBase(), nullptr);
    ASSERT_NE(buf.getROBase(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.getROBase()), 3), "abc");
    EXPECT_EQ(buf.offset(), 4096u);
    EXPECT_EQ(buf.capacity(), 100u);
    ASSERT_NE(buf.iova(), 0u);
    auto m = env.device.Mappings().at(0);
    EXPECT_EQ(m.offset, 0u);
    // 4096 + 100 = 4196: the mapping starts at the block's beginning and ends with the range, not
    // with the 8192-byte block.
    EXPECT_EQ(m.size, 4196u);  // the device reads at iova + offset
    EXPECT_EQ(m.flag, 1u);
  }
  EXPECT_TRUE(env.device.Mappings().empty());

  ZC2ConstLinearBuffer secure(driver.getFd(), constBlock, /*noCpuMap=*/true);
  EXPECT_EQ(secure.getROBase(), nullptr);
  ZC2ConstLinearBuffer noDevice(-1, constBlock, true);
  EXPECT_EQ(noDevice.iova(), 0u);
  EXPECT_TRUE(env.logs.Contains("Invalid fd. Failed to map buffer"));
}

TEST_F(ZC2BufferTest, GraphicBufferMapsGrallocRangeAndReadsFormats) {
  vendor::graphics::GrallocLayout layout;
  // The offset of the picture inside its allocation must show up as the mapping's offset, and 64 x
  // 32 x 3 / 2 = 64 x 48 bytes as its size.
  layout.offset = 4096;
  auto block = PictureBlock(64, 32, vendor::graphics::kFormatYCbCr420SP, C2MemoryUsage(5), 7,
                            layout);
  ZC2Buffer::GraphicBufferAttr attr{64, 32, vendor::graphics::kFormatYCbCr420SP, C2MemoryUsage(5)};
  {
    ZC2GraphicBuffer buf(driver.getFd(), block, attr);
    EXPECT_TRUE(env.logs.Contains("ZC2GraphicBuffer: slotId: 7"));
    EXPECT_EQ(buf.getSlot(), 7u);
    EXPECT_EQ(buf.capacity(), 64u * 48u);
    EXPECT_EQ(buf.getDmaBufId(), DmaBufId(block->handle()->data[0]));
    ASSERT_NE(buf.iova(), 0u);
    auto m = env.device.Mappings().at(0);
    EXPECT_EQ(m.offset, 4096u);
    EXPECT_EQ(m.size, 64u * 48u);
    EXPECT_EQ(m.flag, 0u);
    EXPECT_EQ(buf.getInternalFormat(), 1u);
    EXPECT_FALSE(buf.isAfbc());

    // The two values land in separate bit fields, 6 << 16 = 0x60000 and 2 << 27 = 0x10000000, and
    // are stored for the dma-buf, where getDataspace() finds them by id.
    buf.setColorAspects(6, 2);
    EXPECT_EQ(vendor::graphics::getDataspace(buf.getDmaBufId()), 0x60000 | 0x10000000);
  }
  EXPECT_TRUE(env.device.Mappings().empty());

  ZC2Buffer::GraphicBufferAttr secure{64, 32, 0x301, C2MemoryUsage(C2MemoryUsage::READ_PROTECTED)};
  ZC2GraphicBuffer protectedBuf(driver.getFd(), PictureBlock(64, 32, 0x301, secure.usage), secure);
  EXPECT_EQ(protectedBuf.getRWBase(), nullptr);
  EXPECT_EQ(protectedBuf.getROBase(), nullptr);
}

TEST_F(ZC2BufferTest, InternalFormatCodes) {
  // Without AFBC the fourcc sets the code; with it, the modifier does for the same NV12. Code 6
  // occurs in both groups, so it has to be read together with isAfbc().
  struct Case {
    uint32_t fourcc;
    bool afbc;
    uint64_t modifier;
    uint32_t code;
  } cases[] = {
      {vendor::graphics::kFourccNV12, false, 0, 1}, {vendor::graphics::kFourccP010, false, 0, 2},
      {0x34325241, false, 0, 6},                    {vendor::graphics::kFourccNV12, true, 1, 4},
      {vendor::graphics::kFourccNV12, true, 2, 5},  {vendor::graphics::kFourccNV12, true, 4, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.fourcc << " afbc " << c.afbc << " mod "
                                    << c.modifier);
    vendor::graphics::GrallocLayout layout;
    layout.fourcc = c.fourcc;
    layout.afbc = c.afbc;
    layout.modifier = c.modifier;
    auto block = PictureBlock(16, 16, 0x301, C2MemoryUsage(5), 0, layout);
    ZC2ConstGraphicBuffer buf(driver.getFd(),
                              std::make_shared<C2ConstGraphicBlock>(block->share(C2Rect(16, 16),
                                                                                 C2Fence())));
    EXPECT_EQ(buf.isAfbc(), c.afbc);
    EXPECT_EQ(buf.getInternalFormat(), c.code);
  }
}

TEST_F(ZC2BufferTest, DumpsPictureAndMd5) {
  // 5 x 3 picture: 3 luma rows of 5, then 2 chroma rows of 6.
  vendor::graphics::GrallocLayout layout;
  // Chroma rounds odd sizes up: width 5 gives rows of 6 and height 3 gives 2 rows, so 15 + 12 = 27
  // bytes.
  layout.allocationSize = 5 * 3 + 6 * 2;
  auto block = PictureBlock(5, 3, 0x301, C2MemoryUsage(5), 0, layout);
  ZC2GraphicBuffer buf(driver.getFd(), block, {5, 3, 0x301, C2MemoryUsage(5)});
  uint8_t* base = buf.getRWBase();
  ASSERT_NE(base, nullptr);
  for (int i = 0; i < 27; ++i) base[i] = uint8_t(i + 1);

  TemporaryFile dump;
  // fclose() closes the descriptor behind the stream, so it gets a duplicate and TemporaryFile
  // keeps its own. It also flushes, which must happen before the file is read.
  FILE* file = fdopen(dup(dump.fd), "wb");
  buf.dump(file);
  fclose(file);
  std::string bytes;
  ASSERT_TRUE(android::base::ReadFileToString(dump.path, &bytes));
  ASSERT_EQ(bytes.size(), 27u);
  EXPECT_EQ(uint8_t(bytes[26]), 27);

  TemporaryFile md5;
  file = fdopen(dup(md5.fd), "w");
  buf.dumpMd5(file, 3);
  fclose(file);
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, base, 27);
  uint8_t digest[16];
  MD5Final(digest, &ctx);
  // The argument 3 and the size 27 come out as 0000000000000003 and 00000027, with the device
  // address in hex between them.
  std::string expected = android::base::StringPrintf("%016u: 0x%zx: %08u: ", 3u,
                                                     size_t(buf.iova()), 27u);
  for (uint8_t b : digest) expected += android::base::StringPrintf("%02x", b);
  std::string line;
  ASSERT_TRUE(android::base::ReadFileToString(md5.path, &line));
  EXPECT_EQ(line, expected + "\n");

  // A const graphic buffer dumps nothing; a protected buffer has no MD5.
  ZC2ConstGraphicBuffer constBuf(
      driver.getFd(), std::make_shared<C2ConstGraphicBlock>(block->share(C2Rect(5, 3), C2Fence())));
  TemporaryFile empty;
  file = fdopen(dup(empty.fd), "w");
  constBuf.dump(file);
  ZC2GraphicBuffer secure(driver.getFd(),
                          PictureBlock(16, 16, 0x301, C2MemoryUsage(C2MemoryUsage::READ_PROTECTED)),
                          {16, 16, 0x301, C2MemoryUsage(C2MemoryUsage::READ_PROTECTED)});
  secure.dumpMd5(file, 1);
  fclose(file);
  ASSERT_TRUE(android::base::ReadFileToString(empty.path, &bytes));
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
