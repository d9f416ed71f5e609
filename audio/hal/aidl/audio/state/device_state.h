#pragma once

#include <aidl/android/hardware/audio/core/IModule.h>
#include <android-base/thread_annotations.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/vendor_parameter_provider.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

enum class CameraType : int32_t { kFront = 0, kBack = 1, kUnknown = 2 };

using ScreenRotation = ::aidl::android::hardware::audio::core::IModule::ScreenRotation;

// Told when the screen rotation, the screen state or the camera facing the
// user changes. Called on the setter's thread with the device state's mutex
// held, in list order; must not call back into the device state.
class DeviceStateListener {
 public:
  virtual ~DeviceStateListener() = default;
  virtual void OnScreenRotationChanged(ScreenRotation /*rotation*/) {}
  virtual void OnScreenStateChanged(bool /*on*/) {}
  virtual void OnCameraTypeChanged(CameraType /*type*/) {}
};

// Screen rotation, screen on/off and which camera faces the user; tells the
// listeners when one of them changes. Also the vendor-parameter provider for
// "vendor.tamsor.device.". Thread-safe: one mutex, held across notification.
// The listener list is filled once at start-up before any setter runs.
class DeviceState : public utils::Dumpable, public VendorParameterProvider {
 public:
  static constexpr char kPrefix[] = "vendor.tamsor.device.";
  static constexpr char kFoldedKey[] = "vendor.tamsor.device.folded";
  static constexpr char kCameraFacingKey[] = "vendor.tamsor.device.camera.facing";

  DeviceState() = default;
  ~DeviceState() override = default;
  DeviceState(const DeviceState&) = delete;
  DeviceState& operator=(const DeviceState&) = delete;

  void Dump(const utils::DumpsysInfo& info) override;
  virtual std::string ToYaml();
  const std::string& GetPrefix() const override { return prefix_; }
  std::optional<::aidl::android::hardware::audio::core::VendorParameter> GetParameter(
      const std::string& key) override;
  bool SetParameter(const ::aidl::android::hardware::audio::core::VendorParameter& parameter)
      override;

  // Start-up only.
  void AddListener(DeviceStateListener* listener);
  void SetScreenRotation(ScreenRotation rotation);
  void SetScreenState(bool on);

  ScreenRotation screen_rotation() const;
  bool screen_on() const;
  CameraType camera_type() const;

 private:
  const std::string prefix_ = kPrefix;
  mutable std::mutex mutex_;
  std::vector<DeviceStateListener*> listeners_ GUARDED_BY(mutex_);
  ScreenRotation screen_rotation_ GUARDED_BY(mutex_) = ScreenRotation::DEG_0;
  bool screen_on_ GUARDED_BY(mutex_) = false;
  CameraType camera_type_ GUARDED_BY(mutex_) = CameraType::kUnknown;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
