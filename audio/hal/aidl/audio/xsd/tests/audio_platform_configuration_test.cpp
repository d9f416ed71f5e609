/*
 * Tests the configuration reader end to end: each case writes XML into a temporary directory,
 * reads it back through read() and checks the value tree or the logged reason for an empty result.
 * One large document covers the mapping of elements and attributes, and a table of bad documents
 * covers refusal. The rest covers XInclude, the enumeration conversions and the fatal getters.
 * Files of one test share a directory, so relative includes resolve between them.
 */
#include "audio/hal/aidl/audio/xsd/audio_platform_configuration.h"

#include <android-base/file.h>
#include <gtest/gtest.h>

#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::xsd {
namespace {

// gtest creates a new fixture for each test, so each one starts with its own directory.
class XsdReaderTest : public ::testing::Test {
 protected:
  // Writing a name again replaces the earlier file. EXPECT does not stop the test, so a failed
  // write is reported and the path is still returned.
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = dir_.path + std::string("/") + name;
    EXPECT_TRUE(android::base::WriteStringToFile(content, path));
    return path;
  }
  std::optional<AudioPlatformConfiguration> ReadText(const std::string& body) {
    // An XML declaration is only allowed at the very start of a file. It is added here so that
    // bodies can be raw strings that begin with a line break. The temporary path lives until the
    // full expression ends, which covers the call to read().
    return read(Write("config.xml", "<?xml version=\"1.0\"?>\n" + body).c_str());
  }
  TemporaryDir dir_;
};

TEST_F(XsdReaderTest, ReadsEveryElementInDocumentOrder) {
  // The document mixes valid entries with unlisted, empty and missing attributes and an unknown
  // child element, none of which may make the read fail.
  auto config = ReadText(R"(
<audioPlatformConfiguration>
  <features>
    <feature name="SoundDose"><argument name="rs2" value="100"/><argument name="flag"/></feature>
  </features>
  <features><feature name="Second"/></features>
  <voipVolume>
    <path voipDevice="VoipDevice::kUsb"><gain>0.5</gain><gain> 1.25 </gain></path>
    <path voipDevice="VoipDevice::kUnknownThing"/>
    <path voipDevice=""/>
    <path/>
  </voipVolume>
  <devices>
    <device name="speaker" codec="cs35l41"><argument name="count" value="2"/></device>
    <device name="hdmi" codec=""/>
  </devices>
  <tuners>
    <tuner type="playback" name="pb"><scenario condition="c" output="o"/></tuner>
    <tuner type="Playback" name="caps"/>
    <tuner name="untyped"/>
  </tuners>
  <latencies><latency source="a" sink="b" milliseconds="-12"/></latencies>
  <spatialCapture>
    <enablement useCase="record" deviceInterface="mic"><source>CAMCORDER</source><source>mic</source></enablement>
  </spatialCapture>
  <volumes>
    <volume stream="AUDIO_STREAM_MUSIC" deviceCategory="DEVICE_CATEGORY_SPEAKER"><point>0,-4200</point></volume>
    <volume stream="AUDIO_STREAM_RING" ref="DEFAULT_CURVE"/>
    <reference name="DEFAULT_CURVE"><point>1,-100</point><point>100,0</point></reference>
  </volumes>
  <microphones>
    <microphone id="builtin_mic" location="MAINBODY" group="1.9" indexInTheGroup="0" directionality="OMNI">
      <device type="IN_MICROPHONE" address="bottom"/>
      <sensitivity levelDbfs="-37.5" maxSplDb="132.5" minSplDb="28.5"/>
      <frequencyResponse><point frequencyHz="100" levelDb="-1.5"/><point frequencyHz="1000" levelDb="0"/></frequencyResponse>
      <position x="0.1" y="0.2" z="0.3"/>
      <position x="9" y="9" z="9"/>
      <unknownChild/>
    </microphone>
  </microphones>
</audioPlatformConfiguration>)");
  // ASSERT rather than EXPECT, because the lines below dereference the result.
  ASSERT_TRUE(config.has_value());

  // Two separate features blocks stay two entries instead of being merged into one.
  ASSERT_EQ(config->getFeatures().size(), 2u);
  const Feature& dose = config->getFeatures()[0].getFeature()[0];
  EXPECT_EQ(dose.getName(), "SoundDose");
  ASSERT_EQ(dose.getArgument().size(), 2u);
  EXPECT_EQ(dose.getArgument()[0].getValue(), "100");
  // The second argument has a name but no value attribute, so the optional stays unset.
  EXPECT_FALSE(dose.getArgument()[1].hasValue());
  EXPECT_EQ(config->getFeatures()[1].getFirstFeature()->getName(), "Second");

  const auto& paths = config->getFirstVoipVolume()->getPath();
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_EQ(paths[0].getVoipDevice(), VoipDevice::kUsb);
  // The second gain is written as " 1.25 ", so this also shows that blanks around a number are
  // accepted.
  EXPECT_EQ(paths[0].getGain(), (std::vector<double>{0.5, 1.25}));
  // Entries 1 to 3 are the unlisted, the empty and the missing attribute. All three end up as
  // UNKNOWN and none is dropped.
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(paths[i].getVoipDevice(), VoipDevice::UNKNOWN);

  const auto& devices = config->getFirstDevices()->getDevice();
  EXPECT_EQ(devices[0].getCodec(), "cs35l41");
  // The attribute is there but empty (codec=""), and this counts as unset.
  EXPECT_FALSE(devices[1].hasCodec());

  const auto& tuners = config->getFirstTuners()->getTuner();
  EXPECT_EQ(tuners[0].getType(), TunerType::playback);
  EXPECT_EQ(tuners[0].getFirstScenario()->getOutput(), "o");
  // "Playback" is present but not listed, so the optional is set and holds UNKNOWN. Only the tuner
  // without the attribute has no type.
  EXPECT_TRUE(tuners[1].hasType());
  EXPECT_EQ(tuners[1].getType(), TunerType::UNKNOWN);  // case-sensitive
  EXPECT_FALSE(tuners[2].hasType());

  // Negative numbers pass: the reader applies no range check to the latency.
  EXPECT_EQ(config->getFirstLatencies()->getFirstLatency()->getMilliseconds(), -12);
  const auto& sources = config->getFirstSpatialCapture()->getFirstEnablement()->getSource();
  // The lower-case "mic" matches no literal but still takes its place in the list.
  EXPECT_EQ(sources, (std::vector<AudioSource>{AudioSource::CAMCORDER, AudioSource::UNKNOWN}));

  const Volumes& volumes = *config->getFirstVolumes();
  EXPECT_EQ(volumes.getVolume()[0].getStream(), AudioStreamType::AUDIO_STREAM_MUSIC);
  // The pair is compared as one string, which pins that the reader does not split points.
  EXPECT_EQ(volumes.getVolume()[0].getPoint(), (std::vector<std::string>{"0,-4200"}));
  EXPECT_FALSE(volumes.getVolume()[1].hasDeviceCategory());
  // The reference keeps its name and is not replaced by the points of the curve it names.
  EXPECT_EQ(volumes.getVolume()[1].getRef(), "DEFAULT_CURVE");
  EXPECT_EQ(volumes.getFirstReference()->getPoint().size(), 2u);

  const Microphone& mic = *config->getFirstMicrophones()->getFirstMicrophone();
  EXPECT_EQ(mic.getId(), "builtin_mic");
  EXPECT_EQ(mic.getLocation(), MicrophoneLocation::MAINBODY);
  // A fraction must survive; an integer field would turn 1.9 into 1.
  EXPECT_DOUBLE_EQ(mic.getGroup(), 1.9);
  EXPECT_EQ(mic.getDirectionality(), Directionality::OMNI);
  EXPECT_EQ(mic.getFirstDevice()->getType(), AudioDeviceTypeIn::IN_MICROPHONE);
  EXPECT_EQ(mic.getFirstDevice()->getAddress(), AudioDeviceAddress::bottom);
  EXPECT_DOUBLE_EQ(mic.getFirstSensitivity()->getMaxSplDb(), 132.5);
  EXPECT_EQ(mic.getFirstFrequencyResponse()->getPoint().size(), 2u);
  // Both position elements are kept in order, so the first one still has z 0.3 and not 9.
  ASSERT_EQ(mic.getPosition().size(), 2u);
  EXPECT_DOUBLE_EQ(mic.getFirstPosition()->getZ(), 0.3);
  EXPECT_FALSE(mic.hasOrientation());
}

// Each row pairs a document with a piece of the message its refusal must log, so a file refused
// for a different reason fails the row.
TEST_F(XsdReaderTest, RefusesFilesItCannotTrust) {
  struct Case {
    const char* name;
    const char* body;
    const char* log;
  } cases[] = {
      {"other root", "<audioConfiguration><features/></audioConfiguration>",
       "unexpected root element \"audioConfiguration\""},
      {"malformed", "<audioPlatformConfiguration><features></audioPlatformConfiguration>",
       "cannot parse"},
      {"gain not a number",
       "<audioPlatformConfiguration><voipVolume><path voipDevice=\"VoipDevice::kUsb\">"
       "<gain>loud</gain></path></voipVolume></audioPlatformConfiguration>",
       "element \"gain\": gain \"loud\" is not a number"},
      {"empty gain",
       "<audioPlatformConfiguration><voipVolume><path><gain/></path></voipVolume>"
       "</audioPlatformConfiguration>",
       "is not a number"},
      {"milliseconds not a number",
       "<audioPlatformConfiguration><latencies><latency source=\"a\" sink=\"b\" "
       "milliseconds=\"soon\"/></latencies></audioPlatformConfiguration>",
       "milliseconds \"soon\""},
      {"root replaced by included text",
       "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"text.txt\" parse=\"text\"/>",
       "has no root element after XInclude"},
  };
  // Must exist before the loop: the last row includes it as text in place of its root element,
  // which leaves a document without one.
  Write("text.txt", "plain text");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture per row, created before the read, so that a message from an earlier row cannot
    // satisfy this one.
    platform::testing::LogCapture log;
    EXPECT_FALSE(ReadText(c.body).has_value());
    EXPECT_TRUE(log.Contains(c.log)) << log.Dump();
    // The log has to name the file as well as the reason.
    EXPECT_TRUE(log.Contains("config.xml")) << log.Dump();
  }
  // A path that was never written has to give an empty result too.
  EXPECT_FALSE(read((dir_.path + std::string("/missing.xml")).c_str()).has_value());
}

TEST_F(XsdReaderTest, XIncludePullsInABlockFromAnotherFile) {
  // The href in the main document is relative, so this file has to sit in the same directory as
  // config.xml.
  Write("tuners.xml", "<tuners><tuner type=\"telephony\" name=\"call\"/></tuners>");
  auto config = ReadText(
      "<audioPlatformConfiguration xmlns:xi=\"http://www.w3.org/2001/XInclude\">"
      "<xi:include href=\"tuners.xml\"/></audioPlatformConfiguration>");
  ASSERT_TRUE(config.has_value());
  // The included block has to appear as an ordinary child of the root.
  ASSERT_TRUE(config->hasTuners());
  EXPECT_EQ(config->getFirstTuners()->getFirstTuner()->getType(), TunerType::telephony);

  platform::testing::LogCapture log;
  // The include has no fallback element, so a missing target is an error. The whole file is
  // refused rather than read without the block.
  EXPECT_FALSE(ReadText("<audioPlatformConfiguration xmlns:xi=\"http://www.w3.org/2001/XInclude\">"
                        "<xi:include href=\"absent.xml\"/></audioPlatformConfiguration>")
                   .has_value());
  EXPECT_TRUE(log.Contains("XInclude processing")) << log.Dump();
}

TEST_F(XsdReaderTest, EnumerationsConvertBothWays) {
  // Checks the last literal of the table, which would be wrong if an entry were missing before it.
  EXPECT_EQ(toString(VoipDevice::kDigitalDock), "VoipDevice::kDigitalDock");
  EXPECT_EQ(toString(VoipDevice::UNKNOWN), "-1");
  EXPECT_EQ(toString(static_cast<AudioSource>(42)), "42");
  EXPECT_EQ(stringToAudioStreamType("AUDIO_STREAM_CALL_ASSISTANT"),
            AudioStreamType::AUDIO_STREAM_CALL_ASSISTANT);
  // Pins the numbering from 0, which a reordered enumeration would break.
  EXPECT_EQ(static_cast<int>(AudioStreamType::AUDIO_STREAM_REROUTING), 12);
  EXPECT_EQ(stringToDirectionality("omni"), Directionality::UNKNOWN);
}

// EXPECT_DEATH runs its statement in a child process, so several aborts fit in one test. The
// pattern is matched against the child's error output; the double backslashes make the parentheses
// literal in the regular expression.
TEST_F(XsdReaderTest, GettersOfUnsetOptionalsAreFatal) {
  auto config = ReadText(
      "<audioPlatformConfiguration><features><feature name=\"f\"><argument name=\"a\"/>"
      "</feature></features><devices><device name=\"d\"/></devices>"
      "<volumes><volume/></volumes></audioPlatformConfiguration>");
  ASSERT_TRUE(config.has_value());
  // References into the tree stay valid because config lives until the end of the test.
  const Argument& arg = config->getFirstFeatures()->getFirstFeature()->getArgument()[0];
  EXPECT_DEATH(arg.getValue(), "hasValue\\(\\)");
  EXPECT_DEATH(config->getFirstDevices()->getFirstDevice()->getCodec(), "hasCodec\\(\\)");
  const Volume& volume = *config->getFirstVolumes()->getFirstVolume();
  EXPECT_DEATH(volume.getStream(), "hasStream\\(\\)");
  EXPECT_DEATH(volume.getDeviceCategory(), "hasDeviceCategory\\(\\)");
  EXPECT_DEATH(volume.getRef(), "hasRef\\(\\)");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::xsd
