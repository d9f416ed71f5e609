#define LOG_TAG "ASvc::BluetoothA2dp"

#include "audio/hal/aidl/services/bluetooth/bluetooth_a2dp.h"

#include <aidl/android/media/audio/common/Int.h>
#include <android-base/logging.h>

#include "audio/hal/aidl/utils/interactionlogger/logger.h"

namespace vendor::zorbel::quenlith::audio::hal::services {

using ::ndk::ScopedAStatus;
using utils::interactionlogger::Logger;

namespace {
constexpr char kLowLatencyKey[] = "vendor.tamsor.a2dp.dynamic.low.latency";
}  // namespace

ScopedAStatus BluetoothA2dp::isEnabled(bool* _aidl_return) {
  if (device_ == nullptr) {
    LOG(WARNING) << __func__ << ": null bluetooth_device";
    *_aidl_return = false;
  } else {
    *_aidl_return = device_->IsA2dpEnabled();
  }
  LOG(INFO) << __func__ << ": enabled " << *_aidl_return;
  return ScopedAStatus::ok();
}

ScopedAStatus BluetoothA2dp::setEnabled(bool in_enabled) {
  Logger& logger = Logger::GetInstance();
  logger.SetA2dpDisabled(!in_enabled);
  auto entry = logger.CreateEntry(descriptor, __func__);
  entry->Put("in_enabled", in_enabled);
  LOG(INFO) << __func__ << ": " << in_enabled;
  auto finish = [&](ScopedAStatus status) {
    if (!status.isOk()) entry->SetExceptionCode(status.getExceptionCode());
    entry->SetExecutionTimeMs();
    return status;
  };
  if (device_ == nullptr) {
    LOG(ERROR) << __func__ << ": null bluetooth_device";
    return finish(ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE));
  }
  if (!device_->EnableA2dp(in_enabled)) {
    LOG(ERROR) << __func__ << ": failed to enable or disable";
    return finish(ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE));
  }
  router_.SetBtA2dpEnabled(in_enabled);
  {
    std::lock_guard lock(router_.mutex());
    router_.InvalidateLocked();
  }
  return finish(ScopedAStatus::ok());
}

ScopedAStatus BluetoothA2dp::supportsOffloadReconfiguration(bool* _aidl_return) {
  *_aidl_return = device_ != nullptr;
  if (device_ == nullptr) LOG(WARNING) << __func__ << ": null bluetooth_device";
  return ScopedAStatus::ok();
}

ScopedAStatus BluetoothA2dp::reconfigureOffload(const std::vector<VendorParameter>& in_parameters) {
  LOG(INFO) << __func__ << ": " << ::aidl::audio_internal::ToString(in_parameters);
  if (device_ == nullptr) {
    LOG(ERROR) << __func__ << ": null bluetooth_device";
    return ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }
  if (!device_->ReconfigureA2dp()) {
    LOG(ERROR) << __func__ << ": failed to reconfigure A2DP";
    return ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
  }
  return ScopedAStatus::ok();
}

const std::string& BluetoothA2dp::GetPrefix() const {
  static const std::string kPrefix = "vendor.tamsor.a2dp.";
  return kPrefix;
}

bool BluetoothA2dp::SetParameter(const VendorParameter& parameter) {
  if (parameter.id != kLowLatencyKey || device_ == nullptr) return false;
  std::optional<::aidl::android::media::audio::common::Int> value;
  if (parameter.ext.getParcelable(&value) != STATUS_OK || !value.has_value()) return false;
  device_->SetGameAndTalkbackDynamicLowLatencyToggle((value->value & 1) != 0,
                                                     (value->value & 2) != 0);
  device_->SetAllowSpatialAudioToggle((value->value & 4) != 0);
  return true;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services
