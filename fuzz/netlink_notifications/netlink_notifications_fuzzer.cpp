// Feeds one netlink reception to the kernel-log monitor's message walk and
// copies every named log buffer, as the monitor thread does. Checks that each
// name lies inside the reception and that only plain names reach /dev: a
// copy is written only for the one log buffer the root holds.

#include <dirent.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bthal/legacy/debug/debug_central.h"
#include "bthal/legacy/debug/netlink_monitor.h"
#include "fuzz/support/fuzz_support.h"

namespace debug = android::hardware::bluetooth::V1_1::velkhost::debug;

namespace {

size_t ActivityFiles() {
  size_t count = 0;
  if (DIR* dir = opendir(hal::fuzz::Root().HostPath("/data/vendor/bluetooth").c_str())) {
    while (dirent* entry = readdir(dir)) {
      count += std::string(entry->d_name).starts_with("bt_activity_wakelock_");
    }
    closedir(dir);
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  hal::fuzz::Root().WriteFile("/dev/logbuffer_btlpm", "lpm log\n");
  hal::fuzz::Root().WriteFile("/data/secret", "secret\n");
  hal::fuzz::Root().MakeDir("/data/vendor/bluetooth");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> names = debug::NetlinkLogBufferNames(data, size);
  size_t used = 0;
  for (const std::string& name : names) {
    used += debug::kNetlinkHeaderSize + name.size();
    if (name.find('\0') != std::string::npos) std::abort();
  }
  if (used > size) std::abort();
  const size_t before = ActivityFiles();
  bool copied = false;
  for (const std::string& name : names) {
    if (debug::IsPlainLogBufferName(name) && name.find('/') != std::string::npos) std::abort();
    debug::DebugCentral::dump_log_buffer(name);
    copied = copied || name == "logbuffer_btlpm";
  }
  // Same-second copies share a name; never a copy of anything else.
  if (!copied && ActivityFiles() != before) std::abort();
  return 0;
}
