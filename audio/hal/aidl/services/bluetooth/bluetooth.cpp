// Passes the framework's SCO and HFP settings to the Bluetooth device and returns what the device
// reports, which may differ from the request. The super wide band flag links the two halves of the
// class: SetParameter() stores it and setScoConfig() reads it, so a change takes effect with the
// next SCO call and not at once. Without a device both setters fail before any listener or the
// router is told.
#define LOG_TAG "ASvc::Bluetooth"

#include "audio/hal/aidl/services/bluetooth/bluetooth.h"

#include <aidl/android/media/audio/common/Boolean.h>
#include <android-base/logging.h>

#include <cmath>

#include "audio/hal/aidl/utils/interactionlogger/logger.h"

namespace vendor::zorbel::quenlith::audio::hal::services {

using ::aidl::android::media::audio::common::Boolean;
using ::ndk::ScopedAStatus;
using utils::interactionlogger::Logger;

ScopedAStatus Bluetooth::setScoConfig(const ScoConfig& in_config, ScoConfig* _aidl_return) {
  Logger& logger = Logger::GetInstance();
  // Set first, so that this call's entry already shows it.
  if (in_config.isEnabled.has_value()) logger.SetScoEnabled(in_config.isEnabled->value);
  auto entry = logger.CreateEntry(descriptor, __func__);
  entry->Put("in_config", in_config);
  LOG(INFO) << __func__ << ": " << in_config.toString();
  if (device_ == nullptr) {
    LOG(ERROR) << __func__ << ": null bluetooth_device";
    entry->SetExceptionCode(EX_UNSUPPORTED_OPERATION);
    return ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }
  // Only the copy is changed, so the log entry above keeps the mode that was asked for.
  ScoConfig config = in_config;
  if (super_wide_band_) config.mode = ScoConfig::Mode::SCO_SWB;
  const ScoConfig result = device_->SetScoConfig(config);
  entry->SetResult(result);

  // An absent isEnabled counts as off for the listeners. For example, a result with mode SCO_WB
  // and no isEnabled gives them UNSPECIFIED and NREC false.
  const bool enabled = result.isEnabled.has_value() && result.isEnabled->value;
  const ScoConfig::Mode mode = enabled ? result.mode : ScoConfig::Mode::UNSPECIFIED;
  const bool nrec = enabled && result.isNrecEnabled.has_value() && result.isNrecEnabled->value;
  for (audio::ScoListener* listener : sco_listeners_) {
    listener->OnScoModeChanged(mode);
    listener->OnScoNrecChanged(nrec);
  }
  // Here an absent value is not the same as off: the router keeps the SCO state it had.
  if (result.isEnabled.has_value()) router_.SetBtScoEnabled(result.isEnabled->value);
  {
    // Comes after the new SCO state is set, so that routing is re-evaluated with it. The block
    // limits how long the router's mutex is held.
    std::lock_guard lock(router_.mutex());
    router_.InvalidateLocked();
  }
  *_aidl_return = result;
  entry->SetExecutionTimeMs();
  return ScopedAStatus::ok();
}

ScopedAStatus Bluetooth::setHfpConfig(const HfpConfig& in_config, HfpConfig* _aidl_return) {
  auto entry = Logger::GetInstance().CreateEntry(descriptor, __func__);
  entry->Put("in_config", in_config);
  LOG(INFO) << __func__ << ": " << in_config.toString();
  // Puts the same code in the log entry and in the returned status, so the two cannot differ.
  auto fail = [&](int32_t code) {
    entry->SetExceptionCode(code);
    return ScopedAStatus::fromExceptionCode(code);
  };
  if (device_ == nullptr) {
    LOG(ERROR) << __func__ << ": null bluetooth_device";
    return fail(EX_UNSUPPORTED_OPERATION);
  }
  // An absent field is accepted, while 0 and negative rates are refused. Both checks run before
  // the device is called, so a bad field means that none of the request is applied.
  if (in_config.sampleRate.has_value() && in_config.sampleRate->value < 1) {
    LOG(ERROR) << __func__ << ": invalid sample rate";
    return fail(EX_ILLEGAL_ARGUMENT);
  }
  // Written so that NaN fails too.
  if (in_config.volume.has_value() && !(in_config.volume->value >= HfpConfig::VOLUME_MIN &&
                                        in_config.volume->value <= HfpConfig::VOLUME_MAX)) {
    LOG(ERROR) << __func__ << ": invalid volume";
    return fail(EX_ILLEGAL_ARGUMENT);
  }
  *_aidl_return = device_->SetHfpConfig(in_config);
  entry->SetResult(*_aidl_return);
  entry->SetExecutionTimeMs();
  return ScopedAStatus::ok();
}

const std::string& Bluetooth::GetPrefix() const {
  static const std::string kPrefix = "vendor.tamsor.sco.";
  return kPrefix;
}

std::optional<Bluetooth::VendorParameter> Bluetooth::GetParameter(const std::string& key) {
  if (key != kSuperWideBandKey) return std::nullopt;
  VendorParameter parameter;
  parameter.id = key;
  if (parameter.ext.setParcelable(Boolean{super_wide_band_}) != STATUS_OK) return std::nullopt;
  return parameter;
}

bool Bluetooth::SetParameter(const VendorParameter& parameter) {
  if (parameter.id != kSuperWideBandKey) return false;
  std::optional<Boolean> value;
  // A holder can be read without error and still give no value, so the status and the presence are
  // both checked. On failure the flag keeps its old value.
  if (parameter.ext.getParcelable(&value) != STATUS_OK || !value.has_value()) return false;
  super_wide_band_ = value->value;
  return true;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services
