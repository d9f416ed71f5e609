#include <android-base/logging.h>
#include <gmock/gmock.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  // Death tests fork; "threadsafe" re-executes the binary, which is safe with
  // the worker threads many suites start.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  android::base::SetMinimumLogSeverity(android::base::VERBOSE);
  // Temporary files of this process go to a folder of its own, removed when
  // the tests end: a re-executed death-test child inherits TMPDIR and dies
  // before its own clean-up would run.
  const char* tmp = getenv("TMPDIR");
  std::string scratch = std::string(tmp != nullptr ? tmp : "/tmp") + "/haltest.XXXXXX";
  const bool own_scratch = mkdtemp(scratch.data()) != nullptr;
  if (own_scratch) setenv("TMPDIR", scratch.c_str(), 1);
  const int result = RUN_ALL_TESTS();
  if (own_scratch) {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }
  return result;
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer: some tests fork a child that starts threads (as a
// service's death and restart do); Android's base library is not
// instrumented, so the sanitizer cannot see how its logging lock is
// published to the first threads that log; tests swap the process's logger
// (log capture) while workers of the code under test may still log, which
// only tests do; a service started whole runs until the process ends, as on
// a device, and its threads are never joined.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
extern "C" const char* __tsan_default_suppressions() {
  return "race:android::base::LogMessage::~LogMessage\n"
         "race:android::base::SetLogger\n"
         "thread:vendor::zorbel::quenlith::audio::hal::services::StartAudioHalService\n";
}
#endif
