#include "audio/hal/aidl/utils/resources/resources.h"

#include <gtest/gtest.h>

#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::utils {
namespace {

TEST(ResourcesTest, SearchesOdmBeforeVendorAndAnswersEmptyWhenAbsent) {
  platform::testing::TempRoot root;
  root.WriteFile("/vendor/etc/mixer_paths.xml", "<mixer/>");
  root.WriteFile("/vendor/etc/audio_platform_configuration.xml", "x");
  root.WriteFile("/odm/etc/audio_platform_configuration.xml", "y");
  root.WriteFile("/vendor/etc/waves/waves_preset.mps", "p");
  root.MakeDir("/vendor/etc/mixer_paths_aidl.xml");  // a folder is not a file

  struct Case {
    const char* type;
    const char* name;
    const char* expected;
  } cases[] = {
      {"config", "mixer_paths.xml", "/vendor/etc/mixer_paths.xml"},
      {"config", "audio_platform_configuration.xml", "/odm/etc/audio_platform_configuration.xml"},
      {"config", "mixer_paths_aidl.xml", ""},
      {"config", "audio_policy_engine_configuration.xml", ""},
      {"waves", "waves_preset.mps", "/vendor/etc/waves/waves_preset.mps"},
      {"config", "../etc/mixer_paths.xml", ""},
      {"..", "mixer_paths.xml", ""},
      {"config", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.name);
    EXPECT_EQ(Resources::GetFilePath(c.type, c.name), c.expected);
  }
  EXPECT_EQ(Resources::GetFolderPath("waves"), "/vendor/etc/waves");
  EXPECT_EQ(Resources::GetFolderPath("compensation"), "");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::utils
