// Keeps the latest screen rotation, screen state and camera facing, and pushes differences to
// registered listeners. Each setter takes the lock, compares with the stored value, stores the new
// one and notifies before unlocking, so listeners see changes in the order they were stored.
// Rotation and screen state arrive by direct calls, the camera facing through a vendor parameter.
// Listeners are held as raw pointers and stay in the list, so they must outlive the last setter
// call.
#define LOG_TAG "AHal::DeviceState"

#include "audio/hal/aidl/audio/state/device_state.h"

#include <aidl/android/media/audio/common/Int.h>
#include <android-base/logging.h>

#include <sstream>

#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

using ::aidl::android::hardware::audio::core::VendorParameter;

namespace {

std::string RotationName(ScreenRotation rotation) {
  switch (rotation) {
    case ScreenRotation::DEG_0: return "DEG_0";
    case ScreenRotation::DEG_90: return "DEG_90";
    case ScreenRotation::DEG_180: return "DEG_180";
    case ScreenRotation::DEG_270: return "DEG_270";
  }
  return std::to_string(static_cast<int32_t>(rotation));
}

std::string CameraName(CameraType type) {
  switch (type) {
    case CameraType::kFront: return "Front";
    case CameraType::kBack: return "Back";
    case CameraType::kUnknown: return "Unknown";
  }
  // Reached when the value has no enumerator: SetParameter casts the received integer without a
  // range check, so a facing of 5 is dumped as "5".
  return std::to_string(static_cast<int32_t>(type));
}

}  // namespace

// Current values are not replayed to a new listener, and one added twice is called twice per
// change.
void DeviceState::AddListener(DeviceStateListener* listener) {
  if (listener == nullptr) return;
  std::lock_guard lock(mutex_);
  listeners_.push_back(listener);
}

void DeviceState::SetScreenRotation(ScreenRotation rotation) {
  std::lock_guard lock(mutex_);
  if (rotation == screen_rotation_) return;
  screen_rotation_ = rotation;
  for (DeviceStateListener* listener : listeners_) listener->OnScreenRotationChanged(rotation);
}

void DeviceState::SetScreenState(bool on) {
  std::lock_guard lock(mutex_);
  if (on == screen_on_) return;
  screen_on_ = on;
  for (DeviceStateListener* listener : listeners_) listener->OnScreenStateChanged(on);
}

ScreenRotation DeviceState::screen_rotation() const {
  std::lock_guard lock(mutex_);
  return screen_rotation_;
}

bool DeviceState::screen_on() const {
  std::lock_guard lock(mutex_);
  return screen_on_;
}

CameraType DeviceState::camera_type() const {
  std::lock_guard lock(mutex_);
  return camera_type_;
}

// Parameters under this prefix can be set but not read back, whatever the key.
std::optional<VendorParameter> DeviceState::GetParameter(const std::string& /*key*/) {
  return std::nullopt;
}

bool DeviceState::SetParameter(const VendorParameter& parameter) {
  // The folded key is acknowledged without reading its payload, and neither state nor listeners
  // change.
  if (parameter.id == kFoldedKey) return true;
  if (parameter.id != kCameraFacingKey) return false;
  std::optional<::aidl::android::media::audio::common::Int> value;
  // The status covers a failed read, has_value() a read that succeeds but delivers no object;
  // dereferencing is valid only after both.
  if (parameter.ext.getParcelable(&value) != STATUS_OK || !value.has_value()) {
    LOG(ERROR) << __func__ << ": " << parameter.id << " without an integer value";
    return false;
  }
  const auto type = static_cast<CameraType>(value->value);
  std::lock_guard lock(mutex_);
  if (type != camera_type_) {
    camera_type_ = type;
    for (DeviceStateListener* listener : listeners_) listener->OnCameraTypeChanged(type);
  }
  return true;
}

std::string DeviceState::ToYaml() {
  using utils::dumpsys::YamlMapping;
  using utils::dumpsys::YamlSequence;
  std::lock_guard lock(mutex_);
  YamlMapping state;
  state.Put("Screen rotation", RotationName(screen_rotation_));
  state.Put("Camera type", CameraName(camera_type_));
  state.Put("Is screen on", screen_on_);
  YamlSequence listeners;
  for (DeviceStateListener* listener : listeners_) {
    std::ostringstream address;
    address << static_cast<const void*>(listener);
    listeners.Put(address.str());
  }
  state.Put("Register listeners", listeners);
  YamlMapping root;
  root.Put("Device state", state);
  return root.ToString();
}

// Takes no lock here because ToYaml locks the non-recursive mutex itself.
void DeviceState::Dump(const utils::DumpsysInfo& info) {
  utils::dumpsys::YamlScope::Dump(info, "device-state", utils::dumpsys::Yaml{ToYaml()});
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
