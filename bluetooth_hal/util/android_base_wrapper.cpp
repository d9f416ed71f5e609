/*
 * Passes property and parsing calls to android-base through virtual methods, on an instance that
 * tests can replace.
 */
#include "bluetooth_hal/util/android_base_wrapper.h"

#include <android-base/parseint.h>
#include <android-base/properties.h>

#include <atomic>

namespace bluetooth_hal::util {
namespace {

std::atomic<AndroidBaseWrapper*> g_override{nullptr};

}  // namespace

AndroidBaseWrapper& AndroidBaseWrapper::GetWrapper() {
  // Looked up on each call, so a swap affects the next GetWrapper but not references already
  // handed out. The override is not owned and must outlive its use.
  if (AndroidBaseWrapper* wrapper = g_override.load()) return *wrapper;
  static AndroidBaseWrapper* const kWrapper = new AndroidBaseWrapper();
  return *kWrapper;
}

void AndroidBaseWrapper::SetWrapperForTesting(AndroidBaseWrapper* wrapper) {
  g_override.store(wrapper);
}

std::string AndroidBaseWrapper::GetProperty(const std::string& key,
                                            const std::string& default_value) {
  return android::base::GetProperty(key, default_value);
}

bool AndroidBaseWrapper::GetBoolProperty(const std::string& key, bool default_value) {
  return android::base::GetBoolProperty(key, default_value);
}

bool AndroidBaseWrapper::SetProperty(const std::string& key, const std::string& value) {
  return android::base::SetProperty(key, value);
}

bool AndroidBaseWrapper::ParseUint(const std::string& text, uint8_t* out, uint8_t max) {
  // Parsing into a local leaves *out unchanged on failure: "300" with a max of 200 returns false.
  // A null out only checks the text.
  uint8_t value = 0;
  if (!android::base::ParseUint(text, &value, max)) return false;
  if (out != nullptr) *out = value;
  return true;
}

}  // namespace bluetooth_hal::util
