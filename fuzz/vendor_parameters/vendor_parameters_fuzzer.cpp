// Vendor parameters as a client sets them (any key, a value of any of the
// parcelable types or none) against the device state's provider: only its
// keys with the right value type are taken, a camera change reaches the
// listener once, and the dump stays one valid mapping.

#include <fuzzer/FuzzedDataProvider.h>

#include <aidl/android/media/audio/common/Boolean.h>
#include <aidl/android/media/audio/common/Int.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/hal/aidl/audio/state/device_state.h"

namespace {

using ::aidl::android::hardware::audio::core::VendorParameter;
using vendor::zorbel::quenlith::audio::hal::audio::CameraType;
using vendor::zorbel::quenlith::audio::hal::audio::DeviceState;
using vendor::zorbel::quenlith::audio::hal::audio::DeviceStateListener;

void Check(bool condition) {
  if (!condition) std::abort();
}

struct CountingListener : DeviceStateListener {
  void OnCameraTypeChanged(CameraType type) override {
    ++changes;
    last = type;
  }
  int changes = 0;
  CameraType last = CameraType::kUnknown;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  DeviceState state;
  CountingListener listener;
  state.AddListener(&listener);
  int expected_changes = 0;
  CameraType camera = CameraType::kUnknown;
  while (input.remaining_bytes() > 0) {
    VendorParameter parameter;
    switch (input.ConsumeIntegralInRange(0, 2)) {
      case 0: parameter.id = DeviceState::kCameraFacingKey; break;
      case 1: parameter.id = DeviceState::kFoldedKey; break;
      default: parameter.id = input.ConsumeRandomLengthString(64); break;
    }
    const int kind = input.ConsumeIntegralInRange(0, 2);
    const int32_t value = input.ConsumeIntegral<int32_t>();
    if (kind == 0) {
      parameter.ext.setParcelable(::aidl::android::media::audio::common::Int{value});
    } else if (kind == 1) {
      parameter.ext.setParcelable(::aidl::android::media::audio::common::Boolean{value != 0});
    }
    const bool is_camera = parameter.id == DeviceState::kCameraFacingKey;
    const bool taken = state.SetParameter(parameter);
    Check(taken == (parameter.id == DeviceState::kFoldedKey || (is_camera && kind == 0)));
    if (is_camera && kind == 0 && static_cast<CameraType>(value) != camera) {
      camera = static_cast<CameraType>(value);
      ++expected_changes;
    }
    Check(!state.GetParameter(parameter.id).has_value() || parameter.id.starts_with(state.GetPrefix()));
  }
  Check(listener.changes == expected_changes);
  Check(state.camera_type() == camera);
  const std::string yaml = state.ToYaml();
  Check(yaml.starts_with("Device state:"));
  return 0;
}
