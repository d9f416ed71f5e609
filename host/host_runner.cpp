// Runs audio-hal-service's start-up on the host simulator against a copy of
// the device tree in host/root (or HAL_ROOT when set), prints the services it
// registered, in order, and stops.
#include <android-base/logging.h>
#include <android/binder_process.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <aidl/android/hardware/audio/core/IModule.h>
#include <android/binder_manager.h>

#include "audio/hal/aidl/services/audio_hal_service.h"
#include "platform/binder/binder_testing.h"
#include "platform/paths/path_resolver.h"

#ifndef HOST_ROOT_DIR
#define HOST_ROOT_DIR ""
#endif

namespace {

// The simulation writes device files (/dev/snd, /proc/asound) under the
// root, so the runner works on a copy and leaves the source tree alone.
std::string CopyRoot(const std::string& source) {
  char pattern[] = "/tmp/hal_host_root.XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) return "";
  std::error_code ec;
  std::filesystem::copy(source, dir, std::filesystem::copy_options::recursive, ec);
  if (ec) {
    fprintf(stderr, "host runner: cannot copy %s: %s\n", source.c_str(), ec.message().c_str());
    return "";
  }
  return dir;
}

}  // namespace

int main(int, char** argv) {
  android::base::InitLogging(argv, android::base::StderrLogger);
  const char* env_root = getenv("HAL_ROOT");
  const std::string source = env_root != nullptr ? env_root : HOST_ROOT_DIR;
  const std::string root = CopyRoot(source);
  if (root.empty()) return 1;
  platform::SetPathRoot(root);
  printf("host runner: device root %s (copy of %s)\n", root.c_str(), source.c_str());
  fflush(stdout);

  vendor::zorbel::quenlith::audio::hal::services::StartAudioHalService();

  printf("audio-hal-service registered:\n");
  int index = 0;
  for (const std::string& name : platform::binder::RegisteredServices()) {
    printf("  %d. %s\n", ++index, name.c_str());
  }
  auto bluetooth = aidl::android::hardware::audio::core::IModule::fromBinder(ndk::SpAIBinder(
      AServiceManager_checkService("android.hardware.audio.core.IModule/bluetooth")));
  if (bluetooth != nullptr) {
    std::vector<aidl::android::media::audio::common::AudioPort> ports;
    std::vector<aidl::android::hardware::audio::core::AudioRoute> routes;
    bluetooth->getAudioPorts(&ports);
    bluetooth->getAudioRoutes(&routes);
    printf("bluetooth module: %zu ports, %zu routes\n", ports.size(), routes.size());
  }
  fflush(stdout);

  platform::binder::StopThreadPool();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  // The service's threads run until the process ends.
  _exit(0);
}
