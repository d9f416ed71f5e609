#pragma once

#include <aidl/android/hardware/audio/core/IModule.h>
#include <android-base/file.h>
#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/audio_environment.h"
#include "audio/hal/aidl/services/services.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::services::testing {

// A file of the host's device tree (HOST_ROOT).
inline std::string HostFile(const std::string& path) {
  std::string text;
  EXPECT_TRUE(android::base::ReadFileToString(std::string(HOST_ROOT) + path, &text)) << path;
  return text;
}

// The service built by the composition root over the host's configuration,
// mixer paths and simulated UKT card; the module is reached through its
// binder as the framework reaches it.
class HostServiceTest : public ::testing::Test {
 protected:
  using IModule = ::aidl::android::hardware::audio::core::IModule;

  void SetUp() override {
    android::base::SetProperty("persist.vendor.zorbel.audio.sound_card_retry_count", "1");
    for (const char* path :
         {"/vendor/etc/audio_platform_configuration.xml", "/vendor/etc/audio_platform_tuners.xml",
          "/vendor/etc/mixer_paths_aidl.xml"}) {
      root_.WriteFile(path, HostFile(path));
    }
    card_ = platform::sim::SoundCards::Install(HostFile("/sim/sound_cards/ukt.xml"));
    ASSERT_NE(card_, nullptr);
    environment_ = std::make_unique<audio::AudioEnvironment>();
    ASSERT_TRUE(environment_->SetUp());
    services_ = std::make_unique<Services>(*environment_);
    ASSERT_TRUE(services_->Initialize());
    // The speaker's calibration plays through the card: let it finish first.
    ASSERT_NE(services_->speaker(), nullptr);
    services_->speaker()->WaitForCalibration();
    module_ = IModule::fromBinder(services_->module_binder());
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    // The module goes with the services (and a stream a failed test left
    // open with it, while the router still exists).
    module_.reset();
    // The sound-card state stops calling its listeners before they go; the
    // environment outlives the devices that use its mixer.
    environment_->StopSoundCardState();
    services_.reset();
    environment_.reset();
    platform::sim::SoundCards::Reset();
  }

  static int32_t Code(const ::ndk::ScopedAStatus& status) { return status.getExceptionCode(); }
  audio::Router& router() { return *services_->router(); }
  int32_t PortId(const std::string& name) {
    auto port = router().GetPortDescriptor(name);
    EXPECT_TRUE(port.has_value()) << name;
    return port.has_value() ? port->id : -1;
  }
  // A configuration on a port as the framework makes one: the port's
  // suggestion, then that suggestion applied.
  int32_t SetConfig(const std::string& port_name) {
    ::aidl::android::media::audio::common::AudioPortConfig request, suggested, applied;
    request.portId = PortId(port_name);
    bool done = false;
    EXPECT_EQ(Code(module_->setAudioPortConfig(request, &suggested, &done)), EX_NONE);
    if (done) return suggested.id;
    suggested.portId = request.portId;
    EXPECT_EQ(Code(module_->setAudioPortConfig(suggested, &applied, &done)), EX_NONE);
    EXPECT_TRUE(done) << port_name;
    return applied.id;
  }
  // A new patch (id 0) or a change of an existing one; the patch's id.
  int32_t SetPatch(int32_t source, int32_t sink, int32_t id = 0) {
    ::aidl::android::hardware::audio::core::AudioPatch patch, out;
    patch.id = id;
    patch.sourcePortConfigIds = {source};
    patch.sinkPortConfigIds = {sink};
    EXPECT_EQ(Code(module_->setAudioPatch(patch, &out)), EX_NONE);
    return out.id;
  }

  platform::testing::TempRoot root_;
  std::shared_ptr<platform::sim::SoundCard> card_;
  std::unique_ptr<audio::AudioEnvironment> environment_;
  std::unique_ptr<Services> services_;
  std::shared_ptr<IModule> module_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::testing
