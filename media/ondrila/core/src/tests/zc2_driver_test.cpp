/*
 * Checks the driver wrapper against a simulated device: which requests reach it, what is logged
 * and traced, and what callers get back when a request fails. Apart from the missing-device case
 * and the pure colour table, the tests build a Zc2TestEnv first and the ZC2Driver after it, so
 * that the driver finds a device to open. They then either read back what the device recorded or
 * tell it beforehand to fail or answer in a given way.
 */
#include "media/ondrila/core/src/zc2_driver.h"

#include <cutils/trace.h>
#include <gtest/gtest.h>

#include "media/ondrila/core/src/testing/zc2_test_env.h"
#include "media/ondrila/core/src/zc2_buffer.h"
#include "platform/trace/testing/trace_capture.h"

namespace {

using platform::sim::SimOndrilaDevice;

// No device environment is built here, just a temporary root, so the open in the constructor has
// nothing to find.
TEST(ZC2DriverTest, MissingDeviceIsLoggedAndLeavesNoDescriptor) {
  platform::testing::TempRoot root;
  platform::testing::LogCapture logs;
  ZC2Driver driver;
  EXPECT_EQ(driver.getFd(), -1);
  EXPECT_TRUE(logs.Contains("Error opening /dev/ondrila: No such file", android::base::ERROR,
                            "ZC2_MemAsic"));
}

TEST(ZC2DriverTest, RequestsReachTheDevice) {
  zc2::testing::Zc2TestEnv env;
  ZC2Driver driver;
  ASSERT_GE(driver.getFd(), 0);

  // The text has 10 characters, so the array ends in two zero bytes. Comparing all 12 bytes shows
  // that the length passed to run() is respected and that the payload is not cut at the first
  // zero.
  char job[12] = "descriptor";
  EXPECT_EQ(driver.run(job, sizeof(job)), 0);
  ASSERT_EQ(env.device.Jobs().size(), 1u);
  EXPECT_EQ(env.device.Jobs()[0], std::string(job, sizeof(job)));

  driver.configureFrameRate(60);
  EXPECT_EQ(env.device.FrameRate(), 60u);
  EXPECT_TRUE(env.logs.Contains("Set framerate to: 60"));

  // Width comes first in the call and in the recorded pair, but the log line prints height first.
  driver.configureFrameSize(1920, 1080);
  ASSERT_TRUE(env.device.FrameSize());
  EXPECT_EQ(env.device.FrameSize()->first, 1920u);
  EXPECT_EQ(env.device.FrameSize()->second, 1080u);
  EXPECT_TRUE(env.logs.Contains("Set frame size to: 1080 x 1920"));

  env.device.SetCacheInfo(7, 9);
  // Both outputs start at 1, a value the device was not told to report, so an output left
  // untouched would be noticed.
  uint32_t a = 1, b = 1;
  driver.getCacheInfo(&a, &b);
  EXPECT_EQ(a, 7u);
  EXPECT_EQ(b, 9u);

  EXPECT_EQ(driver.configureSecure(), 0);
  EXPECT_TRUE(env.device.Secure());

  android::base::unique_fd buf = platform::sim::MakeDmaBuf(4096);
  // The arguments are descriptor, offset, size and flags. The device records an identity for the
  // buffer rather than the descriptor number, hence the comparison through DmaBufId.
  driver.doCpuSync(buf.get(), 16, 100, 6);
  ASSERT_EQ(env.device.Syncs().size(), 1u);
  EXPECT_EQ(env.device.Syncs()[0].dmabuf, platform::sim::DmaBufId(buf.get()));
  EXPECT_EQ(env.device.Syncs()[0].offset, 16u);
  EXPECT_EQ(env.device.Syncs()[0].size, 100u);
  EXPECT_EQ(env.device.Syncs()[0].flags, 6u);

  EXPECT_EQ(driver.configureAFBC(), 0);
  EXPECT_TRUE(env.device.Afbc());
}

TEST(ZC2DriverTest, RequestsMapsAndUnmapsAreTracedUnderTheVideoCategory) {
  zc2::testing::Zc2TestEnv env;
  ZC2Driver driver;
  auto block = zc2::testing::LinearBlock(4096);
  android::base::unique_fd dmabuf = platform::sim::MakeDmaBuf(4096);
  char job[4] = "job";
  // Capture starts after the driver and the buffers exist, so their setup adds no sections to the
  // expected list.
  platform::testing::TraceCapture trace(ATRACE_TAG_VIDEO);
  driver.run(job, sizeof(job));
  driver.configureFrameRate(30);
  driver.configureFrameSize(64, 48);
  driver.doCpuSync(dmabuf.get(), 0, 16, 0);
  driver.getPaddingSize(1, 2, 3);
  {
    ZC2LinearBuffer buffer(driver.getFd(), block, {4096, zc2::testing::kCpuUsage, 0});
    // Mapping is lazy: asking for the address sends the map request. Without this call the
    // destructor would have nothing to unmap, and both sections would be missing.
    ASSERT_NE(buffer.iova(), 0u);
  }
  // run() opens a section of its own around the request's section, which is why it accounts for
  // two entries.
  EXPECT_EQ(trace.Sections(),
            (std::vector<std::string>{"run", "OLRA_IOCX_PROCESS", "OLRA_IOCX_CONFIG_FRMRATE",
                                      "OLRA_IOCX_CONFIG_FRMSIZE", "OLRA_IOCX_DMA_SYNC",
                                      "getPaddingSize", "OLRA_IOCX_MAP", "OLRA_IOCX_UNMAP"}));
}

TEST(ZC2DriverTest, FailuresAreLoggedAndReported) {
  zc2::testing::Zc2TestEnv env;
  ZC2Driver driver;
  env.device.FailRequest(OLRA_IOCX_PROCESS, EIO);
  char job[4] = {};
  EXPECT_NE(driver.run(job, sizeof(job)), 0);
  EXPECT_TRUE(env.logs.Contains("Error in OLRA_IOCX_PROCESS: -1", android::base::ERROR));

  env.device.FailRequest(OLRA_IOCX_CONFIG_FRMRATE, EIO);
  driver.configureFrameRate(30);
  EXPECT_TRUE(env.logs.Contains(
      "Error in OLRA_IOCX_CONFIG_FRMRATE: -1.             Performance might be impacted",
      android::base::WARNING));

  // The device has real values to offer, so the zeros below show that a failed request clears the
  // outputs instead of leaving 1 or passing on 7 and 9.
  env.device.SetCacheInfo(7, 9);
  env.device.FailRequest(OLRA_IOCX_GET_CACHE_INFO, EIO);
  uint32_t a = 1, b = 1;
  driver.getCacheInfo(&a, &b);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 0u);

  env.device.FailRequest(OLRA_IOCX_CONFIG_SECURE, EPERM);
  EXPECT_NE(driver.configureSecure(), 0);
  EXPECT_TRUE(env.logs.Contains("Error in OLRA_IOCX_CONFIG_SECURE: Operation not permitted"));

  env.device.FailRequest(OLRA_IOCX_DMA_SYNC, EINVAL);
  driver.doCpuSync(3, 0, 1, 6);
  EXPECT_TRUE(env.logs.Contains("OLRA_IOCX_DMA_SYNC failed with code: Invalid argument"));

  // Here the request itself succeeds and the device reports 5 in its answer. That is logged, yet
  // the return value stays 0.
  env.device.SetAfbcResult(5);
  EXPECT_EQ(driver.configureAFBC(), 0);
  EXPECT_TRUE(env.logs.Contains("configureAFBC failed: rc: Success ret 5"));
}

TEST(ZC2DriverTest, PaddingSize) {
  zc2::testing::Zc2TestEnv env;
  ZC2Driver driver;
  env.device.SetPaddingAnswer(64);
  EXPECT_EQ(driver.getPaddingSize(1, 2, 3), 64u);

  size_t before = env.device.Requests().size();
  // 0x80000000 is refused before a request is sent, which the unchanged request count proves. The
  // caller gets all ones as the error value.
  EXPECT_EQ(driver.getPaddingSize(1, 2, 0x80000000u), 0xFFFFFFFFu);
  EXPECT_EQ(env.device.Requests().size(), before);  // no ioctl
  EXPECT_TRUE(env.logs.Contains("getPaddingSize: size is too big"));

  // The second argument makes the device report a result of its own. The log shows 0x22 as 22, so
  // it is printed in hex.
  env.device.SetPaddingAnswer(64, 0x22);
  EXPECT_EQ(driver.getPaddingSize(1, 2, 3), 0xFFFFFFFFu);
  EXPECT_TRUE(env.logs.Contains("getPaddingSize failed: rc: Success ret 22"));
  env.device.FailRequest(OLRA_IOCX_MISC, EIO);
  EXPECT_EQ(driver.getPaddingSize(1, 2, 3), 0xFFFFFFFFu);
}

TEST(ZC2DriverTest, ColorToDataspace) {
  // Each expected value joins a part chosen by primaries with one chosen by range: 1/1 gives
  // 0x10000 | 0x8000000 = 0x8010000. In these rows range 1 selects 0x8000000, while 0 and 2 select
  // 0x10000000. Primaries 0 and 7 give plain 0 whatever the range part would be.
  struct Case {
    uint32_t primaries, range;
    int32_t dataspace;
  } cases[] = {
      {1, 1, 0x10000 | 0x8000000},  {1, 2, 0x10000 | 0x10000000}, {2, 1, 0x80000 | 0x8000000},
      {3, 0, 0x20000 | 0x10000000}, {4, 1, 0x40000 | 0x8000000},  {5, 1, 0x90000 | 0x8000000},
      {6, 2, 0x60000 | 0x10000000}, {0, 1, 0},                    {7, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.primaries << "/" << c.range);
    EXPECT_EQ(c2colorToAndroidDataspace(c.primaries, c.range), c.dataspace);
  }
}

}  // namespace
