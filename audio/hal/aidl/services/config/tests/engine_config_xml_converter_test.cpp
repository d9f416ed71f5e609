/*
 * Tests the conversion of an audio policy engine XML file into an AudioHalEngineConfig.
 * Constructing the converter reads the file, init() converts the document, and status() reports 0
 * or a negative errno for whichever step failed. The Convert helper runs these steps in that order
 * on text written to kPath under a temporary root. The tests cover a complete sample file, each
 * element with its defaults, a table of rejected documents, a missing file and an external entity.
 * A rejected document must also leave the resulting config equal to a default-constructed one.
 */
#include "audio/hal/aidl/services/config/engine_config_xml_converter.h"

#include <android-base/file.h>
#include <errno.h>
#include <gtest/gtest.h>

#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::services::config {
namespace {

using ::aidl::android::media::audio::common::AudioContentType;
using ::aidl::android::media::audio::common::AudioHalEngineConfig;
using ::aidl::android::media::audio::common::AudioHalVolumeCurve;
using ::aidl::android::media::audio::common::AudioSource;
using ::aidl::android::media::audio::common::AudioStreamType;
using ::aidl::android::media::audio::common::AudioUsage;

constexpr char kPath[] = "/vendor/etc/audio_policy_engine_configuration.xml";
constexpr char kTag[] = "ASvc::EngineConfigXmlConverter";

// Wraps a fragment in the XML declaration and the <configuration> root, so that a test fails or
// passes on its body alone. Cases about the root or about broken XML pass their text to Convert
// without it.
std::string Document(const std::string& body) {
  return "<?xml version=\"1.0\"?><configuration version=\"1.0\">" + body + "</configuration>";
}

class EngineConfigXmlConverterTest : public ::testing::Test {
 protected:
  // Writes `content`, converts it, and answers the converter's status.
  int Convert(const std::string& content, AudioHalEngineConfig* config = nullptr) {
    // The file has to exist before the converter is constructed, because the constructor already
    // tries to read it.
    root_.WriteFile(kPath, content);
    EngineConfigXmlConverter converter(kPath);
    // init() needs a parsed document. Without one it is skipped, and status() still holds the
    // error set during construction.
    if (converter.has_document()) converter.init();
    // Copied on failure as well, which lets the rejection test check that nothing half-converted
    // comes out.
    if (config != nullptr) *config = converter.getAidlEngineConfig();
    return converter.status();
  }

  platform::testing::TempRoot root_;
};

TEST_F(EngineConfigXmlConverterTest, HostSampleConverts) {
  std::string sample;
  // Reads the sample from the host tree named by HOST_ROOT. Convert then writes a copy under the
  // temporary root, so the converter still opens kPath.
  ASSERT_TRUE(android::base::ReadFileToString(
      std::string(HOST_ROOT) + "/vendor/etc/audio_policy_engine_configuration.xml", &sample));
  AudioHalEngineConfig config;
  ASSERT_EQ(Convert(sample, &config), 0);
  ASSERT_EQ(config.productStrategies.size(), 3u);
  EXPECT_EQ(config.productStrategies[0].name, "STRATEGY_PHONE");
  // The default is not simply the first strategy, as ConvertsEveryElement shows with a first
  // strategy whose id is 1000 and a default of 5.
  EXPECT_EQ(config.defaultProductStrategyId, 5);
  ASSERT_EQ(config.volumeGroups.size(), 6u);
  // Every attributes group names a volume group the file defines.
  for (const auto& strategy : config.productStrategies) {
    for (const auto& group : strategy.attributesGroups) {
      SCOPED_TRACE(group.volumeGroupName);
      // Finds the volume group by exact name. A misspelled reference in the sample fails here even
      // though the conversion itself returned 0.
      EXPECT_TRUE(std::any_of(config.volumeGroups.begin(), config.volumeGroups.end(),
                              [&](const auto& v) { return v.name == group.volumeGroupName; }));
    }
  }
  // The sample is expected to yield no criteria section, so the optional must stay unset rather
  // than hold an empty value.
  EXPECT_FALSE(config.capSpecificConfig.has_value());
}

// One document exercises each element twice where it matters, once filled in and once with its
// optional parts left out, to pin down both the conversion and the defaults.
TEST_F(EngineConfigXmlConverterTest, ConvertsEveryElement) {
  AudioHalEngineConfig config;
  ASSERT_EQ(Convert(Document(R"(
      <ProductStrategies>
        <ProductStrategy name="STRATEGY_VENDOR">
          <AttributesGroup streamType="AUDIO_STREAM_MUSIC" volumeGroup="music">
            <Attributes>
              <Usage value="AUDIO_USAGE_GAME"/><ContentType value="AUDIO_CONTENT_TYPE_MOVIE"/>
              <Source value="AUDIO_SOURCE_CAMCORDER"/><Flags value="0x14"/>
              <Bundle key="oem" value="loud"/>
            </Attributes>
            <Attributes/>
          </AttributesGroup>
          <AttributesGroup/>
        </ProductStrategy>
        <ProductStrategy name="STRATEGY_MEDIA" id="5"/>
      </ProductStrategies>
      <criterion_types>
        <criterion_type name="OutputDevicesMaskType" type="inclusive">
          <values><value literal="speaker"/><value literal="earpiece"/></values>
        </criterion_type>
        <criterion_type name="ModeType"/>
      </criterion_types>
      <criteria><criterion name="AvailableOutputDevices" type="OutputDevicesMaskType" default="speaker"/></criteria>
      <volumes><reference name="CURVE"><point>0,-100</point><point> 100 , 0 </point></reference></volumes>
      <volumeGroups>
        <volumeGroup><name>music</name><indexMin>0</indexMin><indexMax>25</indexMax>
          <volume deviceCategory="DEVICE_CATEGORY_HEADSET" ref="CURVE"/>
          <volume deviceCategory="DEVICE_CATEGORY_HEARING_AID"><point>50,-2000</point></volume>
        </volumeGroup>
        <volumeGroup><name>bare</name></volumeGroup>
      </volumeGroups>)"),
                    &config),
            0);

  ASSERT_EQ(config.productStrategies.size(), 2u);
  const auto& vendor = config.productStrategies[0];
  EXPECT_EQ(vendor.id, 1000);  // no id: 1000 plus its position
  // An explicit id is kept as written; only a strategy without one gets a computed id.
  EXPECT_EQ(config.productStrategies[1].id, 5);
  // The default is 5, the id of STRATEGY_MEDIA in second place, and not the 1000 given to the
  // strategy listed first.
  EXPECT_EQ(config.defaultProductStrategyId, 5);
  ASSERT_EQ(vendor.attributesGroups.size(), 2u);
  const auto& group = vendor.attributesGroups[0];
  EXPECT_EQ(group.streamType, AudioStreamType::MUSIC);
  EXPECT_EQ(group.volumeGroupName, "music");
  ASSERT_EQ(group.attributes.size(), 2u);
  EXPECT_EQ(group.attributes[0].usage, AudioUsage::GAME);
  EXPECT_EQ(group.attributes[0].contentType, AudioContentType::MOVIE);
  EXPECT_EQ(group.attributes[0].source, AudioSource::CAMCORDER);
  // The flags text is hexadecimal: "0x14" becomes 20.
  EXPECT_EQ(group.attributes[0].flags, 0x14);
  // A Bundle turns into one tag made of key, equals sign and value, so key "oem" with value "loud"
  // gives "oem=loud".
  EXPECT_EQ(group.attributes[0].tags, std::vector<std::string>{"oem=loud"});
  // An empty <Attributes/> is kept as a default-constructed entry and not dropped, which is why
  // the group has two entries.
  EXPECT_EQ(group.attributes[1], decltype(group.attributes[1]){});
  // A group without a streamType attribute gets INVALID, whereas an unknown stream name is an
  // error in RejectsMalformedDocuments.
  EXPECT_EQ(vendor.attributesGroups[1].streamType, AudioStreamType::INVALID);

  ASSERT_EQ(config.volumeGroups.size(), 2u);
  const auto& music = config.volumeGroups[0];
  EXPECT_EQ(music.minIndex, 0);
  EXPECT_EQ(music.maxIndex, 25);
  ASSERT_EQ(music.volumeCurves.size(), 2u);
  EXPECT_EQ(music.volumeCurves[0].deviceCategory, AudioHalVolumeCurve::DeviceCategory::HEADSET);
  // The points come from the <reference> named CURVE. Blanks around the numbers are ignored, so "
  // 100 , 0 " is read as index 100 and value 0.
  EXPECT_EQ(music.volumeCurves[0].curvePoints,
            (std::vector<AudioHalVolumeCurve::CurvePoint>{{0, -100}, {100, 0}}));
  EXPECT_EQ(music.volumeCurves[1].deviceCategory,
            AudioHalVolumeCurve::DeviceCategory::HEARING_AID);
  // Without a ref attribute the volume takes the points written inside it.
  EXPECT_EQ(music.volumeCurves[1].curvePoints,
            (std::vector<AudioHalVolumeCurve::CurvePoint>{{50, -2000}}));
  // Left-out indexMin and indexMax both become -1, so a group that has only a name is still valid.
  EXPECT_EQ(config.volumeGroups[1].minIndex, -1);
  EXPECT_EQ(config.volumeGroups[1].maxIndex, -1);

  // The criteria section is set here because the document defines criterion types and a criterion.
  ASSERT_TRUE(config.capSpecificConfig.has_value());
  ASSERT_EQ(config.capSpecificConfig->criterionTypes.size(), 2u);
  EXPECT_TRUE(config.capSpecificConfig->criterionTypes[0].isInclusive);
  EXPECT_EQ(config.capSpecificConfig->criterionTypes[0].values,
            (std::vector<std::string>{"speaker", "earpiece"}));
  // A criterion type without a type attribute counts as not inclusive and is accepted, while a
  // criterion without one is rejected.
  EXPECT_FALSE(config.capSpecificConfig->criterionTypes[1].isInclusive);
  ASSERT_EQ(config.capSpecificConfig->criteria.size(), 1u);
  EXPECT_EQ(config.capSpecificConfig->criteria[0].criterionTypeName, "OutputDevicesMaskType");
  EXPECT_EQ(config.capSpecificConfig->criteria[0].defaultLiteralValue, "speaker");
}

TEST_F(EngineConfigXmlConverterTest, RejectsMalformedDocuments) {
  // Each entry breaks one rule. Some sit just past a limit: a curve index of 101 is refused where
  // ConvertsEveryElement accepts 100. With duplicates the second element is the one reported, so
  // strategies A and B sharing id 3 log "duplicate strategy B".
  const struct {
    const char* name;
    // A std::string and not a pointer, because Document returns a temporary whose characters would
    // be gone by the time the loop runs.
    std::string content;
    // Matched as a part of the logged message; it ties the failure to the intended rule, since the
    // cases all return the same status.
    const char* logged;
  } kCases[] = {
      {"not xml", "<configuration><ProductStrategies>", "is not well-formed XML"},
      {"empty file", "", "is not well-formed XML"},
      {"other root", "<audioPolicyConfiguration/>", "root element is not <configuration>"},
      {"unknown usage",
       Document(R"(<ProductStrategies><ProductStrategy name="S"><AttributesGroup><Attributes>
           <Usage value="AUDIO_USAGE_LOUD"/></Attributes></AttributesGroup></ProductStrategy>
           </ProductStrategies>)"),
       "unknown value \"AUDIO_USAGE_LOUD\""},
      {"usage without prefix",
       Document(R"(<ProductStrategies><ProductStrategy name="S"><AttributesGroup><Attributes>
           <Usage value="MEDIA"/></Attributes></AttributesGroup></ProductStrategy>
           </ProductStrategies>)"),
       "unknown value \"MEDIA\""},
      {"unknown stream",
       Document(R"(<ProductStrategies><ProductStrategy name="S">
           <AttributesGroup streamType="AUDIO_STREAM_LOUD"/></ProductStrategy></ProductStrategies>)"),
       "unknown value"},
      {"strategy without name",
       Document("<ProductStrategies><ProductStrategy/></ProductStrategies>"),
       "missing attribute \"name\""},
      {"duplicate strategy id",
       Document(R"(<ProductStrategies><ProductStrategy name="A" id="3"/>
           <ProductStrategy name="B" id="3"/></ProductStrategies>)"),
       "duplicate strategy B"},
      {"bad flags",
       Document(R"(<ProductStrategies><ProductStrategy name="S"><AttributesGroup><Attributes>
           <Flags value="-1"/></Attributes></AttributesGroup></ProductStrategy></ProductStrategies>)"),
       "bad flags"},
      {"point index above 100",
       Document(R"(<volumeGroups><volumeGroup><name>g</name>
           <volume deviceCategory="DEVICE_CATEGORY_SPEAKER"><point>101,0</point></volume>
           </volumeGroup></volumeGroups>)"),
       "bad point \"101,0\""},
      {"point without comma",
       Document(R"(<volumes><reference name="R"><point>10</point></reference></volumes>)"),
       "bad point \"10\""},
      {"unknown reference",
       Document(R"(<volumeGroups><volumeGroup><name>g</name>
           <volume deviceCategory="DEVICE_CATEGORY_SPEAKER" ref="NONE"/></volumeGroup></volumeGroups>)"),
       "unknown reference NONE"},
      {"unknown category",
       Document(R"(<volumeGroups><volumeGroup><name>g</name>
           <volume deviceCategory="DEVICE_CATEGORY_WATCH"/></volumeGroup></volumeGroups>)"),
       "unknown value \"DEVICE_CATEGORY_WATCH\""},
      {"duplicate volume group",
       Document(R"(<volumeGroups><volumeGroup><name>g</name></volumeGroup>
           <volumeGroup><name>g</name></volumeGroup></volumeGroups>)"),
       "duplicate volume group g"},
      {"volume group without name",
       Document("<volumeGroups><volumeGroup><indexMin>0</indexMin></volumeGroup></volumeGroups>"),
       "missing <name>"},
      {"bad index",
       Document("<volumeGroups><volumeGroup><name>g</name><indexMax>ten</indexMax></volumeGroup>"
                "</volumeGroups>"),
       "bad index \"ten\""},
      {"criterion without type",
       Document(R"(<criteria><criterion name="c"/></criteria>)"), "missing attribute \"type\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Created anew for each case, so a message logged by an earlier case cannot satisfy this one.
    platform::testing::LogCapture log;
    AudioHalEngineConfig config;
    EXPECT_EQ(Convert(c.content, &config), -EINVAL);
    EXPECT_TRUE(log.Contains(c.logged, android::base::ERROR, kTag));
    // A failed conversion leaves nothing half-filled.
    EXPECT_EQ(config, AudioHalEngineConfig{});
  }
}

TEST_F(EngineConfigXmlConverterTest, MissingFileIsNotRead) {
  // The capture has to start before the converter is constructed, because the constructor is what
  // logs the failed read.
  platform::testing::LogCapture log;
  EngineConfigXmlConverter converter(kPath);
  EXPECT_FALSE(converter.has_document());
  // The status is already -ENOENT without a call to init(), which sets a missing file apart from
  // the -EINVAL of a malformed one.
  EXPECT_EQ(converter.status(), -ENOENT);
  EXPECT_TRUE(log.Contains("cannot read", android::base::ERROR, kTag));
}

// The entity &x; names a real file, and its text would become the volume group's name if it were
// loaded. A group with only a name converts, as "bare" does above, so loading it would give status
// 0; -EINVAL shows that the entity supplied no usable name.
TEST_F(EngineConfigXmlConverterTest, ExternalEntitiesAreNotLoaded) {
  root_.WriteFile("/vendor/etc/secret", "hidden");
  AudioHalEngineConfig config;
  // The host path is needed so that the entity points at the file just written and a refusal
  // cannot be explained by a wrong path.
  const std::string path = root_.HostPath("/vendor/etc/secret");
  ASSERT_EQ(Convert("<?xml version=\"1.0\"?><!DOCTYPE configuration [<!ENTITY x SYSTEM \"" + path +
                        "\">]><configuration><volumeGroups><volumeGroup><name>&x;</name>"
                        "</volumeGroup></volumeGroups></configuration>",
                    &config),
            -EINVAL);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::config
