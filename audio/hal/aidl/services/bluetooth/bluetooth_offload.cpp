/*
 * Runs the enable, query and reconfigure operations for both A2DP and LE, reaching the right
 * device, router and logger methods through the member pointers in profile_. SetEnabled() is the
 * one operation that also changes the logger and the router; the others only talk to the device.
 * OFFLOAD_LOG reads profile_, so it works only inside the member functions.
 */
#include "audio/hal/aidl/services/bluetooth/bluetooth_offload.h"

#include <android-base/logging.h>

// Logs under the front end's tag; every message begins with the operation.
#define OFFLOAD_LOG(severity)                                                              \
  for (bool offload_log_on_ =                                                              \
           ::android::base::ShouldLog(::android::base::severity, profile_.log_tag);        \
       offload_log_on_; offload_log_on_ = false)                                           \
  ::android::base::LogMessage(__FILE__, __LINE__, ::android::base::severity, profile_.log_tag, \
                              -1)                                                          \
      .stream()

namespace vendor::zorbel::quenlith::audio::hal::services {

using ::ndk::ScopedAStatus;
using utils::interactionlogger::Logger;

ScopedAStatus BluetoothOffload::IsEnabled(bool* enabled) {
  if (device_ == nullptr) {
    OFFLOAD_LOG(WARNING) << "isEnabled: null bluetooth_device";
    *enabled = false;
  } else {
    *enabled = (device_->*profile_.is_enabled)();
  }
  OFFLOAD_LOG(INFO) << "isEnabled: enabled " << *enabled;
  return ScopedAStatus::ok();
}

ScopedAStatus BluetoothOffload::SetEnabled(bool enabled) {
  // The logger keeps the opposite sense: SetEnabled(false) stores disabled as true. It is set
  // before the entry is created, in the same order as in Bluetooth::setScoConfig().
  Logger& logger = Logger::GetInstance();
  (logger.*profile_.set_disabled)(!enabled);
  // From here each return goes through Finish(), so that failures are recorded in the entry as
  // well.
  auto entry = logger.CreateEntry(profile_.descriptor, "setEnabled");
  entry->Put("in_enabled", enabled);
  OFFLOAD_LOG(INFO) << "setEnabled: " << enabled;
  if (device_ == nullptr) {
    OFFLOAD_LOG(ERROR) << "setEnabled: null bluetooth_device";
    return entry->Finish(ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE));
  }
  // The device goes first. If it refuses, the router is not told and routing stays as it was.
  if (!(device_->*profile_.enable)(enabled)) {
    OFFLOAD_LOG(ERROR) << "setEnabled: failed to enable or disable";
    return entry->Finish(ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE));
  }
  (router_.*profile_.set_router_enabled)(enabled);
  {
    // Invalidated after the router has the new state, so that the re-evaluation uses it.
    std::lock_guard lock(router_.mutex());
    router_.InvalidateLocked();
  }
  return entry->Finish(ScopedAStatus::ok());
}

ScopedAStatus BluetoothOffload::SupportsReconfiguration(bool* supported) {
  *supported = device_ != nullptr;
  // The macro expands to a for loop that runs at most once, so it can be the body of an if without
  // braces, and its operands are not evaluated when the severity is off.
  if (device_ == nullptr) OFFLOAD_LOG(WARNING) << "supportsOffloadReconfiguration: null bluetooth_device";
  return ScopedAStatus::ok();
}

ScopedAStatus BluetoothOffload::Reconfigure(const std::vector<VendorParameter>& parameters) {
  // The parameters are used for this log line only and do not reach the device.
  OFFLOAD_LOG(INFO) << "reconfigureOffload: " << ::aidl::audio_internal::ToString(parameters);
  if (device_ == nullptr) {
    OFFLOAD_LOG(ERROR) << "reconfigureOffload: null bluetooth_device";
    return ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }
  // The device fetches the new codec configuration itself.
  if (!(device_->*profile_.reconfigure)()) {
    OFFLOAD_LOG(ERROR) << "reconfigureOffload: " << profile_.reconfigure_failure;
    return ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
  }
  return ScopedAStatus::ok();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services
