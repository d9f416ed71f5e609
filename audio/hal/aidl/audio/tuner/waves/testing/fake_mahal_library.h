/*
 * Lets a test place a controller library where MaHalController looks for it and then steer the
 * loaded copy from outside. Install comes first, then Initialize opens the file, and from then on
 * the control calls reach the same loaded library through dlsym and share its state. Fail,
 * Support, Write and Notify need a controller that keeps the library open; Trace answers an empty
 * text without one.
 */
#pragma once

#include <dlfcn.h>

#include <fstream>
#include <sstream>
#include <string>

#include "audio/hal/aidl/audio/tuner/waves/mahalcontroller.h"
#include "audio/hal/aidl/audio/tuner/waves/testing/fake_mahalcontroller.h"
#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves::testing {

// Installs the test controller library under a temporary root and reaches
// its control entry points while a controller holds it loaded.
class FakeMahalLibrary {
 public:
  static void Install(const platform::testing::TempRoot& root, const char* host_library) {
    std::ifstream in(host_library, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    root.WriteFile(MaHalController::kLibraryPath, bytes.str());
  }

  // The calls since the last read, one line each.
  static std::string Trace() {
    // A longer trace is cut at 8191 characters, and the rest is gone because the library clears
    // the whole trace.
    char buffer[8192] = {};
    if (auto function = Control<FakeMahalTraceFunction>("fake_mahal_trace")) {
      function(buffer, sizeof(buffer));
    }
    return buffer;
  }
  static void Fail(const char* symbol, bool fail) {
    Control<FakeMahalFailFunction>("fake_mahal_fail")(symbol, fail ? 1 : 0);
  }
  static void Support(const char* feature) {
    Control<FakeMahalSupportFunction>("fake_mahal_support")(feature);
  }
  static uint32_t Write(uint32_t instance, const std::string& data, char* reply = nullptr,
                        uint32_t* reply_size = nullptr) {
    return Control<FakeMahalWriteFunction>("fake_mahal_write")(
        instance, data.data(), static_cast<uint32_t>(data.size()), reply, reply_size);
  }
  static uint32_t Notify(uint32_t instance, const std::string& data) {
    return Control<FakeMahalNotifyFunction>("fake_mahal_notify")(
        instance, data.data(), static_cast<uint32_t>(data.size()));
  }

 private:
  template <typename Function>
  static Function Control(const char* name) {
    // RTLD_NOLOAD only finds a library that is already open and does not load one. It still takes
    // a reference, which the dlclose below gives back, so the controller's own dlclose is not held
    // up by it.
    void* library = dlopen(platform::ResolvePath(MaHalController::kLibraryPath).c_str(),
                           RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    auto function = reinterpret_cast<Function>(dlsym(library, name));
    dlclose(library);  // a controller keeps it loaded
    return function;
  }
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves::testing
