/*
 * Feeds the factory small XML configurations and checks its decisions through the Plan* calls and
 * its products through the Create* calls. Build() is the centre: it writes the configuration, then
 * makes a new environment and a factory over it, so a reference from an earlier Build() is dead
 * afterwards. Where log lines matter, the capture starts after Build() or is cleared, so that
 * set-up messages do not count. The force property outlives a single fixture and is therefore
 * reset before each fixture test and set again by the rows that depend on it.
 */
#include "audio/hal/aidl/services/platform/factory.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <android-base/file.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "audio/hal/aidl/audio/tuner/ukt/ukt_dsp_mode_adapter.h"
#include "audio/hal/aidl/audio/tuner/waves/mahalcontroller.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::services::platform {
namespace {

using Product = TelephonyTunerPlan::Product;
using Codec = SpeakerPlan::Codec;

constexpr char kConfigPath[] = "/vendor/etc/audio_platform_configuration.xml";
// Matters to the hybrid entry: in the rows below, unset and "true" both give ForteMedia alone, and
// "false" gives the real hybrid.
constexpr char kForceFmProperty[] = "persist.vendor.audio.force.fm.enabled";
// Must equal the LOG_TAG of the factory sources, or the log expectations that name it fail
// although the message was written.
constexpr char kTag[] = "AHal::Factory";

// One tuner entry with "name=value" arguments.
std::string Tuner(const std::string& name, const std::string& type,
                  const std::vector<std::pair<std::string, std::string>>& arguments = {}) {
  // Names and values are pasted in without escaping, so a row must not use quotes, ampersands or
  // angle brackets in them.
  std::string xml = "<tuner type=\"" + type + "\" name=\"" + name + "\">";
  for (const auto& [key, value] : arguments) {
    xml += "<argument name=\"" + key + "\" value=\"" + value + "\"/>";
  }
  return xml + "</tuner>";
}

// Gives the text before the first line break. Without a line break find() returns npos and
// substr() then gives the whole dump. The local buffer is lent to Dump() by pointer for that one
// call.
std::string FirstDumpLine(audio::tuner::TelephonyTuner& tuner) {
  std::stringbuf buffer;
  utils::DumpsysInfo info;
  info.buffer = &buffer;
  tuner.Dump(info);
  const std::string dump = buffer.str();
  return dump.substr(0, dump.find('\n'));
}

// The title a tuner's dump starts with tells which class was built, so the test needs no cast to
// the concrete tuners. A new Product needs an entry here, since at() throws for a missing key.
const std::map<Product, std::string> kTunerTitles = {
    {Product::kForteMedia, "ForteMedia Tuner:"},
    {Product::kQuorv3, "Quorv3 Tuner:"},
    {Product::kFmQuorv3Hybrid, "FmQuorv3Hybrid Tuner:"},
};

// The environment on a platform configuration and a factory over it.
class FactoryTest : public ::testing::Test {
 protected:
  // An empty value counts as unset here; it clears what an earlier test or row left behind.
  void SetUp() override { android::base::SetProperty(kForceFmProperty, ""); }

  // May be called several times in one test. The telephony configuration and the metric are shared
  // by these builds, so listeners added by one row can still be there in the next. The sensor and
  // thermal inputs are null, which keeps hinge-angle registration out of these tests.
  Factory& Build(const std::string& body, bool with_telephony_configuration = true) {
    root_.WriteFile(kConfigPath,
                    "<audioPlatformConfiguration>" + body + "</audioPlatformConfiguration>");
    // The old factory goes first because it holds a reference to the environment that the next
    // line replaces.
    factory_.reset();
    environment_ = std::make_unique<audio::AudioEnvironment>();
    factory_ = std::make_unique<Factory>(
        *environment_, with_telephony_configuration ? &telephony_configuration_ : nullptr,
        nullptr, nullptr, &metric_);
    return *factory_;
  }

  ::platform::testing::TempRoot root_;
  // Members are destroyed in reverse order, so the factory goes before the environment, and both
  // go before the metric and the telephony configuration they may point to. Keep this order when
  // adding members.
  TelephonyConfiguration telephony_configuration_;
  audio::metric::AudioMetric metric_;
  std::unique_ptr<audio::AudioEnvironment> environment_;
  std::unique_ptr<Factory> factory_;
};

// Checks the plan first and then the tuner built from it. With a hybrid entry the arguments come
// from that entry even when ForteMedia is chosen: "Band=swb" with the property unset gives
// kForteMedia with "Band=swb". ForteMedia and Quorv3 side by side without a hybrid entry give no
// tuner.
TEST_F(FactoryTest, TelephonyTunerChoice) {
  const std::vector<std::pair<std::string, std::string>> kPvx = {{"Mode", "PVX"}};
  const struct {
    const char* name;
    std::string tuners;
    const char* force_fm;  // "" unset
    std::optional<Product> product;
    std::string arguments;
    bool pellavox;
    bool speaker_compensation;
  } kCases[] = {
      {"fortemedia alone", Tuner("fortemedia", "telephony", {{"Band", "wb"}}), "",
       Product::kForteMedia, "Band=wb", false, false},
      {"quorv3 alone with voice clarity", Tuner("quorv3", "telephony", kPvx), "", Product::kQuorv3,
       "Mode=PVX", true, false},
      {"hybrid, property unset",
       Tuner("fmquorv3hybrid", "telephony", {{"Band", "swb"}}), "", Product::kForteMedia,
       "Band=swb", false, false},
      {"hybrid, property true", Tuner("fmquorv3hybrid", "telephony"), "true",
       Product::kForteMedia, "", false, false},
      {"hybrid, property false", Tuner("fmquorv3hybrid", "telephony", kPvx), "false",
       Product::kFmQuorv3Hybrid, "Mode=PVX", true, false},
      {"hybrid arguments win over fortemedia and quorv3",
       Tuner("fortemedia", "telephony", {{"Band", "nb"}}) + Tuner("quorv3", "telephony") +
           Tuner("fmquorv3hybrid", "telephony", {{"Band", "swb"}}),
       "false", Product::kFmQuorv3Hybrid, "Band=swb", false, false},
      {"quorv3 with speaker compensation",
       Tuner("quorv3", "telephony") + Tuner("TelephonySpeakerCompensation", "compensation"), "",
       Product::kQuorv3, "", false, true},
      {"no telephony entry", Tuner("waves", "playback"), "", std::nullopt, "", false, false},
      {"fortemedia and quorv3 without hybrid",
       Tuner("fortemedia", "telephony") + Tuner("quorv3", "telephony"), "", std::nullopt, "",
       false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Set before the factory is made, so the row holds whether the property is read at
    // construction or at planning.
    android::base::SetProperty(kForceFmProperty, c.force_fm);
    Factory& factory = Build("<tuners>" + c.tuners + "</tuners>");
    ::platform::testing::LogCapture log;
    const std::optional<TelephonyTunerPlan> plan = factory.PlanTelephonyTuner();
    // An ASSERT, because the comparisons below dereference both optionals; a mismatch ends the
    // whole test, including the rows that follow.
    ASSERT_EQ(plan.has_value(), c.product.has_value());
    if (plan.has_value()) {
      EXPECT_EQ(plan->product, *c.product);
      EXPECT_EQ(plan->arguments, c.arguments);
      EXPECT_EQ(plan->pellavox, c.pellavox);
      EXPECT_EQ(plan->speaker_compensation, c.speaker_compensation);
      EXPECT_FALSE(log.Contains("CreateTelephonyTuner", android::base::ERROR));
    } else {
      // Planning logs under the name of the Create* operation, so the expected prefix is not that
      // of the method called here.
      EXPECT_TRUE(log.Contains("CreateTelephonyTuner: ", android::base::ERROR, kTag));
    }
    // The planned tuner is built; its dump names it.
    const auto tuner = factory.CreateTelephonyTuner();
    ASSERT_EQ(tuner != nullptr, c.product.has_value());
    if (tuner != nullptr) {
      EXPECT_EQ(FirstDumpLine(*tuner), kTunerTitles.at(*c.product));
    }
  }
}

// The voice parser library lacks one symbol. Its loading must end in a warning only, and the
// ForteMedia tuner must still be built and accept a volume.
TEST_F(FactoryTest, TelephonyTunerWithoutItsParserSymbolStillServesCalls) {
  std::string library;
  ASSERT_TRUE(android::base::ReadFileToString(FAKE_FVSAM_PARSER_WITHOUT_PUT_PATH, &library));
  // The fake library is put where the tuner's loader looks for it, and before
  // CreateTelephonyTuner() runs, so that the load finds the file and fails on the symbol.
  root_.WriteFile("/vendor/lib64/libfvsam_prm_parser.so", library);
  Factory& factory = Build("<tuners>" + Tuner("fortemedia", "telephony") + "</tuners>");
  ::platform::testing::LogCapture log;
  const auto tuner = factory.CreateTelephonyTuner();
  ASSERT_NE(tuner, nullptr);
  EXPECT_TRUE(log.Contains("Load: Failed to load fvsam_parser_put_handle", android::base::WARNING,
                           "AHal::ForteMedia::FvsamParser"));
  EXPECT_EQ(tuner->TuningId(), 0x466F5465);
  // The tuner is a run-time tuning interface of the composition root's list.
  EXPECT_TRUE(factory.runtime_tuning_interfaces().empty());
  // Making the tuner has the side effect of one accessory listener; planning alone would not show
  // it.
  EXPECT_EQ(factory.accessory_listeners().size(), 1u);
  EXPECT_TRUE(tuner->SetVoiceVolume(0.5f));
}

// The two ways to end without a plan have different messages: no telephony entry at all, and two
// entries that exclude each other without a hybrid.
TEST_F(FactoryTest, ConfigurationsWithoutATelephonyTunerSayWhy) {
  Factory& factory = Build("<tuners>" + Tuner("waves", "playback") + "</tuners>");
  ::platform::testing::LogCapture log;
  EXPECT_FALSE(factory.PlanTelephonyTuner().has_value());
  EXPECT_TRUE(log.Contains("CreateTelephonyTuner: invalid telephony tuner platform config!",
                           android::base::ERROR, kTag));

  // Replaces the factory, so the reference taken above must not be used any more; the lines below
  // go through factory_ instead.
  Build("<tuners>" + Tuner("fortemedia", "telephony") + Tuner("quorv3", "telephony") +
        "</tuners>");
  log.Clear();
  EXPECT_FALSE(factory_->PlanTelephonyTuner().has_value());
  EXPECT_TRUE(log.Contains(
      "CreateTelephonyTuner: fortemedia and quorv3 without a fmquorv3hybrid entry, no telephony "
      "tuner",
      android::base::ERROR, kTag));
}

// The entries are valid, so the missing telephony configuration is the sole reason for the empty
// answers. Both the plans and the creations must refuse.
TEST_F(FactoryTest, WithoutTelephonyConfigurationTunersAndAdapterAreRefused) {
  Factory& factory = Build("<tuners>" + Tuner("waves", "playback") +
                               Tuner("quorv3", "telephony") + "</tuners>",
                           /*with_telephony_configuration=*/false);
  ::platform::testing::LogCapture log;
  EXPECT_TRUE(factory.PlanPlaybackTuners().empty());
  EXPECT_FALSE(factory.PlanTelephonyTuner().has_value());
  EXPECT_FALSE(factory.PlanDspModeAdapter());
  for (const char* line : {"CreatePlaybackTuners: invalid input!",
                           "CreateTelephonyTuner: invalid input!",
                           "CreateDspModeAdapter: invalid input!"}) {
    EXPECT_TRUE(log.Contains(line, android::base::ERROR, kTag)) << line;
  }
  EXPECT_TRUE(factory.CreatePlaybackTuners().empty());
  EXPECT_EQ(factory.CreateDspModeAdapter(), nullptr);
}

TEST_F(FactoryTest, PlaybackTunersWavesFirst) {
  // Quenbirl stands first in the configuration to show that the order of the result is fixed and
  // not taken from the file. The entry "Waves" differs from "waves" in case only and is ignored:
  // three entries give two plans, and the arguments are those of the lower-case one.
  Factory& factory = Build("<tuners>" + Tuner("quenbirl", "playback", {{"ConfigFile", "q.pb"}}) +
                           Tuner("Waves", "playback") +
                           Tuner("waves", "playback", {{"Preset", "music"}}) + "</tuners>");
  const std::vector<PlaybackTunerPlan> plans = factory.PlanPlaybackTuners();
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0].name, "waves");
  EXPECT_EQ(plans[0].arguments, "Preset=music");
  EXPECT_EQ(plans[1].name, "quenbirl");
  EXPECT_EQ(plans[1].arguments, "ConfigFile=q.pb");
  // Without a Waves controller library only the Quenbirl tuner is built.
  const auto tuners = factory.CreatePlaybackTuners();
  // A plan does not promise a product: two tuners were planned, but Waves drops out when its
  // controller cannot be loaded, and the list closes up without a null entry.
  ASSERT_EQ(tuners.size(), 1u);
  EXPECT_EQ(tuners[0]->TuningId(), 0);
  EXPECT_NE(factory.CreateCaptureTuner(), nullptr);  // always

  EXPECT_TRUE(Build("").PlanPlaybackTuners().empty());
}

// A missing speaker entry and an entry without a codec both fall back to cs35l41, whereas a codec
// that is named but unknown gives no speaker instead of the default.
TEST_F(FactoryTest, SpeakerCodecChoice) {
  const struct {
    const char* name;
    std::string devices;
    std::optional<Codec> codec;
    const char* loading;
  } kCases[] = {
      {"no speaker entry", "", Codec::kCs35l41, "Loading speaker device cs35l41 with args = "},
      {"speaker without codec", R"(<device name="device-speaker"/>)", Codec::kCs35l41,
       "Loading speaker device cs35l41 with args = "},
      {"tas25xx", R"(<device name="device-speaker" codec="tas25xx"/>)", Codec::kTas25xx,
       "Loading speaker device tas25xx with args = "},
      {"cs35l43 with arguments",
       R"(<device name="device-speaker" codec="cs35l43"><argument name="AmplifierCount" value="2"/></device>)",
       Codec::kCs35l43, "Loading speaker device cs35l43 with args = AmplifierCount=2"},
      {"cs35l41", R"(<device name="device-speaker" codec="cs35l41"/>)", Codec::kCs35l41,
       "Loading speaker device cs35l41 with args = "},
      {"unknown codec", R"(<device name="device-speaker" codec="max98390"/>)", std::nullopt,
       "Loading speaker device max98390 with args = "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Factory& factory = Build("<devices>" + c.devices + "</devices>");
    ::platform::testing::LogCapture log;
    const std::optional<SpeakerPlan> plan = factory.PlanSpeakerDevice();
    // Expected in every row, the unknown codec included: the loading line is written before the
    // codec is rejected.
    EXPECT_TRUE(log.Contains(std::string("CreateSpeakerDevice: ") + c.loading, android::base::INFO,
                             kTag));
    // Worked out from the row's XML text: no "codec=" in it means the default applies. Comparing
    // with EXPECT_EQ also proves that the default message is absent when a codec is named.
    const bool defaulted = std::string(c.devices).find("codec=") == std::string::npos;
    EXPECT_EQ(log.Contains("CreateSpeakerDevice: Use default cs35l41 codec", android::base::INFO),
              defaulted);
    ASSERT_EQ(plan.has_value(), c.codec.has_value());
    if (plan.has_value()) {
      EXPECT_EQ(plan->codec, *c.codec);
    } else {
      EXPECT_TRUE(log.Contains("CreateSpeakerDevice: fail to create codec interface max98390",
                               android::base::ERROR, kTag));
    }
    // The speaker device is built on the planned codec.
    log.Clear();
    std::unique_ptr<audio::device::speaker::Speaker> speaker = factory.CreateSpeakerDevice();
    EXPECT_EQ(speaker != nullptr, c.codec.has_value());
    if (c.codec.has_value()) {
      // The codec object is not reachable from the speaker, so the line its constructor logs shows
      // which one was made. A new codec needs a branch here, as the last one takes whatever is
      // left.
      const char* constructed = *c.codec == Codec::kTas25xx   ? "Tas25xxCodec: Tas25xxCodec"
                                : *c.codec == Codec::kCs35l43 ? "Cs35l43Codec: Cs35l43Codec"
                                                              : "Cs35l41Codec: Cs35l41Codec";
      EXPECT_TRUE(log.Contains(constructed, android::base::INFO));
      EXPECT_EQ(speaker->name(), "device-speaker");
    }
  }
}

// The VoIP flag follows Quorv3 support, so the hybrid counts only while ForteMedia is not forced.
// The microphone count goes by the number rules tested at the end: "0x4" gives 4, "010" gives 10
// and not the octal 8, " 2" gives 2, and the unreadable "many" falls back to 3.
TEST_F(FactoryTest, SpeechEnhancementNetwork) {
  const struct {
    const char* name;
    std::string tuners;
    const char* force_fm;
    std::optional<SpeechEnhancementPlan> plan;
  } kCases[] = {
      {"no gsenet", Tuner("quorv3", "telephony"), "", std::nullopt},
      {"quorv3 makes it VoIP, hexadecimal count",
       Tuner("gsenet", "capture", {{"microphones", "0x4"}}) + Tuner("quorv3", "telephony"), "",
       SpeechEnhancementPlan{.voip = true, .microphones = 4}},
      {"hybrid with ForteMedia forced", 
       Tuner("gsenet", "capture", {{"microphones", "010"}}) + Tuner("fmquorv3hybrid", "telephony"),
       "", SpeechEnhancementPlan{.voip = false, .microphones = 10}},
      {"hybrid with ForteMedia not forced, count not a number",
       Tuner("gsenet", "capture", {{"microphones", "many"}}) +
           Tuner("fmquorv3hybrid", "telephony"),
       "false", SpeechEnhancementPlan{.voip = true, .microphones = 3}},
      {"fortemedia only", Tuner("gsenet", "capture", {{"microphones", " 2"}}) +
           Tuner("fortemedia", "telephony"),
       "false", SpeechEnhancementPlan{.voip = false, .microphones = 2}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    android::base::SetProperty(kForceFmProperty, c.force_fm);
    // The plan is held by value and so does not depend on the factory, which the next row
    // replaces.
    const auto plan = Build("<tuners>" + c.tuners + "</tuners>").PlanGuidedSpeechEnhancementNetwork();
    ASSERT_EQ(plan.has_value(), c.plan.has_value());
    if (!plan.has_value()) continue;
    EXPECT_EQ(plan->voip, c.plan->voip);
    EXPECT_EQ(plan->microphones, c.plan->microphones);
  }
}

// An adapter is made even without a telephony tuner; the tuners decide only whether it reports
// Quorv3 support. The hybrid therefore changes its answer with the property, from false when unset
// to true for "false".
TEST_F(FactoryTest, DspModeAdapterKnowsQuorv3AndHearsTheTelephonyConfiguration) {
  const struct {
    const char* name;
    std::string tuners;
    const char* force_fm;
    bool quorv3;
  } kCases[] = {
      {"no telephony tuner", "", "", false},
      {"quorv3", Tuner("quorv3", "telephony"), "", true},
      {"hybrid with ForteMedia forced", Tuner("fmquorv3hybrid", "telephony"), "", false},
      {"hybrid with ForteMedia not forced", Tuner("fmquorv3hybrid", "telephony"), "false", true},
      {"fortemedia", Tuner("fortemedia", "telephony"), "false", false},
  };
  // Kept to the end: the telephony configuration holds them.
  std::vector<std::unique_ptr<audio::tuner::DspModeAdapter>> adapters;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    android::base::SetProperty(kForceFmProperty, c.force_fm);
    Factory& factory = Build("<tuners>" + c.tuners + "</tuners>");
    ::platform::testing::LogCapture log;
    // Refers into the vector, and the next emplace_back() may move the elements, so it is used
    // within this row only. The adapter itself stays at its address.
    std::unique_ptr<audio::tuner::DspModeAdapter>& adapter =
        adapters.emplace_back(factory.CreateDspModeAdapter());
    ASSERT_NE(adapter, nullptr);
    // The cast is unchecked; it relies on CreateDspModeAdapter() making the UKT adapter.
    EXPECT_EQ(static_cast<audio::tuner::ukt::UktDspModeAdapter&>(*adapter).quorv3_supported(),
              c.quorv3);
    EXPECT_TRUE(telephony_configuration_.HasListener(adapter.get()));
    EXPECT_TRUE(log.Contains("CreateDspModeAdapter: create dsp mode", android::base::INFO, kTag));
  }
}

// With the library in place, the configuration alone decides: no gsenet entry gives null, three
// microphones give the capture variant, two with Quorv3 give the VoIP variant, and four are
// refused.
TEST_F(FactoryTest, SpeechEnhancementNetworkIsBuiltWithTheLibrary) {
  // Binary mode and the copy through rdbuf() keep each byte of the library, zero bytes included; a
  // formatted read would stop at white space.
  std::ifstream library(FAKE_SPEECH_ENHANCER_PATH, std::ios::binary);
  std::stringstream bytes;
  bytes << library.rdbuf();
  root_.WriteFile(audio::tuner::gsenet::GuidedSpeechEnhancementNetwork::kLibraryPath, bytes.str());

  EXPECT_EQ(Build("").CreateGuidedSpeechEnhancementNetwork(), nullptr);
  auto hdmic = Build("<tuners>" + Tuner("gsenet", "capture", {{"microphones", "3"}}) + "</tuners>")
                   .CreateGuidedSpeechEnhancementNetwork();
  ASSERT_NE(hdmic, nullptr);
  EXPECT_FALSE(hdmic->voip_enabled());
  // Each variant is asked for a processor under its own use-case name, "primary-capture" here and
  // "voip-gsenet-capture" for VoIP.
  EXPECT_NE(hdmic->BuildProcessor("primary-capture"), nullptr);
  auto voip = Build("<tuners>" + Tuner("gsenet", "capture", {{"microphones", "2"}}) +
                    Tuner("quorv3", "telephony") + "</tuners>")
                  .CreateGuidedSpeechEnhancementNetwork();
  ASSERT_NE(voip, nullptr);
  EXPECT_TRUE(voip->voip_enabled());
  EXPECT_NE(voip->BuildProcessor("voip-gsenet-capture"), nullptr);
  // Four microphones are more than the enhancer takes.
  EXPECT_EQ(Build("<tuners>" + Tuner("gsenet", "capture", {{"microphones", "4"}}) + "</tuners>")
                .CreateGuidedSpeechEnhancementNetwork(),
            nullptr);
}

// The order in the Extensions argument matters. With WavesNx first, its tuner is replaced by the
// one that follows and no interface remains; with WavesNx last it is kept, and its id 20088 is the
// single one listed. An unknown extension leaves the Waves tuner without an interface in the list.
TEST_F(FactoryTest, WavesTunerHandsOnOnlyTheKeptTransauralRuntimeInterface) {
  std::ifstream library(FAKE_MAHAL_PATH, std::ios::binary);
  std::stringstream bytes;
  bytes << library.rdbuf();
  root_.WriteFile(audio::tuner::waves::MaHalController::kLibraryPath, bytes.str());
  // Plain and Nx files are both present, so a missing file cannot be what empties the list in a
  // row. Their content does not matter to the fake controller.
  for (const char* file : {"waves_preset.mps", "waves_config.ini", "waves_preset_nx.mps",
                           "waves_config_nx.ini"}) {
    root_.WriteFile(std::string("/vendor/etc/waves/") + file, "x");
  }
  struct Row {
    const char* extensions;
    std::vector<int32_t> runtime_ids;
  };
  const Row rows[] = {
      // The Nx tuner built first is dropped: its interface must not be handed
      // on. The Waves tuner itself joins in the composition root.
      {"WavesNx,StereoSpatializerIndicator", {}},
      {"StereoSpatializerIndicator,WavesNx", {20088}},
      {"Unknown", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.extensions);
    Factory& factory = Build("<tuners>" +
                             Tuner("waves", "playback",
                                   {{"Sink", "SPK"}, {"Extensions", row.extensions}}) +
                             "</tuners>");
    // Held until the end of the row, because the interfaces listed by the factory are borrowed
    // from parts of these tuners.
    const auto tuners = factory.CreatePlaybackTuners();
    ASSERT_EQ(tuners.size(), 1u);
    std::vector<int32_t> ids;
    for (auto* runtime : factory.runtime_tuning_interfaces()) {
      ids.push_back(runtime->TuningId());
      const std::string command = "dsp_instance=1;waves_data=ping";
      // A write through the borrowed pointer shows that the listed object is alive and usable,
      // which comparing the ids alone would not make plain.
      EXPECT_TRUE(runtime->WriteBuffer(command.data(), command.size()));
    }
    EXPECT_EQ(ids, row.runtime_ids);
  }
}

// The voice-clarity request may be the argument's name, as here, or its value, as "Mode=PVX" in
// the tuner choice test. Only that wrapper is a vendor-parameter provider, so "both" gives two
// extensions but one provider. A compensation entry without a scenario is planned yet yields no
// extension.
TEST_F(FactoryTest, TelephonyExtensionsFollowTheConfiguration) {
  const std::string compensation =
      R"(<tuner type="telephony" name="TelephonySpeakerCompensation">
      <scenario condition="ScreenRotation:0" output="LeftChannel:l.txt RightChannel:r.txt"/>
      </tuner>)";
  struct Row {
    const char* name;
    std::string tuners;
    size_t extensions;
    size_t providers;
  };
  const Row rows[] = {
      {"both", Tuner("quorv3", "telephony", {{"PVX", "VoIPMode:Dl"}}) + compensation, 2, 1},
      {"voice clarity only", Tuner("quorv3", "telephony", {{"PVX", "VoIPMode:Dl"}}), 1, 1},
      {"compensation only", Tuner("quorv3", "telephony") + compensation, 1, 0},
      {"compensation without cases",
       Tuner("quorv3", "telephony") + Tuner("TelephonySpeakerCompensation", "telephony"), 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Factory& factory = Build("<tuners>" + row.tuners + "</tuners>");
    const std::optional<TelephonyTunerPlan> plan = factory.PlanTelephonyTuner();
    ASSERT_TRUE(plan.has_value());
    // The returned vector is a temporary and destroys the extensions at the end of this statement.
    // The next line may therefore count the listed providers but must not call them.
    EXPECT_EQ(factory.CreateTelephonyExtensions(*plan).size(), row.extensions);
    EXPECT_EQ(factory.vendor_parameter_providers().size(), row.providers);
  }
}

// Covers products that depend on a feature entry: first an empty configuration, then one with both
// features. The post-process switch needs the mere entry, sound dose also an argument.
TEST_F(FactoryTest, FeatureGatedProducts) {
  Factory& bare = Build("");
  EXPECT_FALSE(bare.PlanSoundDose().has_value());
  EXPECT_FALSE(bare.PlanPostProcessSwitch());
  EXPECT_EQ(bare.CreatePostProcessSwitch(), nullptr);
  // The composition root asks for it only with the feature.
  EXPECT_NE(bare.CreateMicrophoneCompensation(), nullptr);

  Factory& featured = Build(R"(<features><feature name="SoundDose">
      <argument name="Curves" value="mel"/></feature><feature name="PostProcessSwitch"/></features>)");
  // PlanSoundDose() answers an optional; comparing it with text fails for an empty one too, so no
  // separate has_value() check is needed.
  EXPECT_EQ(featured.PlanSoundDose(), "Curves=mel");
  EXPECT_TRUE(featured.PlanPostProcessSwitch());
  EXPECT_NE(featured.CreatePostProcessSwitch(), nullptr);
}

// A missing required argument ends the process instead of giving an empty plan. This differs from
// an argument that is present but unreadable, as the count "many" above falls back to 3.
TEST_F(FactoryTest, RequiredArgumentsStopTheProcess) {
  // In this style the child process starts the test binary anew and runs this test up to the death
  // statement, rather than just forking, which could deadlock when other threads hold locks.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Factory& sound_dose = Build(R"(<features><feature name="SoundDose"/></features>)");
  EXPECT_DEATH(sound_dose.PlanSoundDose(), "has no argument Curves");
  Factory& gsenet = Build("<tuners>" + Tuner("gsenet", "capture") + "</tuners>");
  EXPECT_DEATH(gsenet.PlanGuidedSpeechEnhancementNetwork(), "has no argument microphones");
}

// The limits are those of int32_t and values do not wrap: "0x80000000" is 2147483648, one above
// the maximum, and gives nothing rather than a negative number. Blanks may lead but not trail or
// follow a sign or "0x". A leading zero does not mean octal, and a sign is taken before decimal
// digits but not after "0x".
TEST(ParseConfigNumberTest, DecimalOrHexadecimal) {
  const struct {
    const char* text;
    std::optional<int32_t> value;
  } kCases[] = {
      {"10", 10},         {"  7", 7},        {"010", 10},          {"0x10", 16},
      {"0X1f", 31},       {"-5", -5},        {"2147483647", 2147483647},
      {"2147483648", std::nullopt},          {"-2147483649", std::nullopt},
      {"0x80000000", std::nullopt},          {"", std::nullopt},   {"0x", std::nullopt},
      {"12ms", std::nullopt},                {"+3", 3}, {"0x-1", std::nullopt},
      {"0x 1", std::nullopt},                {"- 1", std::nullopt}, {"1 ", std::nullopt},
  };
  for (const auto& c : kCases) {
    // The quotes make leading and trailing blanks and the empty text visible in a failure message.
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(ParseConfigNumber(c.text), c.value);
  }
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::platform
