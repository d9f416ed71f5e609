// Forwards effect control calls to a controller library that is opened with dlopen at run time.
// Initialize opens the library, binds its entry points, creates a controller handle and hands over
// the tuning files; Deinitialize undoes this in reverse. The operations in between take the mutex,
// answer false without a handle or a bound entry, and turn the library's non-zero answer into
// true. The mutex stays held during the library call, so a callback that the library runs on the
// calling thread must not call back into the same controller.
#define LOG_TAG "AHal::MaHalController"

#include "audio/hal/aidl/audio/tuner/waves/mahalcontroller.h"

#include <android-base/logging.h>
#include <dlfcn.h>

#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves {

namespace {

uint32_t Number(InstanceId instance) { return static_cast<uint32_t>(instance); }

}  // namespace

std::string GetFoldedTypeString(FoldedType type) {
  switch (type) {
    case FoldedType::kClose:
      return "kClose";
    case FoldedType::kClamshell:
      return "kClamshell";
    case FoldedType::kOpen:
      return "kOpen";
    case FoldedType::kUnknown:
      return "kUnknown";
  }
  return std::to_string(static_cast<int32_t>(type));
}

// The && chain stops at the first failed Load, so entries after it keep the state they had.
// ma_is_feature_supported comes last: a library without it binds the fourteen entries before it
// and still gives false, and Initialize then returns before it calls ma_create.
bool MaHalController::LoadSymbolsToExternalHal() {
  // In table order; the first missing symbol stops the binding.
  const bool loaded = create_.Load(library_) && destroy_.Load(library_) &&
                      initialize_.Load(library_) && set_parameter_.Load(library_) &&
                      set_parameters_array_.Load(library_) && set_command_.Load(library_) &&
                      get_command_.Load(library_) && set_linklaws_value_.Load(library_) &&
                      register_notifier_.Load(library_) && wait_for_flush_.Load(library_) &&
                      flush_.Load(library_) && set_data_.Load(library_) &&
                      get_version_.Load(library_) && on_dsp_wakeup_.Load(library_) &&
                      is_feature_supported_.Load(library_);
  if (loaded) LOG(INFO) << __func__ << ": Dlsym successfully.";
  return loaded;
}

bool MaHalController::Initialize(WavesWriteCallback write_callback, void* context,
                                 const std::string& preset_path, const std::string& second_path,
                                 const std::string& config_path) {
  std::lock_guard lock(mutex_);
  if (library_ == nullptr) {
    // RTLD_NOW resolves the library's own undefined functions here, so a missing dependency shows
    // up as a null result and not at the first call.
    library_ = dlopen(platform::ResolvePath(kLibraryPath).c_str(), RTLD_NOW);
    if (library_ == nullptr) return false;
  }
  if (!LoadSymbolsToExternalHal()) return false;
  create_(&handle_, context);
  // Success of ma_create is judged by the handle, not by its return value. The preset and config
  // paths are required, while second_path may be empty and is then passed on as an empty string. A
  // false answer after creation leaves handle_ set, so Deinitialize is still needed to release it.
  if (handle_ == nullptr || preset_path.empty() || config_path.empty()) return false;
  return initialize_(handle_, preset_path.c_str(), second_path.c_str(), config_path.c_str(),
                     write_callback) != 0;
}

void MaHalController::Deinitialize() {
  std::lock_guard lock(mutex_);
  // The handle must go before the library, since ma_destroy is code inside it. Either pointer may
  // be null, so this also works after a failed Initialize or when called twice.
  if (handle_ != nullptr && destroy_) destroy_(handle_);
  // The null handle makes later operations answer false once the library is unloaded, whatever the
  // entries still hold.
  handle_ = nullptr;
  if (library_ != nullptr) dlclose(library_);
  library_ = nullptr;
}

bool MaHalController::SetParameter(InstanceId instance, uint32_t id, double value) {
  std::lock_guard lock(mutex_);
  if (handle_ == nullptr || !set_parameter_) return false;
  return set_parameter_(handle_, Number(instance), id, value) != 0;
}

bool MaHalController::SetParameterArray(InstanceId instance, const std::vector<uint32_t>& ids,
                                        const std::vector<double>& values) {
  std::lock_guard lock(mutex_);
  // One count is sent for both arrays, so unequal lengths are refused: three ids with two values
  // give false without a library call. Two empty vectors pass and send a count of 0.
  if (handle_ == nullptr || !set_parameters_array_ || ids.size() != values.size()) return false;
  return set_parameters_array_(handle_, Number(instance), static_cast<uint32_t>(ids.size()),
                               ids.data(), values.data()) != 0;
}

bool MaHalController::SetCommand(InstanceId instance, const std::string& command) {
  std::lock_guard lock(mutex_);
  if (handle_ == nullptr || !set_command_) return false;
  return set_command_(handle_, Number(instance), command.c_str()) != 0;
}

bool MaHalController::GetCommand(InstanceId instance, const std::string& command, char* reply,
                                 int capacity) {
  std::lock_guard lock(mutex_);
  if (handle_ == nullptr || !get_command_) return false;
  return get_command_(handle_, Number(instance), command.c_str(), reply, capacity) != 0;
}

bool MaHalController::SetLinklawsValue(InstanceId instance, uint32_t source, double a, double b) {
  std::lock_guard lock(mutex_);
  if (handle_ == nullptr || !set_linklaws_value_) return false;
  return set_linklaws_value_(handle_, Number(instance), source, a, b) != 0;
}

bool MaHalController::SetData(InstanceId instance, uint32_t id, const void* data, uint32_t size) {
  std::lock_guard lock(mutex_);
  if (handle_ == nullptr || !set_data_) return false;
  return set_data_(handle_, Number(instance), id, data, size) != 0;
}

bool MaHalController::WaitForFlush(InstanceId instance) {
  std::lock_guard lock(mutex_);
  if (handle_ == nullptr || !wait_for_flush_) return false;
  // Other operations on this controller block until the library's wait returns, because mutex_ is
  // held throughout.
  return wait_for_flush_(handle_, Number(instance)) != 0;
}

bool MaHalController::Flush(InstanceId instance) {
  std::lock_guard lock(mutex_);
  if (handle_ == nullptr || !flush_) return false;
  return flush_(handle_, Number(instance)) != 0;
}

bool MaHalController::GetVersion(InstanceId instance, const std::string& component, char* buffer,
                                 int capacity) {
  std::lock_guard lock(mutex_);
  if (handle_ == nullptr || !get_version_) return false;
  return get_version_(handle_, Number(instance), component.c_str(), buffer, capacity) != 0;
}

bool MaHalController::OnDspWakeup(InstanceId instance) {
  std::lock_guard lock(mutex_);
  if (handle_ == nullptr || !on_dsp_wakeup_) return false;
  return on_dsp_wakeup_(handle_, Number(instance)) != 0;
}

bool MaHalController::IsFeatureSupported(const std::string& feature) {
  LOG(INFO) << __func__ << ": " << feature;
  std::lock_guard lock(mutex_);
  if (handle_ == nullptr || !is_feature_supported_) return false;
  return is_feature_supported_(handle_, feature.c_str()) != 0;
}

bool MaHalController::RegisterNotifier(InstanceId instance, WavesNotifierCallback callback) {
  std::lock_guard lock(mutex_);
  if (handle_ == nullptr || !register_notifier_) return false;
  return register_notifier_(handle_, Number(instance), callback) != 0;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves
