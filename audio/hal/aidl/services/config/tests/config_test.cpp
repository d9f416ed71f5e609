/*
 * Tests the answers Config gives through its IConfig interface: the surround sound families and
 * the engine configuration. The fixture creates a Config, hands it fixed volume groups and makes
 * its calls through the interface obtained from the binder. Whether a test writes an engine file
 * at kEnginePath under the temporary root decides the answer: a usable file is converted, while an
 * absent or unusable one leads back to the volume groups set earlier. Log messages tell these
 * paths apart, since two of them return the same groups.
 */
#include "audio/hal/aidl/services/config/config.h"

#include <gtest/gtest.h>

#include <set>
#include <media/stagefright/foundation/MediaDefs.h>

#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::services::config {
namespace {

using ::aidl::android::hardware::audio::core::IConfig;
using ::aidl::android::hardware::audio::core::SurroundSoundConfig;
using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::AudioHalEngineConfig;
using ::aidl::android::media::audio::common::AudioHalVolumeCurve;
using ::aidl::android::media::audio::common::AudioHalVolumeGroup;

constexpr char kTag[] = "ASvc::Config";
constexpr char kEnginePath[] = "/vendor/etc/audio_policy_engine_configuration.xml";

// Serves both as the input to SetVolumeGroups and as the expected fallback answer, so a comparison
// fails if Config changes any field on the way. The second group has -1 for both indexes and no
// curves, which checks that such a group is passed on as it is.
Config::VolumeGroups PlatformVolumeGroups() {
  AudioHalVolumeGroup music{.name = "AUDIO_STREAM_MUSIC", .minIndex = 0, .maxIndex = 100,
                            .volumeCurves = {}};
  music.volumeCurves.push_back({.deviceCategory = AudioHalVolumeCurve::DeviceCategory::SPEAKER,
                                .curvePoints = {{1, -5800}, {100, 0}}});
  return {music,
          {.name = "AUDIO_STREAM_PATCH", .minIndex = -1, .maxIndex = -1, .volumeCurves = {}}};
}

class ConfigTest : public ::testing::Test {
 protected:
  // The volume groups are set before any test calls getEngineConfig, because the fallback tests
  // expect exactly these groups back.
  void SetUp() override {
    config_ = ::ndk::SharedRefBase::make<Config>();
    config_->SetVolumeGroups(PlatformVolumeGroups());
    // Calls go through the served interface, as the framework makes them.
    service_ = IConfig::fromBinder(config_->asBinder());
    // A fatal check, as the tests dereference service_ without looking at it again.
    ASSERT_NE(service_, nullptr);
  }

  AudioHalEngineConfig EngineConfig() {
    AudioHalEngineConfig config;
    // The tests expect -1 or 5 here, so a leftover 77 would show that the call never wrote the
    // field.
    config.defaultProductStrategyId = 77;  // must be overwritten
    EXPECT_TRUE(service_->getEngineConfig(&config).isOk());
    return config;
  }

  // Declared first and therefore destroyed last, after the Config that was used with it. gtest
  // builds a new fixture for each test, so an engine file is written by the test that needs it.
  platform::testing::TempRoot root_;
  std::shared_ptr<Config> config_;
  std::shared_ptr<IConfig> service_;
};

TEST_F(ConfigTest, SurroundFamiliesInOrderWithAacSubFormats) {
  SurroundSoundConfig surround;
  ASSERT_TRUE(service_->getSurroundSoundConfig(&surround).isOk());
  const std::vector<std::string> kPrimary = {
      android::MEDIA_MIMETYPE_AUDIO_AC3,          android::MEDIA_MIMETYPE_AUDIO_EAC3,
      android::MEDIA_MIMETYPE_AUDIO_DTS,          android::MEDIA_MIMETYPE_AUDIO_DTS_HD,
      android::MEDIA_MIMETYPE_AUDIO_DTS_HD_MA,    android::MEDIA_MIMETYPE_AUDIO_DTS_UHD_P1,
      android::MEDIA_MIMETYPE_AUDIO_DTS_UHD_P2,   android::MEDIA_MIMETYPE_AUDIO_DOLBY_TRUEHD,
      android::MEDIA_MIMETYPE_AUDIO_EAC3_JOC,     android::MEDIA_MIMETYPE_AUDIO_AAC_LC,
      android::MEDIA_MIMETYPE_AUDIO_AC4};
  // The sizes must match before the loop, which uses one index for both vectors; a shorter answer
  // would otherwise be read past its end.
  ASSERT_EQ(surround.formatFamilies.size(), kPrimary.size());
  for (size_t i = 0; i < kPrimary.size(); ++i) {
    SCOPED_TRACE(kPrimary[i]);
    const auto& family = surround.formatFamilies[i];
    EXPECT_EQ(family.primaryFormat.encoding, kPrimary[i]);
    EXPECT_EQ(family.primaryFormat.type, AudioFormatType::DEFAULT);
    // Only the AAC-LC family carries sub-formats; the comparison is by string content because
    // kPrimary holds std::string.
    if (kPrimary[i] != android::MEDIA_MIMETYPE_AUDIO_AAC_LC) {
      EXPECT_TRUE(family.subFormats.empty());
      continue;
    }
    std::vector<std::string> subs;
    for (const auto& sub : family.subFormats) subs.push_back(sub.encoding);
    EXPECT_EQ(subs, (std::vector<std::string>{
                        android::MEDIA_MIMETYPE_AUDIO_AAC_HE_V1, android::MEDIA_MIMETYPE_AUDIO_AAC_HE_V2,
                        android::MEDIA_MIMETYPE_AUDIO_AAC_ELD, android::MEDIA_MIMETYPE_AUDIO_AAC_XHE}));
  }
  // Every encoding is a distinct MIME type.
  std::set<std::string> encodings;
  for (const auto& family : surround.formatFamilies) {
    encodings.insert(family.primaryFormat.encoding);
    for (const auto& sub : family.subFormats) encodings.insert(sub.encoding);
  }
  // 11 primary encodings plus 4 AAC sub-formats make 15; a repeated encoding would collapse in the
  // set and give a smaller count.
  EXPECT_EQ(encodings.size(), 15u);
}

TEST_F(ConfigTest, WithoutEngineFileAnswersThePlatformVolumeGroups) {
  platform::testing::LogCapture log;
  const AudioHalEngineConfig config = EngineConfig();
  EXPECT_EQ(config.volumeGroups, PlatformVolumeGroups());
  EXPECT_TRUE(config.productStrategies.empty());
  // -1 stands for no default strategy, matching the empty strategy list.
  EXPECT_EQ(config.defaultProductStrategyId, -1);
  EXPECT_FALSE(config.capSpecificConfig.has_value());
  EXPECT_TRUE(log.Contains("getEngineConfig: no engine config, report the volume groups only",
                           android::base::INFO, kTag));
}

TEST_F(ConfigTest, EngineFileIsAnsweredAsConverted) {
  root_.WriteFile(kEnginePath, R"(<configuration>
      <ProductStrategies><ProductStrategy name="STRATEGY_MEDIA" id="5"/></ProductStrategies>
      <volumeGroups><volumeGroup><name>music</name><indexMin>0</indexMin><indexMax>25</indexMax>
      </volumeGroup></volumeGroups></configuration>)");
  platform::testing::LogCapture log;
  const AudioHalEngineConfig config = EngineConfig();
  ASSERT_EQ(config.productStrategies.size(), 1u);
  // The default is the id of the file's single strategy, not its position, which would be 0.
  EXPECT_EQ(config.defaultProductStrategyId, 5);
  ASSERT_EQ(config.volumeGroups.size(), 1u);
  EXPECT_EQ(config.volumeGroups[0].name, "music");
  EXPECT_TRUE(log.Contains(std::string("getEngineConfig: get engine config from ") + kEnginePath,
                           android::base::INFO, kTag));
}

TEST_F(ConfigTest, UnusableEngineFileFallsBackToVolumeGroups) {
  const struct {
    const char* name;
    const char* content;
  } kCases[] = {
      {"malformed", "<configuration><volumeGroups>"},
      {"empty", ""},
      {"invalid content", "<configuration><volumeGroups><volumeGroup/></volumeGroups></configuration>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    root_.WriteFile(kEnginePath, c.content);
    // A new capture for each case, so the error expected below must come from this case's call and
    // not from an earlier one. The same service answers all three cases, which means the file has
    // to be read again on each call.
    platform::testing::LogCapture log;
    const AudioHalEngineConfig config = EngineConfig();
    EXPECT_EQ(config.volumeGroups, PlatformVolumeGroups());
    EXPECT_TRUE(config.productStrategies.empty());
    EXPECT_TRUE(log.Contains(std::string("getEngineConfig: failed to read ") + kEnginePath,
                             android::base::ERROR, kTag));
    // The success message must be absent, or the log would claim that the unusable file was the
    // source of the answer.
    EXPECT_FALSE(log.Contains("get engine config from"));
  }
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::config
