// Linked into every fuzz target: silences the log so that runs stay fast and
// their output shows only what libFuzzer reports. LOG(FATAL) still aborts.

#include "fuzz/support/fuzz_support.h"

#include <android-base/logging.h>
#include <unistd.h>

#include <cstdlib>

namespace hal::fuzz {
namespace {

struct QuietLogs {
  QuietLogs() {
    if (std::getenv("HAL_FUZZ_LOG") != nullptr) return;  // set it to see the log
    android::base::SetLogger([](android::base::LogId, android::base::LogSeverity, const char*,
                                const char*, unsigned int, const char*) {});
  }
};

const QuietLogs quiet_logs;

}  // namespace

const platform::testing::TempRoot& Root() {
  static const platform::testing::TempRoot root;
  return root;
}

void ExitOnFatal() {
  android::base::SetAborter([](const char*) { _exit(0); });
}

}  // namespace hal::fuzz
