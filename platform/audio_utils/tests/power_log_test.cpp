#include <audio_utils/PowerLog.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace android {
namespace {

TEST(PowerLogTest, LevelsKeepTheirNewestEntries) {
  // 10 frames per entry on level 0 (3 kept), 20 on level 1 (2 kept).
  PowerLog log(1000, 2, AUDIO_FORMAT_PCM_16_BIT, {{3, 10}, {2, 20}});
  std::vector<int16_t> half(2 * 50, 16384);  // 0.5 full scale: -6.02 dB
  log.log(half.data(), 50, 1000000000);
  auto level0 = log.entries(0);
  ASSERT_EQ(level0.size(), 3u);
  EXPECT_NEAR(level0[0].power_db, -6.02, 0.01);
  // First frame of the third-newest entry: frame 20 of 50, 50 ms before now.
  EXPECT_EQ(level0[0].time_ns, 1000000000 - 50000000 + 20000000);
  EXPECT_EQ(log.entries(1).size(), 2u);
  std::vector<int16_t> silence(2 * 10, 0);
  log.log(silence.data(), 10, 2000000000);
  EXPECT_TRUE(std::isinf(log.entries(0).back().power_db));
  EXPECT_NE(log.dumpToString().find("3 entries"), std::string::npos);
}

TEST(PowerLogTest, FormatsAreScaledToFullScale) {
  struct Case {
    audio_format_t format;
    std::vector<uint8_t> frame;  // one mono sample at half scale
  };
  const Case cases[] = {
      {AUDIO_FORMAT_PCM_32_BIT, {0, 0, 0, 0x40}},
      {AUDIO_FORMAT_PCM_8_24_BIT, {0, 0, 0x40, 0}},
      {AUDIO_FORMAT_PCM_24_BIT_PACKED, {0, 0, 0x40}},
      {AUDIO_FORMAT_PCM_FLOAT, {0, 0, 0, 0x3f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    PowerLog log(48000, 1, c.format, 1, 1);
    log.log(c.frame.data(), 1, 0);
    ASSERT_EQ(log.entries(0).size(), 1u);
    EXPECT_NEAR(log.entries(0)[0].power_db, -6.02, 0.01);
  }
}

}  // namespace
}  // namespace android
