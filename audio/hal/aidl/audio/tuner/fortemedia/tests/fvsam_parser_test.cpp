/*
 * Runs FvsamParser against fake shared libraries placed at the path it loads from. The first test
 * loads a working fake, looks up one configuration that has tuning and one that has none, and
 * reads the fake's own counters to see what the parser passed in. The second goes through the ways
 * loading can fail and checks that lookups are then refused.
 */
#include "audio/hal/aidl/audio/tuner/fortemedia/fvsam_parser.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "audio/hal/aidl/audio/tuner/fortemedia/testing/fake_fvsam_parser.h"
#include "audio/hal/aidl/audio/tuner/fortemedia/testing/fortemedia_fixture.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia {
namespace {

constexpr char kTag[] = "AHal::ForteMedia::FvsamParser";

class FvsamParserTest : public testing::ForteMediaFixture {
 protected:
  // The statistics of the library the parser loaded (the same object).
  FakeFvsamParserStats* Stats() {
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so null means the parser
    // has not loaded it. A normal dlopen would load it here and hide that.
    void* library = dlopen(platform::ResolvePath(FvsamParser::kLibraryPath).c_str(),
                           RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    auto stats = reinterpret_cast<decltype(&fake_fvsam_parser_stats)>(
        dlsym(library, "fake_fvsam_parser_stats"));
    // Gives back only the reference taken above. The parser's own reference keeps the library
    // mapped, so the function called next is still there; call Stats() only while an initialized
    // parser is alive.
    dlclose(library);
    return stats != nullptr ? stats() : nullptr;
  }
};

TEST_F(FvsamParserTest, LoadsFromTheVendorPathAndAnswers) {
  root_.WriteFile("/vendor/etc/fortemedia/db.bin", "db");
  {
    FvsamParser parser;
    platform::testing::LogCapture log;
    // The library is found through the path resolver, whatever the working
    // folder is.
    ASSERT_EQ(chdir("/"), 0);
    ASSERT_TRUE(parser.Initialize("/some/folder"));
    EXPECT_TRUE(log.Contains("LoadSymbolsToExternalHal: Dlsym successfully.", android::base::INFO,
                             kTag));
    FakeFvsamParserStats* stats = Stats();
    ASSERT_NE(stats, nullptr);
    EXPECT_STREQ(stats->folder, "/some/folder");

    fvsam_param_mode_cfg_t cfg{0, 0x20, 8, 2, 32000};
    fvsam_param_info_t info;
    std::memset(&info, 0, sizeof(info));
    ASSERT_TRUE(parser.GetTuningParameters(&cfg, &info));
    // The uplink data is raw bytes, so its length comes from uplink_size and not from a
    // terminating zero.
    EXPECT_EQ(std::string(static_cast<const char*>(info.uplink), info.uplink_size),
              "UL 0x20 c8 d2 r32000");
    EXPECT_EQ(info.mcps, 350u);
    EXPECT_TRUE(log.Contains(
        "GetTuningParameters:valid tuning for config device: 0x20,condition:8, direction:2, "
        "sample rate:32000, latency tx/rx: 20/10 ms, mcps:350",
        android::base::INFO, kTag));
    cfg.device_id = 0x63;  // the library has no tuning for it
    EXPECT_FALSE(parser.GetTuningParameters(&cfg, &info));
    // Neither the successful lookup nor the failed one may give the handle back while the parser
    // is still alive.
    EXPECT_EQ(stats->put_handles, 0);
  }
}

// After each kind of failure Initialize must return false, and a later lookup must fail too
// instead of using a handle that was never obtained.
TEST_F(FvsamParserTest, BrokenLibrariesLeaveNoHandle) {
  const struct {
    const char* name;
    const char* library;  // null: not installed
    const char* log;
    android::base::LogSeverity severity;
  } kCases[] = {
      {"no library", nullptr, nullptr, android::base::INFO},
      {"not a library", "", nullptr, android::base::INFO},
      {"no put entry point", FAKE_FVSAM_PARSER_WITHOUT_PUT_PATH,
       "Load: Failed to load fvsam_parser_put_handle", android::base::WARNING},
      {"a null handle", FAKE_FVSAM_PARSER_NULL_HANDLE_PATH,
       "Initialize: fvsam_parser_get_handle gave no usable handle", android::base::ERROR},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row, before anything is installed and before the parser resolves its
    // path.
    platform::testing::TempRoot root;
    // A path installs that fake library, null installs nothing, and the remaining case writes
    // plain text that dlopen cannot load.
    if (c.library != nullptr && *c.library != '\0') {
      InstallLibrary(c.library);
    } else if (c.library != nullptr) {
      root.WriteFile(FvsamParser::kLibraryPath, "garbage");
    }
    platform::testing::LogCapture log;
    FvsamParser parser;
    EXPECT_FALSE(parser.Initialize("/folder"));
    if (c.log != nullptr) {
      EXPECT_TRUE(log.Contains(c.log, c.severity, kTag));
    }
    // The same configuration succeeds in the test above, so the refusal here comes from the failed
    // load and not from the values.
    fvsam_param_mode_cfg_t cfg{0, 0x20, 8, 2, 32000};
    fvsam_param_info_t info;
    EXPECT_FALSE(parser.GetTuningParameters(&cfg, &info));
  }
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia
