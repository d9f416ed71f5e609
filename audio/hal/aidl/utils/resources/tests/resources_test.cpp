/*
 * Builds small folder trees below a temporary root and checks which path each lookup picks, then
 * what the dump says about those lookups. The table of answers belongs to the process, so entries
 * from one test can still be present in the next.
 */
#include "audio/hal/aidl/utils/resources/resources.h"

#include <gtest/gtest.h>

#include <sstream>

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

  // "../etc/mixer_paths.xml" would lead from /vendor/etc back to a file that exists, so its empty
  // answer shows that the name was refused, not merely missed.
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
    // Names the failing row, since all rows share one EXPECT line.
    SCOPED_TRACE(std::string(c.type) + "/" + c.name);
    EXPECT_EQ(Resources::GetFilePath(c.type, c.name), c.expected);
  }
  EXPECT_EQ(Resources::GetFolderPath("waves"), "/vendor/etc/waves");
  EXPECT_EQ(Resources::GetFolderPath("compensation"), "");
}

TEST(ResourcesTest, DumpListsTheFoldersAndTheAnswers) {
  platform::testing::TempRoot root;
  root.WriteFile("/vendor/etc/audio/mixer_paths.xml", "<mixer/>");
  // A miss is remembered too, and shows up below as "not found".
  EXPECT_EQ(Resources::GetFilePath("config", "mixer_paths_aidl.xml"), "");
  EXPECT_EQ(Resources::GetFilePath("config", "mixer_paths.xml"),
            "/vendor/etc/audio/mixer_paths.xml");
  std::stringbuf out;
  Resources::Dump(DumpsysInfo{&out, 0, {"AUtl::Resources"}});
  const std::string text = out.str();
  // rfind() with position 0 can only match at the very start, which makes this a prefix check.
  EXPECT_EQ(text.rfind("Resources:\n  Search folders: /odm/etc /vendor/etc/audio /vendor/etc\n", 0),
            0u)
      << text;
  // Searched for rather than compared as a whole, because other lookups in the process may add
  // lines of their own.
  EXPECT_NE(text.find("  config/mixer_paths.xml: /vendor/etc/audio/mixer_paths.xml\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  config/mixer_paths_aidl.xml: not found\n"), std::string::npos) << text;
  std::stringbuf filtered;
  // The filter names a different section, so the dump must write nothing at all.
  Resources::Dump(DumpsysInfo{&filtered, 0, {"AHal::Router"}});
  EXPECT_EQ(filtered.str(), "");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::utils
