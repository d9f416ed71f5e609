// Logs under the calling process's default tag.
#include "biometrics/face/morvath/sensors/sensors_api.h"

#include <android/binder_auto_utils.h>
#include <android/binder_manager.h>

#include <string>

#include "biometrics/face/morvath/sensors/single_instance.h"

namespace qelu {

using ::aidl::android::frameworks::sensorservice::ISensorManager;

std::shared_ptr<ISensorManager> RealSensorsApi::GetSensorManager() {
  const std::string instance = std::string(ISensorManager::descriptor) + "/default";
  // The raw binder comes back with a reference already taken, and SpAIBinder adopts it and
  // releases it on every return path.
  ndk::SpAIBinder binder(AServiceManager_checkService(instance.c_str()));
  if (binder.get() == nullptr) return nullptr;
  return ISensorManager::fromBinder(binder);
}

FakeSensorsApi::State::State() {
  // The flag is shared by all constructor calls: the first finds it clear and sets it, the next
  // finds it set and dies.
  static std::atomic_flag is_second_call = ATOMIC_FLAG_INIT;
  internal::CheckSingleInstance(is_second_call);
}

FakeSensorsApi::State& FakeSensorsApi::GetState() {
  // The state is created on first use and never deleted, so references to it stay valid until the
  // process ends.
  static State* state = new State();
  return *state;
}

std::shared_ptr<ISensorManager> FakeSensorsApi::GetSensorManager() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.sensor_manager;
}

}  // namespace qelu
