#include <android-base/logging.h>
#include <gmock/gmock.h>

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  // Death tests fork; "threadsafe" re-executes the binary, which is safe with
  // the worker threads many suites start.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  android::base::SetMinimumLogSeverity(android::base::VERBOSE);
  return RUN_ALL_TESTS();
}
