/*
 * Feeds small XML files to PlatformConfig and checks the model it builds. Load() wraps a body in
 * the root element, writes it to the temporary root and parses it in the constructor, after which
 * the getters are compared with the text. Three outcomes are kept apart: good content gives
 * entries, a missing or malformed file gives an empty model with an error in the log, and
 * well-formed XML with contradictory or invalid content aborts the process. Getters of absent
 * named entries abort too, so callers ask the matching Has method first. Property flags come from
 * system properties instead of the file.
 */
#include "audio/hal/aidl/audio/platform_config.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using ::aidl::android::media::audio::common::AudioDeviceType;
using ::aidl::android::media::audio::common::AudioHalVolumeCurve;
using ::aidl::android::media::audio::common::AudioSource;
using ::aidl::android::media::audio::common::MicrophoneInfo;

constexpr char kPath[] = "/vendor/etc/audio_platform_configuration.xml";

// An empty body still gives a well-formed file, which tests use when they need a model without
// entries.
std::string Config(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<audioPlatformConfiguration>\n" + body +
         "\n</audioPlatformConfiguration>\n";
}

class PlatformConfigTest : public ::testing::Test {
 protected:
  // Each call overwrites the same file and builds a new model, so the rounds of a table-driven
  // test do not see each other's entries.
  PlatformConfig Load(const std::string& body) {
    root_.WriteFile(kPath, Config(body));
    return PlatformConfig(kPath);
  }
  platform::testing::TempRoot root_;
};

// One file covers all blocks together with their lenient cases: a block that appears twice, a
// repeated argument, an empty attribute, a repeated latency and a second position.
TEST_F(PlatformConfigTest, ReadsEveryBlockOfAFullFile) {
  platform::testing::LogCapture log;
  PlatformConfig config = Load(R"(
  <features>
    <feature name="SoundDose"><argument name="Mel" value="1"/><argument name="Mel" value="2"/></feature>
  </features>
  <features><feature name="BatteryThrottle"><argument name="Type" value="t"/></feature></features>
  <voipVolume>
    <path voipDevice="VoipDevice::kUsb"><gain>0.5</gain><gain>1</gain></path>
  </voipVolume>
  <devices>
    <device name="device-speaker" codec="cs35l43"><argument name="count" value="2"/></device>
    <device name="device-usb" codec=""/>
    <device name="device-hdmi"/>
  </devices>
  <tuners>
    <tuner type="playback" name="Waves"><argument name="a" value="b"/>
      <scenario condition="speaker" output="x"/><scenario condition="usb" output="y"/></tuner>
  </tuners>
  <latencies>
    <latency source="a" sink="b" milliseconds="20"/><latency source="a" sink="b" milliseconds="30"/>
  </latencies>
  <spatialCapture>
    <enablement useCase="record" deviceInterface="mic"><source>MIC</source><source>CAMCORDER</source></enablement>
  </spatialCapture>
  <microphones>
    <microphone id="builtin_mic" location="MAINBODY" group="1.9" directionality="OMNI">
      <device type="IN_MICROPHONE" address="bottom"/>
      <sensitivity levelDbfs="-37" maxSplDb="132.5" minSplDb="28.5"/>
      <frequencyResponse><point frequencyHz="100" levelDb="-1"/><point frequencyHz="1000" levelDb="0"/></frequencyResponse>
      <position x="1" y="2" z="3"/><position x="9" y="9" z="9"/>
    </microphone>
  </microphones>)");

  ASSERT_TRUE(config.HasFeature("SoundDose"));
  // A repeated argument name inside one feature is tolerated and keeps the first value, whereas a
  // repeated feature name is fatal, even across two blocks.
  EXPECT_EQ(config.GetFeatureArguments("SoundDose").at("Mel"), "1");  // first kept
  // This feature stands in a second features block, so blocks are merged and the later one does
  // not replace the earlier.
  EXPECT_TRUE(config.HasFeature("BatteryThrottle"));
  EXPECT_FALSE(config.HasFeature("ThermalThrottle"));

  ASSERT_EQ(config.voip_volumes().count(VoipDevice::kUsb), 1u);
  // Gains keep their order in the file, so a position in the vector carries meaning.
  EXPECT_EQ(config.voip_volumes().at(VoipDevice::kUsb), (std::vector<double>{0.5, 1.0}));
  EXPECT_TRUE(log.Contains("VOIP volume for Usb, gains = [0.500000, 1.000000]"));

  EXPECT_EQ(config.GetDeviceConfig("device-speaker").codec, "cs35l43");
  EXPECT_EQ(config.GetDeviceConfig("device-speaker").arguments.at("count"), "2");
  // An empty codec and a missing codec attribute read the same, as no value, so callers need not
  // test for an empty string.
  EXPECT_FALSE(config.GetDeviceConfig("device-usb").codec.has_value());
  EXPECT_FALSE(config.GetDeviceConfig("device-hdmi").codec.has_value());

  const TunerConfig& tuner = config.GetTunerConfig("Waves");
  EXPECT_EQ(tuner.name, "Waves");
  ASSERT_EQ(tuner.scenarios.size(), 2u);
  EXPECT_EQ(tuner.scenarios[1], std::make_pair(std::string("usb"), std::string("y")));
  EXPECT_TRUE(log.Contains("Waves tuner Waves, arguments = [a=b]"));

  // Entries with the same source and sink are both kept, in file order. Unlike devices and tuners,
  // latencies form a list without a unique key.
  ASSERT_EQ(config.latencies().size(), 2u);
  EXPECT_EQ(config.latencies()[1].milliseconds, 30);

  ASSERT_EQ(config.spatial_capture().size(), 1u);
  // Source names must match the enum spelling exactly; the lower case "mic" is fatal in the death
  // test below.
  EXPECT_EQ(config.spatial_capture()[0].sources,
            (std::vector<AudioSource>{AudioSource::MIC, AudioSource::CAMCORDER}));

  ASSERT_EQ(config.microphones().size(), 1u);
  const MicrophoneInfo& mic = config.microphones()[0];
  EXPECT_EQ(mic.id, "builtin_mic");
  EXPECT_EQ(mic.device.type.type, AudioDeviceType::IN_MICROPHONE);
  EXPECT_EQ(mic.location, MicrophoneInfo::Location::MAINBODY);
  // The attribute is "1.9" and loses its fraction, while indexInTheGroup is absent and becomes 0.
  EXPECT_EQ(mic.group, 1);
  EXPECT_EQ(mic.indexInTheGroup, 0);
  ASSERT_TRUE(mic.sensitivity.has_value());
  EXPECT_FLOAT_EQ(mic.sensitivity->maxSpldB, 132.5f);
  EXPECT_EQ(mic.directionality, MicrophoneInfo::Directionality::OMNI);
  EXPECT_EQ(mic.frequencyResponse.size(), 2u);
  ASSERT_TRUE(mic.position.has_value());
  EXPECT_FLOAT_EQ(mic.position->x, 1.0f);  // the first position counts
  // An element that is not in the file leaves the optional unset instead of giving a zero vector.
  EXPECT_FALSE(mic.orientation.has_value());
}

// The attributes are read as floating point and then narrowed to int32_t. In C++ a plain cast of
// NaN or of a value out of range is undefined, so both need handling before the conversion. Thus
// -2.7 becomes -2 and not -3, 1e12 stops at INT32_MAX, and NaN becomes 0.
TEST_F(PlatformConfigTest, MicrophoneGroupsTruncateTowardZeroAndSaturate) {
  const struct {
    const char* attributes;
    int32_t group;
    int32_t index;
  } kCases[] = {
      {R"(group="1.9" indexInTheGroup="-2.7")", 1, -2},
      {"", 0, 0},  // absent
      {R"(group="1e12" indexInTheGroup="-1e12")", INT32_MAX, INT32_MIN},
      {R"(group="nan" indexInTheGroup="inf")", 0, INT32_MAX},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.attributes);
    // The case's attributes are spliced into the tag, so the empty string gives a microphone with
    // neither attribute.
    PlatformConfig config = Load(std::string(R"(<microphones><microphone id="m" location="MAINBODY" )") +
                                 c.attributes + R"( directionality="OMNI"/></microphones>)");
    ASSERT_EQ(config.microphones().size(), 1u);
    EXPECT_EQ(config.microphones()[0].group, c.group);
    EXPECT_EQ(config.microphones()[0].indexInTheGroup, c.index);
  }
}

TEST_F(PlatformConfigTest, VolumeGroupsCurvesAndReferences) {
  // The references stand after the volumes that use them, so a curve name can only be resolved
  // once the whole block is known.
  PlatformConfig config = Load(R"(
  <volumes>
    <volume stream="AUDIO_STREAM_MUSIC" deviceCategory="DEVICE_CATEGORY_SPEAKER">
      <point>0,-4200</point><point>0x10, -100</point></volume>
    <volume stream="AUDIO_STREAM_MUSIC" deviceCategory="DEVICE_CATEGORY_HEADSET" ref="curve"/>
    <volume stream="AUDIO_STREAM_PATCH" deviceCategory="DEVICE_CATEGORY_EARPIECE" ref="curve"/>
    <reference name="curve"><point>1,-10</point></reference>
    <reference name="curve"><point>2,-20</point></reference>
  </volumes>)");
  const auto& groups = config.volume_groups();
  // Three volume elements give two groups: those with the same stream share a group and each adds
  // one curve to it, in file order.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].name, "AUDIO_STREAM_MUSIC");
  // Index limits depend on the stream: the music group gets -1 for both, while the patch group
  // below gets 0 to 100.
  EXPECT_EQ(groups[0].minIndex, -1);
  EXPECT_EQ(groups[0].maxIndex, -1);
  ASSERT_EQ(groups[0].volumeCurves.size(), 2u);
  EXPECT_EQ(groups[0].volumeCurves[0].deviceCategory, AudioHalVolumeCurve::DeviceCategory::SPEAKER);
  const auto& points = groups[0].volumeCurves[0].curvePoints;
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].index, 0);
  EXPECT_EQ(points[0].attenuationMb, -4200);
  // The index was written as 0x10, so hexadecimal is accepted and gives 16; the space after the
  // comma in that point is accepted too.
  EXPECT_EQ(points[1].index, 16);
  EXPECT_EQ(points[1].attenuationMb, -100);
  ASSERT_EQ(groups[0].volumeCurves[1].curvePoints.size(), 1u);
  // Two references are called "curve", and the first wins: -10 and not -20. A repeated reference
  // is not fatal.
  EXPECT_EQ(groups[0].volumeCurves[1].curvePoints[0].attenuationMb, -10);  // first reference
  EXPECT_EQ(groups[1].name, "AUDIO_STREAM_PATCH");
  EXPECT_EQ(groups[1].minIndex, 0);
  EXPECT_EQ(groups[1].maxIndex, 100);
}

TEST_F(PlatformConfigTest, XIncludedBlockReadsAsIfInline) {
  root_.WriteFile("/vendor/etc/tuners.xml",
                  R"(<tuners><tuner type="capture" name="QzCapture"/></tuners>)");
  // The relative href is resolved against the directory of the including file, here /vendor/etc,
  // and the included tuners block then counts as a child of the root.
  PlatformConfig config = Load(
      R"(<xi:include xmlns:xi="http://www.w3.org/2001/XInclude" href="tuners.xml"/>)");
  EXPECT_TRUE(config.HasTunerConfig("QzCapture"));
}

TEST_F(PlatformConfigTest, MissingOrMalformedFileGivesAnEmptyModelAndNamesTheFile) {
  platform::testing::LogCapture log;
  PlatformConfig missing;  // resource lookup finds nothing
  EXPECT_FALSE(missing.HasFeature("SoundDose"));
  EXPECT_TRUE(log.Contains("audio_platform_configuration.xml not found", android::base::ERROR));

  // The elements are never closed, so parsing fails as a whole. This gives an empty model and not
  // an abort, which is kept for files that parse but hold bad content.
  root_.WriteFile(kPath, "<audioPlatformConfiguration><features>");
  PlatformConfig malformed(kPath);
  EXPECT_FALSE(malformed.HasFeature("SoundDose"));
  EXPECT_TRUE(log.Contains(std::string("failed to parse ") + kPath, android::base::ERROR));
}

// The A2DP flag is set when either the Bluetooth HAL or A2DP offload is disabled. The LE flag
// follows its own property only, so the second row leaves it false.
TEST_F(PlatformConfigTest, PropertyFlags) {
  const struct {
    const char* hal_disabled;
    const char* a2dp_disabled;
    const char* le_disabled;
    bool a2dp_flag;
    bool le_flag;
  } kCases[] = {
      {"false", "false", "false", false, false},
      {"true", "false", "false", true, false},
      {"false", "true", "true", true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.hal_disabled) + c.a2dp_disabled + c.le_disabled);
    // All three properties are written in each round, because a value left from the round before
    // would otherwise leak into the next case.
    android::base::SetProperty("persist.bluetooth.bluetooth_audio_hal.disabled", c.hal_disabled);
    android::base::SetProperty("persist.bluetooth.a2dp_offload.disabled", c.a2dp_disabled);
    android::base::SetProperty("persist.bluetooth.leaudio_offload.disabled", c.le_disabled);
    PlatformConfig config = Load("");
    EXPECT_EQ(config.HasPropertyFlag("a2dp-offload-disable"), c.a2dp_flag);
    EXPECT_EQ(config.HasPropertyFlag("le-offload-disable"), c.le_flag);
  }
}

TEST(ArgumentsTest, ToStringJoinsEntries) {
  // No entries give an empty string, and a single entry carries no trailing separator.
  EXPECT_EQ(Arguments().ToString(','), "");
  EXPECT_EQ(Arguments({{"a", "1"}}).ToString(','), "a=1");
}

using PlatformConfigDeathTest = PlatformConfigTest;

// EXPECT_DEATH runs the constructor in a child process and matches the message against its error
// output, so one test can go through many fatal cases.
TEST_F(PlatformConfigDeathTest, FatalConfigurationErrors) {
  const struct {
    const char* body;
    // The two bad points fail for different reasons: 101 has no comma and so no attenuation, while
    // 200,0 has the right form but an index out of range. In the enum cases only the letter case
    // is wrong, which already turns the lookup into -1.
    const char* message;
  } kCases[] = {
      {R"(<features><feature name="SoundDose"/></features><features><feature name="SoundDose"/></features>)",
       "duplicate SoundDose feature"},
      {R"(<voipVolume><path voipDevice="VoipDevice::kUsb"/><path voipDevice="VoipDevice::kUsb"/></voipVolume>)",
       "duplicate Usb volume"},
      {R"(<devices><device name="d"/><device name="d"/></devices>)", "duplicate d device"},
      {R"(<tuners><tuner name="t"/><tuner name="t"/></tuners>)", "duplicate t tuner"},
      {R"(<spatialCapture><enablement useCase="u" deviceInterface="d"><source>mic</source></enablement></spatialCapture>)",
       "Xsd enum -1 not found"},
      {R"(<volumes><volume stream="AUDIO_STREAM_MUSIC" deviceCategory="DEVICE_CATEGORY_SPEAKER" ref="nope"/></volumes>)",
       "reference volume curve nope not found"},
      {R"(<volumes><volume stream="AUDIO_STREAM_MUSIC" deviceCategory="DEVICE_CATEGORY_SPEAKER"><point>101</point></volume></volumes>)",
       "incorrect volume point format 101. Please revise the table, abort."},
      {R"(<volumes><volume stream="AUDIO_STREAM_MUSIC" deviceCategory="DEVICE_CATEGORY_SPEAKER"><point>200,0</point></volume></volumes>)",
       "incorrect volume point format 200,0"},
      {R"(<volumes><volume deviceCategory="DEVICE_CATEGORY_SPEAKER"><point>1,0</point></volume></volumes>)",
       "hasStream()"},
      {R"(<microphones><microphone id="m" location="MAINBODY" directionality="omni"/></microphones>)",
       "Xsd enum -1 not found"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    // Written in the parent process before the child starts, so the only step that can die is the
    // parsing of this file.
    root_.WriteFile(kPath, Config(c.body));
    EXPECT_DEATH(PlatformConfig config(kPath), c.message);
  }
}

TEST_F(PlatformConfigDeathTest, GettersOfAbsentEntriesAreFatal) {
  PlatformConfig config = Load("");
  // The expected text is a regular expression, so the parentheses of the failed check are escaped
  // to match literally.
  EXPECT_DEATH(config.GetFeatureArguments("SoundDose"),
               "Check failed: HasFeature\\(feature_name\\) : SoundDose not found");
  EXPECT_DEATH(config.GetDeviceConfig("x"), "Check failed: HasDeviceConfig\\(device_name\\) : x not found");
  EXPECT_DEATH(config.GetTunerConfig("y"), "Check failed: HasTunerConfig\\(tuner_name\\) : y not found");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
