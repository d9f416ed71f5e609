/*
 * Runs the effect factory over a temporary file root in which copies of one test library take the
 * place of the vendor effect libraries. The tests cover the order in which effects are listed,
 * creating and destroying them, the processing lists, and the merge of an XML configuration with
 * the built-in tables. Libraries and configuration have to be in place before CreateFactory(),
 * because Initialize() is what loads them. For that reason the plain fixture creates the factory
 * in its setup, while the configuration fixture leaves it to each test. What an offload effect
 * sends is read from the simulated DSP, which is shared by the whole process.
 */
#include "audio/hal/aidl/services/effect/factory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "audio/hal/aidl/audio/router/routing_graph.h"
#include "audio/hal/aidl/effect/equalizer.h"
#include "audio/hal/aidl/effect/haptic_volume.h"
#include "audio/hal/aidl/effect/spatializer.h"
#include "audio/hal/aidl/effect/visualizer.h"
#include "platform/sim/dsp/ukt_dsp.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::services::effect {
namespace {

namespace aidl_effect = ::aidl::android::hardware::audio::effect;
using hal::effect::ToString;
using hal::effect::UuidFromString;

class FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The project's test library stands in for every built-in library
    // except the haptic generator, which is missing.
    for (const auto& info : Factory::BuiltInLibraries()) {
      if (info.name == "libhapticgeneratoraidl.so") continue;
      InstallLibrary(info.name);
    }
    if (!HasFatalFailure()) CreateFactory();
  }

  // Copies the same test library under the given name. copy_file() without an overwrite option
  // throws when the target exists, so a name can be installed once per root.
  void InstallLibrary(const std::string& name) {
    std::filesystem::path target = root_.HostPath("/vendor/lib64/soundfx/" + name);
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(TEST_EFFECT_LIBRARY, target);
  }

  // May be called again: the new factory then replaces the old one. A failed ASSERT leaves just
  // this function, so tests that call it directly wrap it in ASSERT_NO_FATAL_FAILURE.
  void CreateFactory() {
    factory_ = ::ndk::SharedRefBase::make<Factory>();
    ASSERT_TRUE(factory_->Initialize(tuning_, mixer_));
  }

  // With the three filters unset the query returns every effect, and the order of the answer is
  // kept because the tests compare it.
  std::vector<std::string> AllUuids() {
    std::vector<Factory::Descriptor> all;
    EXPECT_TRUE(factory_->queryEffects(std::nullopt, std::nullopt, std::nullopt, &all).isOk());
    std::vector<std::string> uuids;
    for (const auto& descriptor : all) uuids.push_back(ToString(descriptor.common.id.uuid));
    return uuids;
  }

  // dump() writes to a file descriptor, so the text takes a detour through a temporary file, which
  // is removed before returning.
  std::string DumpText() {
    // A writable array, since mkstemp() replaces the six X characters in place.
    char path[] = "/tmp/factory_dump_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(factory_->dump(fd, nullptr, 0), STATUS_OK);
    close(fd);
    std::string text;
    FILE* file = fopen(path, "r");
    // c is an int so that EOF stays distinct from a byte of value 255. If the file could not be
    // opened the loop does not run and the text is empty.
    for (int c; file != nullptr && (c = fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    if (file != nullptr) fclose(file);
    unlink(path);
    return text;
  }

  platform::testing::TempRoot root_;
  utils::ukt::UktTuningCommands tuning_;
  utils::mixer::TinyalsaMixer mixer_;
  // Declared after the root, tuning and mixer, so it is destroyed before them.
  std::shared_ptr<Factory> factory_;
};

TEST_F(FactoryTest, QueryEffectsListsBuiltInLibrariesThenTheOffloadLibrary) {
  std::vector<Factory::Descriptor> all;
  ASSERT_TRUE(factory_->queryEffects(std::nullopt, std::nullopt, std::nullopt, &all).isOk());
  std::vector<std::string> uuids;
  for (const auto& descriptor : all) uuids.push_back(ToString(descriptor.common.id.uuid));
  // The expected list is built from the built-in table and then the offload library's descriptors.
  // Comparing whole vectors checks the order as well as the content.
  std::vector<std::string> expected;
  for (const auto& info : Factory::BuiltInLibraries()) {
    // Its file was not installed, so its effects must be absent from the listing even though the
    // table names them.
    if (info.name == "libhapticgeneratoraidl.so") continue;
    for (const auto& [uuid, proxy] : info.uuids) expected.push_back(uuid);
  }
  for (const auto& descriptor : factory_->offload_library()->GetDescriptors()) {
    expected.push_back(ToString(descriptor.common.id.uuid));
  }
  EXPECT_EQ(uuids, expected);
  EXPECT_EQ(all[0].common.id.proxy, UuidFromString("c8e70ecd-48ca-456e-8a4f-0002a5d5c51b"));
  // A table entry without a proxy must come out as an unset value, not as a zero UUID.
  EXPECT_FALSE(all[3].common.id.proxy.has_value());

  std::vector<Factory::Descriptor> equalizers;
  // Type and proxy filters apply together: an effect has to match both, which leaves one.
  ASSERT_TRUE(factory_
                  ->queryEffects(Factory::Descriptor::EFFECT_TYPE_UUID_EQUALIZER, std::nullopt,
                                 UuidFromString("c8e70ecd-48ca-456e-8a4f-0002a5d5c51b"),
                                 &equalizers)
                  .isOk());
  ASSERT_EQ(equalizers.size(), 1u);
  EXPECT_EQ(equalizers[0].common.name, "Equalizer Effect");
}

TEST_F(FactoryTest, TheFirstLibraryToClaimAUuidKeepsIt) {
  // Claims a single UUID that the listing already contains, so adding this library must change
  // nothing.
  auto duplicate = std::make_unique<ExternalLibrary>(
      "libbundleaidl.so",
      std::vector<std::pair<Factory::AudioUuid, std::optional<Factory::AudioUuid>>>{
          {UuidFromString("ce772f20-847d-11df-bb17-0002a5d5c51b"), std::nullopt}});
  std::vector<Factory::Descriptor> before;
  factory_->queryEffects(std::nullopt, std::nullopt, std::nullopt, &before);
  factory_->AddLibrary(std::move(duplicate));
  std::vector<Factory::Descriptor> after;
  factory_->queryEffects(std::nullopt, std::nullopt, std::nullopt, &after);
  // Compares full descriptors, so it would also notice if the later library had replaced the entry
  // in place.
  EXPECT_EQ(after, before);
}

TEST_F(FactoryTest, CreateAndDestroyGoThroughTheOwningLibrary) {
  std::shared_ptr<Factory::IEffect> effect;
  // A UUID that the factory cannot resolve is an error. This differs from the next case, where the
  // owning library is found but delivers no effect.
  EXPECT_EQ(factory_->createEffect(UuidFromString("97c4acd1-8b82-4f2f-832e-c2fe5d7a9931"), &effect)
                .getExceptionCode(),
            EX_ILLEGAL_ARGUMENT);
  // The software library fails the creation: OK without an effect.
  EXPECT_TRUE(
      factory_->createEffect(UuidFromString("ce772f20-847d-11df-bb17-0002a5d5c51b"), &effect)
          .isOk());
  // An OK status alone does not promise an effect: a caller has to check the pointer too.
  EXPECT_EQ(effect, nullptr);
  EXPECT_EQ(factory_->destroyEffect(nullptr).getExceptionCode(), EX_ILLEGAL_ARGUMENT);

  ASSERT_TRUE(factory_
                  ->createEffect(hal::effect::Equalizer::GetDescriptor().common.id.uuid, &effect)
                  .isOk());
  ASSERT_NE(effect, nullptr);
  Factory::IEffect::OpenEffectReturn ret;
  ASSERT_TRUE(effect->open({}, std::nullopt, &ret).isOk());
  ASSERT_TRUE(effect->command(aidl_effect::CommandId::START).isOk());
  // Interface version 3: an open, processing effect is stopped and closed.
  EXPECT_TRUE(factory_->destroyEffect(effect).isOk());
  // The local shared_ptr keeps the effect alive after destroyEffect(), so its state can still be
  // read. INIT shows that it was both stopped and closed, since close alone is refused while
  // processing.
  aidl_effect::State state;
  ASSERT_TRUE(effect->getState(&state).isOk());
  EXPECT_EQ(state, aidl_effect::State::INIT);
  // Destroying the same effect twice gives EX_ILLEGAL_STATE, which keeps it apart from the
  // EX_ILLEGAL_ARGUMENT for null.
  EXPECT_EQ(factory_->destroyEffect(effect).getExceptionCode(), EX_ILLEGAL_STATE);
}

TEST_F(FactoryTest, EveryOffloadEffectIsCreatedByItsOwnUuid) {
  // The haptic volume among them: its UUID is listed, so it is reachable.
  const auto haptic = hal::effect::HapticVolume::GetDescriptor().common.id.uuid;
  const auto uuids = AllUuids();
  EXPECT_NE(std::find(uuids.begin(), uuids.end(), ToString(haptic)), uuids.end());
  for (const auto& descriptor : factory_->offload_library()->GetDescriptors()) {
    SCOPED_TRACE(descriptor.common.name);
    std::shared_ptr<Factory::IEffect> effect;
    ASSERT_TRUE(factory_->createEffect(descriptor.common.id.uuid, &effect).isOk());
    ASSERT_NE(effect, nullptr);
    Factory::Descriptor own;
    ASSERT_TRUE(effect->getDescriptor(&own).isOk());
    // Compares the whole descriptor, so a UUID that led to another effect's implementation would
    // be caught.
    EXPECT_EQ(own, descriptor);
    EXPECT_TRUE(factory_->destroyEffect(effect).isOk());
  }
}

TEST_F(FactoryTest, ASpatializerOpenedOnTheRoutedOffloadOutputSendsItsConfigs) {
  for (const char* name : {"base", "mode_6_ch"}) {
    // Each file contains its own name, so the bytes that reach the DSP tell which file was sent.
    root_.WriteFile(std::string("/vendor/etc/spatializer/") + name, name);
  }
  // The simulated DSP outlives a single test, and commands left by earlier ones would otherwise be
  // counted below.
  platform::sim::UktDsp::Get().ClearCommands();
  // Routed and in Ambient mode before the effect exists.
  audio::Edge edge;
  edge.use_case = OffloadLibrary::kSpatializerUseCase;
  audio::RoutingGraph graph;
  graph.AddEdge(edge);
  // Both notifications reach the library before it has any spatializer. It therefore has to
  // remember route and mode and apply them to an effect created later.
  factory_->offload_library()->OnRoutingGraphChanged(graph);
  factory_->offload_library()->OnDspModePostChanged(audio::tuner::DspMode::kAmbient);

  std::shared_ptr<Factory::IEffect> effect;
  ASSERT_TRUE(factory_
                  ->createEffect(hal::effect::Spatializer::GetDescriptor().common.id.uuid, &effect)
                  .isOk());
  ASSERT_NE(effect, nullptr);
  using ::aidl::android::media::audio::common::AudioChannelLayout;
  aidl_effect::Parameter::Common common;
  // A 5.1 layout has six channels, which is what selects mode_6_ch. 480 frames at 48000 Hz are 10
  // ms.
  common.input.base.sampleRate = 48000;
  common.input.base.channelMask =
      AudioChannelLayout::make<AudioChannelLayout::layoutMask>(AudioChannelLayout::LAYOUT_5POINT1);
  common.input.frameCount = 480;
  common.output = common.input;
  Factory::IEffect::OpenEffectReturn ret;
  ASSERT_TRUE(effect->open(common, std::nullopt, &ret).isOk());
  std::vector<std::string> sent;
  for (const auto& command : platform::sim::UktDsp::Get().Commands()) {
    // Commands to other addresses are ignored, so the comparison is about the configuration files
    // and their order: base first, then the one for the channel count.
    if (command.address == platform::sim::UktAddress{22, 27, 0}) {
      sent.emplace_back(command.bytes.begin(), command.bytes.end());
    }
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"base", "mode_6_ch"}));
  EXPECT_TRUE(effect->close().isOk());
  EXPECT_TRUE(factory_->destroyEffect(effect).isOk());
}

TEST_F(FactoryTest, VoiceCommunicationProcessingHasTheEchoCancellerAndNoiseSuppression) {
  std::vector<Factory::Processing> processings;
  // No configuration file is written here, so this is the built-in list, with both the two effects
  // and their order fixed.
  ASSERT_TRUE(factory_->queryProcessing(std::nullopt, &processings).isOk());
  ASSERT_EQ(processings.size(), 1u);
  ASSERT_EQ(processings[0].ids.size(), 2u);
  EXPECT_EQ(processings[0].ids[0].common.name, "Acoustic Echo Canceler");
  EXPECT_EQ(processings[0].ids[1].common.name, "Noise Suppression");
}

// The three UUIDs differ in their last group and serve as the software part, the hardware part and
// the proxy. The malformed cases reuse the first one for a plain effect.
constexpr char kExtraUuid[] = "11111111-2222-3333-4444-555555555555";
constexpr char kExtraHwUuid[] = "11111111-2222-3333-4444-666666666666";
constexpr char kExtraProxyUuid[] = "11111111-2222-3333-4444-777777777777";

// A configuration with one new library (a proxy with a software and a
// hardware part), one library already built in, one effect naming no known
// library and processing for a built-in source and a stream type.
std::string GoodConfig() {
  // The leading std::string makes each + a string concatenation. One library is given by full path
  // and the other by bare file name, so both spellings are covered.
  return std::string(R"(<?xml version="1.0"?>
<audio_effects_conf version="2.0">
  <libraries>
    <library name="extra" path="/vendor/lib64/soundfx/libextraaidl.so"/>
    <library name="bundle" path="libbundleaidl.so"/>
  </libraries>
  <effects>
    <effectProxy name="extra" library="proxy" uuid=")") + kExtraProxyUuid + R"(">
      <libsw library="bundle" uuid=")" + kExtraUuid + R"("/>
      <libhw library="extra" uuid=")" + kExtraHwUuid + R"("/>
    </effectProxy>
    <effect name="bassboost" library="bundle" uuid="8631f300-72e2-11df-b57e-0002a5d5c51b"/>
    <effect name="orphan" library="nowhere" uuid="22222222-2222-3333-4444-555555555555"/>
  </effects>
  <preprocess>
    <stream type="voice_communication"><apply effect="bassboost"/></stream>
  </preprocess>
  <postprocess>
    <stream type="music"><apply effect="extra"/></stream>
  </postprocess>
</audio_effects_conf>
)";
}

class FactoryConfigTest : public FactoryTest {
 protected:
  // Does not call the base version, which would create the factory before a test has written its
  // configuration.
  void SetUp() override {
    for (const auto& info : Factory::BuiltInLibraries()) {
      if (info.name != "libhapticgeneratoraidl.so") InstallLibrary(info.name);
    }
    InstallLibrary("libextraaidl.so");
  }

  // The expected listing with the configured UUIDs in the middle. Needs an existing factory,
  // because the last part comes from its offload library.
  std::vector<std::string> BuiltInAndOffloadUuids(std::vector<std::string> between) {
    std::vector<std::string> expected;
    for (const auto& info : Factory::BuiltInLibraries()) {
      if (info.name == "libhapticgeneratoraidl.so") continue;
      for (const auto& [uuid, proxy] : info.uuids) expected.push_back(uuid);
    }
    expected.insert(expected.end(), between.begin(), between.end());
    for (const auto& descriptor : factory_->offload_library()->GetDescriptors()) {
      expected.push_back(ToString(descriptor.common.id.uuid));
    }
    return expected;
  }
};

TEST_F(FactoryConfigTest, ConfigurationLibrariesComeBetweenBuiltInAndOffloadLibraries) {
  platform::testing::LogCapture log;
  // Has to be written before CreateFactory(), as the file is read during initialization.
  root_.WriteFile(Factory::kConfigPath, GoodConfig());
  ASSERT_NO_FATAL_FAILURE(CreateFactory());
  // The two proxy parts are the only additions. The orphan effect names an undeclared library and
  // is left out, and the bass boost UUID still appears once, at its built-in place.
  EXPECT_EQ(AllUuids(), BuiltInAndOffloadUuids({kExtraUuid, kExtraHwUuid}));
  // The full path from the file is cut down to the library's file name.
  EXPECT_TRUE(log.Contains("loading from xml lib extra: libextraaidl.so")) << log.Dump();
  // The bass boost entry repeats a built-in UUID: its library adds nothing.
  EXPECT_TRUE(log.Contains("skip duplicated UUID 8631f300-72e2-11df-b57e-0002a5d5c51b"));

  std::vector<Factory::Descriptor> proxied;
  ASSERT_TRUE(factory_
                  ->queryEffects(std::nullopt, std::nullopt, UuidFromString(kExtraProxyUuid),
                                 &proxied)
                  .isOk());
  // Both parts carry the proxy's UUID, so filtering by it finds the software and the hardware
  // effect.
  EXPECT_EQ(proxied.size(), 2u);

  std::vector<Factory::Processing> processings;
  ASSERT_TRUE(factory_->queryProcessing(std::nullopt, &processings).isOk());
  ASSERT_EQ(processings.size(), 2u);
  // The configured source extends the built-in entry.
  ASSERT_EQ(processings[0].ids.size(), 3u);
  // The two built-in effects keep positions 0 and 1, and the configured one is appended at
  // position 2.
  EXPECT_EQ(ToString(processings[0].ids[2].common.id.uuid),
            "8631f300-72e2-11df-b57e-0002a5d5c51b");
  EXPECT_EQ(processings[1].type,
            Factory::Processing::Type::make<Factory::Processing::Type::streamType>(
                ::aidl::android::media::audio::common::AudioStreamType::MUSIC));
  // The stream applies one name, but that name is a proxy, so it expands to its two parts.
  ASSERT_EQ(processings[1].ids.size(), 2u);
  EXPECT_EQ(processings[1].ids[0].common.id.proxy, UuidFromString(kExtraProxyUuid));

  const std::string dump = DumpText();
  EXPECT_NE(dump.find("AIDL effects factory dump:"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Libraries (9):"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Proxy: " + std::string(kExtraProxyUuid)), std::string::npos) << dump;
  EXPECT_NE(dump.find("Library (libextraaidl.so):"), std::string::npos) << dump;
}

TEST_F(FactoryConfigTest, MalformedConfigurationsAreRefusedAndTheRestKept) {
  // config_uuids lists what must survive from the configuration, and log is a piece of the error
  // text that tells why the rest was dropped.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> config_uuids;
    const char* log;
  };
  const std::string extra = std::string(R"(<library name="extra" path="libextraaidl.so"/>)");
  // Damage is contained at different levels. Text that does not parse or has the wrong root yields
  // nothing. A bad UUID costs just its own effect, so b is still listed after a. A library without
  // a path takes the effects that refer to it along, and a proxy without parts adds no effect.
  const std::vector<Case> cases = {
      {"not xml", "<audio_effects_conf><libraries>", {}, "not well-formed"},
      {"wrong root", "<effects_conf/>", {}, "root is not <audio_effects_conf>"},
      {"empty", "", {}, "not well-formed"},
      {"bad uuid, rest kept",
       "<audio_effects_conf><libraries>" + extra +
           R"(</libraries><effects><effect name="a" library="extra" uuid="not-a-uuid"/>)"
           R"(<effect name="b" library="extra" uuid=")" + kExtraUuid +
           R"("/></effects></audio_effects_conf>)",
       {kExtraUuid}, "bad uuid"},
      {"library without path",
       R"(<audio_effects_conf><libraries><library name="extra"/></libraries><effects>)"
       R"(<effect name="b" library="extra" uuid=")" + std::string(kExtraUuid) +
           R"("/></effects></audio_effects_conf>)",
       {}, "needs attribute \"path\""},
      {"proxy without parts",
       "<audio_effects_conf><libraries>" + extra +
           R"(</libraries><effects><effectProxy name="p" library="extra" uuid=")" +
           kExtraProxyUuid + R"("/></effects></audio_effects_conf>)",
       {}, "has no <libsw> or <libhw>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so a message from an earlier one cannot satisfy the checks
    // below.
    platform::testing::LogCapture log;
    root_.WriteFile(Factory::kConfigPath, c.text);
    // All cases share one root and its installed libraries. Just the configuration changes, and a
    // new factory is built to read it.
    ASSERT_NO_FATAL_FAILURE(CreateFactory());
    // Built-in and offload effects must be listed in full whatever the configuration looks like.
    EXPECT_EQ(AllUuids(), BuiltInAndOffloadUuids(c.config_uuids));
    // The error has to name the configuration file, and the next check asks for the specific
    // reason, also at ERROR level.
    EXPECT_TRUE(log.Contains(std::string(Factory::kConfigPath), android::base::ERROR))
        << log.Dump();
    EXPECT_TRUE(log.Contains(c.log, android::base::ERROR)) << log.Dump();
  }
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::effect
