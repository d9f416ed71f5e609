/*
 * Tests the effects configuration from single UUID texts up to a whole sample file. Small
 * documents are written below a temporary root and read by device path, while the sample is read
 * directly and passed in as text. Captured logs are checked along with the result, because skipped
 * elements show up only there and in the skip count.
 */
#include "media/EffectConfig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace android::effect {
namespace {

using ::aidl::android::media::audio::common::AudioSource;

TEST(EffectConfigTest, UuidTexts) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Both letter cases are accepted. The bad texts are one digit short, one digit too long, wrong
  // in a separator, wrong in a digit ('g') and empty.
  for (const auto& c : std::vector<Case>{
           {"ce772f20-847d-11df-bb17-0002a5d5c51b", true},
           {"CE772F20-847D-11DF-BB17-0002A5D5C51B", true},
           {"ce772f20-847d-11df-bb17-0002a5d5c51", false},
           {"ce772f20-847d-11df-bb17-0002a5d5c51bb", false},
           {"ce772f20x847d-11df-bb17-0002a5d5c51b", false},
           {"ce772f2g-847d-11df-bb17-0002a5d5c51b", false},
           {"", false},
       }) {
    EXPECT_EQ(ParseEffectUuid(c.text).has_value(), c.valid) << c.text;
  }
  auto uuid = ParseEffectUuid("ffffffff-847d-11df-bb17-0002a5d5c51b");
  ASSERT_TRUE(uuid);
  // All 32 bits set read as -1 in the signed field, while the 16-bit groups keep their positive
  // value.
  EXPECT_EQ(uuid->timeLow, -1);
  EXPECT_EQ(uuid->timeMid, 0x847d);
  EXPECT_EQ(uuid->clockSeq, 0xbb17);
  EXPECT_EQ(uuid->node, (std::vector<uint8_t>{0x00, 0x02, 0xa5, 0xd5, 0xc5, 0x1b}));
}

TEST(EffectConfigTest, ReadsLibrariesEffectsAndProcessing) {
  platform::testing::TempRoot root;
  root.WriteFile("/vendor/etc/fx.xml", R"(<audio_effects_conf>
  <libraries><library name="bundle" path="/x/libbundle.so"/></libraries>
  <effects>
    <effect name="bb" library="bundle" uuid="8631f300-72e2-11df-b57e-0002a5d5c51b"/>
    <effectProxy name="eq" library="proxy" uuid="c8e70ecd-48ca-456e-8a4f-0002a5d5c51b">
      <libsw library="bundle" uuid="ce772f20-847d-11df-bb17-0002a5d5c51b"/>
      <libhw library="bundle" uuid="ce772f20-847d-11df-bb17-0002a5d5c51c"/>
    </effectProxy>
  </effects>
  <preprocess><stream type="mic"><apply effect="bb"/><apply effect="none"/></stream></preprocess>
</audio_effects_conf>)");
  platform::testing::LogCapture log;
  auto config = EffectConfig::Parse("/vendor/etc/fx.xml");
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->libraryMap.at("bundle"), "/x/libbundle.so");
  ASSERT_EQ(config->effectsMap.size(), 2u);
  const auto& eq = config->effectsMap.at("eq");
  ASSERT_TRUE(eq.proxyLibrary);
  // No <library> declares "proxy", and the effect is kept all the same.
  EXPECT_EQ(eq.proxyLibrary->name, "proxy");
  ASSERT_EQ(eq.libraries.size(), 2u);
  // The <libhw> entry comes second; its uuid differs from the <libsw> one only in the last digit.
  EXPECT_EQ(eq.libraries[1].uuid, ParseEffectUuid("ce772f20-847d-11df-bb17-0002a5d5c51c"));
  const auto mic = EffectConfig::ProcessingType::make<EffectConfig::ProcessingType::source>(
      AudioSource::MIC);
  ASSERT_EQ(config->processingMap.size(), 1u);
  // Only "bb" remains for the microphone. The unknown "none" is dropped without losing the stream
  // and accounts for the single skip.
  EXPECT_EQ(config->processingMap.at(mic), (std::vector{config->effectsMap.at("bb")}));
  EXPECT_EQ(config->skippedElements, 1u);
  EXPECT_TRUE(log.Contains("/vendor/etc/fx.xml:10: <apply> names an unknown effect \"none\"",
                           android::base::ERROR))
      << log.Dump();
}

TEST(EffectConfigTest, AMissingFileIsRefusedWithItsName) {
  platform::testing::TempRoot root;
  platform::testing::LogCapture log;
  EXPECT_EQ(EffectConfig::Parse("/vendor/etc/none.xml"), nullptr);
  // The log has to name the path, as the null result doesn't tell which file failed.
  EXPECT_TRUE(log.Contains("/vendor/etc/none.xml", android::base::ERROR));
}

TEST(EffectConfigTest, TheHostSampleIsReadWithoutSkips) {
  std::ifstream file(std::string(HOST_ROOT) + "/vendor/etc/audio_effects_config.xml");
  ASSERT_TRUE(file.good());
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  platform::testing::LogCapture log;
  auto config = EffectConfig::ParseText(text, "sample");
  ASSERT_NE(config, nullptr);
  // On failure the captured log is printed, which shows the elements that were skipped and why.
  EXPECT_EQ(config->skippedElements, 0u) << log.Dump();
  EXPECT_EQ(config->libraryMap.size(), 4u);
  EXPECT_EQ(config->effectsMap.size(), 4u);
  EXPECT_EQ(config->processingMap.size(), 2u);
}

}  // namespace
}  // namespace android::effect
