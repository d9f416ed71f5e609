/*
 * Pins the binary layout of the codec's request codes, then drives one device through map, unmap
 * and frame-rate requests. The second test makes the temporary root before the device, because the
 * device puts its node under the root current at that time. Requests go through ondrila::Ioctl()
 * on an opened descriptor, and outcomes are read from return values, errno and the device's own
 * records.
 */
#include <errno.h>
#include <fcntl.h>

#include <android-base/unique_fd.h>
#include <gtest/gtest.h>

#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/codec/sim_ondrila_device.h"

namespace platform::sim {
namespace {

// Each code packs direction, payload size, type and number. 0xC0144202 splits into direction bits
// 3 (read and write), size 0x14 or 20 bytes, type 0x42 which is 'B', and number 2, so a struct
// that changes size changes its code too.
TEST(OndrilaUapiTest, RequestCodesAndPayloadSizes) {
  struct Case {
    const char* name;
    unsigned long code;
    unsigned long expected;
    size_t size;
  } cases[] = {
      {"PROCESS", OLRA_IOCX_PROCESS, 0xC0104200, sizeof(olra_process_req)},
      {"MAP", OLRA_IOCX_MAP, 0xC0144202, sizeof(olra_map_req)},
      {"UNMAP", OLRA_IOCX_UNMAP, 0x40144203, sizeof(olra_map_req)},
      {"CONFIG_FRMRATE", OLRA_IOCX_CONFIG_FRMRATE, 0x40044204, sizeof(uint32_t)},
      {"CONFIG_FRMSIZE", OLRA_IOCX_CONFIG_FRMSIZE, 0x40084205, sizeof(olra_frmsize_req)},
      {"GET_CACHE_INFO", OLRA_IOCX_GET_CACHE_INFO, 0x80084206, sizeof(olra_cache_info_req)},
      {"CONFIG_SECURE", OLRA_IOCX_CONFIG_SECURE, 0x40044207, sizeof(uint32_t)},
      {"DMA_SYNC", OLRA_IOCX_DMA_SYNC, 0x40184209, sizeof(olra_dma_sync_req)},
      {"MISC", OLRA_IOCX_MISC, 0x4018420A, sizeof(olra_misc_req)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.code, c.expected);
    EXPECT_EQ(_IOC_SIZE(c.code), c.size);
    EXPECT_EQ(_IOC_TYPE(c.code), 'B');
  }
}

TEST(SimOndrilaDeviceTest, MapsAndUnmapsDmaBufsOfTheDeviceNode) {
  platform::testing::TempRoot root;
  SimOndrilaDevice device;
  android::base::unique_fd node(platform::OpenPath("/dev/ondrila", O_RDWR));
  ASSERT_GE(node.get(), 0);
  android::base::unique_fd buf = MakeDmaBuf(8192);
  ASSERT_GE(buf.get(), 0);

  olra_map_req map{static_cast<uint32_t>(buf.get()), 0, 4096, 4096, 1};
  ASSERT_EQ(ondrila::Ioctl(node.get(), OLRA_IOCX_MAP, reinterpret_cast<unsigned long>(&map)), 0);
  EXPECT_NE(map.iova, 0u);
  ASSERT_EQ(device.Mappings().size(), 1u);
  EXPECT_EQ(device.Mappings()[0].dmabuf, DmaBufId(buf.get()));

  // Offset 4096 plus size 8192 ends at 12288, past the 8192-byte buffer. The first request ended
  // exactly at 8192 and was accepted.
  olra_map_req tooBig{static_cast<uint32_t>(buf.get()), 0, 4096, 8192, 0};
  EXPECT_EQ(ondrila::Ioctl(node.get(), OLRA_IOCX_MAP, reinterpret_cast<unsigned long>(&tooBig)),
            -1);
  EXPECT_EQ(errno, EINVAL);

  // The unmap succeeds with the address cleared, so the device has to find the mapping from the
  // other fields. The address is saved first for the reuse check below.
  uint32_t first = map.iova;
  map.iova = 0;
  ASSERT_EQ(ondrila::Ioctl(node.get(), OLRA_IOCX_UNMAP, reinterpret_cast<unsigned long>(&map)), 0);
  EXPECT_TRUE(device.Mappings().empty());
  EXPECT_EQ(device.UnmapCount(), 1);

  // Freed device addresses are handed out again.
  olra_map_req again{static_cast<uint32_t>(buf.get()), 0, 0, 4096, 0};
  ASSERT_EQ(ondrila::Ioctl(node.get(), OLRA_IOCX_MAP, reinterpret_cast<unsigned long>(&again)), 0);
  EXPECT_EQ(again.iova, first);

  // A descriptor that is not the device node is refused.
  EXPECT_EQ(ondrila::Ioctl(buf.get(), OLRA_IOCX_MAP, reinterpret_cast<unsigned long>(&map)), -1);
  EXPECT_EQ(errno, ENOTTY);

  // The default count of 1 makes just the first of two equal requests fail. The rate 30 travels as
  // the argument itself, not behind a pointer.
  device.FailRequest(OLRA_IOCX_CONFIG_FRMRATE, EIO);
  EXPECT_EQ(ondrila::Ioctl(node.get(), OLRA_IOCX_CONFIG_FRMRATE, 30), -1);
  EXPECT_EQ(ondrila::Ioctl(node.get(), OLRA_IOCX_CONFIG_FRMRATE, 30), 0);
  EXPECT_EQ(device.FrameRate(), 30u);
}

}  // namespace
}  // namespace platform::sim
