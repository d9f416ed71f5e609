// Runs the services on the host simulator against the device tree in
// host/root (or HAL_ROOT when set) and prints what it did.
#include <android-base/logging.h>

#include <cstdio>
#include <string>

#include "platform/paths/path_resolver.h"

#ifndef HOST_ROOT_DIR
#define HOST_ROOT_DIR ""
#endif

int main(int, char** argv) {
  android::base::InitLogging(argv, android::base::StderrLogger);
  if (getenv("HAL_ROOT") == nullptr && HOST_ROOT_DIR[0] != '\0') {
    platform::SetPathRoot(HOST_ROOT_DIR);
  }
  printf("host runner: device root %s\n", platform::PathRoot().c_str());
  printf("host runner: no services built yet\n");
  return 0;
}
