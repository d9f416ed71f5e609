#include "audio/hal/aidl/services/effect/factory.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "audio/hal/aidl/effect/equalizer.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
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
      std::filesystem::path target = root_.HostPath("/vendor/lib64/soundfx/" + info.name);
      std::filesystem::create_directories(target.parent_path());
      std::filesystem::copy_file(TEST_EFFECT_LIBRARY, target);
    }
    factory_ = ::ndk::SharedRefBase::make<Factory>();
    ASSERT_TRUE(factory_->Initialize(tuning_, mixer_));
  }

  platform::testing::TempRoot root_;
  utils::ukt::UktTuningCommands tuning_;
  utils::mixer::TinyalsaMixer mixer_;
  std::shared_ptr<Factory> factory_;
};

TEST_F(FactoryTest, QueryEffectsListsBuiltInLibrariesThenTheOffloadLibrary) {
  std::vector<Factory::Descriptor> all;
  ASSERT_TRUE(factory_->queryEffects(std::nullopt, std::nullopt, std::nullopt, &all).isOk());
  std::vector<std::string> uuids;
  for (const auto& descriptor : all) uuids.push_back(ToString(descriptor.common.id.uuid));
  std::vector<std::string> expected;
  for (const auto& info : Factory::BuiltInLibraries()) {
    if (info.name == "libhapticgeneratoraidl.so") continue;
    for (const auto& [uuid, proxy] : info.uuids) expected.push_back(uuid);
  }
  for (const auto& descriptor : factory_->offload_library()->GetDescriptors()) {
    expected.push_back(ToString(descriptor.common.id.uuid));
  }
  EXPECT_EQ(uuids, expected);
  EXPECT_EQ(all[0].common.id.proxy, UuidFromString("c8e70ecd-48ca-456e-8a4f-0002a5d5c51b"));
  EXPECT_FALSE(all[3].common.id.proxy.has_value());

  std::vector<Factory::Descriptor> equalizers;
  ASSERT_TRUE(factory_
                  ->queryEffects(Factory::Descriptor::EFFECT_TYPE_UUID_EQUALIZER, std::nullopt,
                                 UuidFromString("c8e70ecd-48ca-456e-8a4f-0002a5d5c51b"),
                                 &equalizers)
                  .isOk());
  ASSERT_EQ(equalizers.size(), 1u);
  EXPECT_EQ(equalizers[0].common.name, "Equalizer Effect");
}

TEST_F(FactoryTest, TheFirstLibraryToClaimAUuidKeepsIt) {
  auto duplicate = std::make_unique<ExternalLibrary>(
      "libbundleaidl.so",
      std::vector<std::pair<Factory::AudioUuid, std::optional<Factory::AudioUuid>>>{
          {UuidFromString("ce772f20-847d-11df-bb17-0002a5d5c51b"), std::nullopt}});
  std::vector<Factory::Descriptor> before;
  factory_->queryEffects(std::nullopt, std::nullopt, std::nullopt, &before);
  factory_->AddLibrary(std::move(duplicate));
  std::vector<Factory::Descriptor> after;
  factory_->queryEffects(std::nullopt, std::nullopt, std::nullopt, &after);
  EXPECT_EQ(after, before);
}

TEST_F(FactoryTest, CreateAndDestroyGoThroughTheOwningLibrary) {
  std::shared_ptr<Factory::IEffect> effect;
  EXPECT_EQ(factory_->createEffect(UuidFromString("97c4acd1-8b82-4f2f-832e-c2fe5d7a9931"), &effect)
                .getExceptionCode(),
            EX_ILLEGAL_ARGUMENT);
  // The software library fails the creation: OK without an effect.
  EXPECT_TRUE(
      factory_->createEffect(UuidFromString("ce772f20-847d-11df-bb17-0002a5d5c51b"), &effect)
          .isOk());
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
  aidl_effect::State state;
  ASSERT_TRUE(effect->getState(&state).isOk());
  EXPECT_EQ(state, aidl_effect::State::INIT);
  EXPECT_EQ(factory_->destroyEffect(effect).getExceptionCode(), EX_ILLEGAL_STATE);
}

TEST_F(FactoryTest, VoiceCommunicationProcessingHasTheEchoCancellerAndNoiseSuppression) {
  std::vector<Factory::Processing> processings;
  ASSERT_TRUE(factory_->queryProcessing(std::nullopt, &processings).isOk());
  ASSERT_EQ(processings.size(), 1u);
  ASSERT_EQ(processings[0].ids.size(), 2u);
  EXPECT_EQ(processings[0].ids[0].common.name, "Acoustic Echo Canceler");
  EXPECT_EQ(processings[0].ids[1].common.name, "Noise Suppression");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::effect
