// Checks and forwards the framework's output bound to the back end, and relays the back end's
// exposure reports to the one registered client. Registration first hands a relay object to the
// back end and then stores the client, both under the mutex. A report later takes the opposite
// way: the relay finds the front end, copies its client reference under the mutex and calls the
// client after releasing it.
#define LOG_TAG "AHal::SoundDose"

#include "audio/hal/aidl/audio/sound_dose/sound_dose.h"

#include <android-base/logging.h>

namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose {

using ::ndk::ScopedAStatus;

namespace {
// Both ends are accepted: 80 and 100 pass, 79.9 does not.
constexpr float kMinRs2DbA = 80.0f;
constexpr float kMaxRs2DbA = 100.0f;
}  // namespace

SoundDose::SoundDose(SoundDoseImpl* implementation) : implementation_(implementation) {
  CHECK(implementation_ != nullptr) << "SoundDose: no sound-dose implementation";
}

ScopedAStatus SoundDose::setOutputRs2UpperBound(float in_rs2ValueDbA) {
  // Written so that NaN fails too.
  if (!(in_rs2ValueDbA >= kMinRs2DbA && in_rs2ValueDbA <= kMaxRs2DbA)) {
    LOG(ERROR) << __func__ << ": RS2 value is invalid: " << in_rs2ValueDbA;
    return ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
  }
  std::lock_guard lock(mutex_);
  // A valid value the back end can't take gets its own error, distinct from an out-of-range
  // argument.
  if (!implementation_->SetOutputRs2(in_rs2ValueDbA)) {
    return ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }
  return ScopedAStatus::ok();
}

ScopedAStatus SoundDose::getOutputRs2UpperBound(float* _aidl_return) {
  std::lock_guard lock(mutex_);
  *_aidl_return = implementation_->rs2_value_dba();
  return ScopedAStatus::ok();
}

ScopedAStatus SoundDose::registerSoundDoseCallback(
    const std::shared_ptr<IHalSoundDoseCallback>& in_callback) {
  if (in_callback == nullptr) {
    LOG(ERROR) << __func__ << ": callback is nullptr";
    return ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
  }
  std::lock_guard lock(mutex_);
  // No method clears the client, so the first successful registration lasts for the life of this
  // object.
  if (client_callback_ != nullptr) {
    LOG(ERROR) << __func__ << ": a callback is already registered";
    return ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
  }
  if (own_callback_ == nullptr) {
    // Made by SharedRefBase::make, so ref() answers; the relay holds it weakly.
    std::shared_ptr<SoundDose> self = ref<SoundDose>();
    if (self == nullptr) {
      LOG(ERROR) << __func__ << ": failed to allocate sound_dose_impl_callback_";
      return ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
    }
    // The relay is kept when the back end refuses it, so a later attempt reuses it. A strong
    // reference inside it would form a cycle, since this object owns the relay.
    own_callback_ = std::make_shared<Callback>(self);
  }
  // A report arriving on another thread during this call waits in Client for the mutex and then
  // sees the client stored below.
  if (!implementation_->SetCallback(own_callback_)) {
    LOG(ERROR) << __func__ << ": the implementation refused the callback";
    return ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
  }
  // Stored only after the back end has agreed, so a failed registration can be tried again.
  client_callback_ = in_callback;
  return ScopedAStatus::ok();
}

std::shared_ptr<SoundDose::IHalSoundDoseCallback> SoundDose::Callback::Client(
    const char* operation) {
  std::shared_ptr<SoundDose> sound_dose = sound_dose_.lock();
  if (sound_dose == nullptr) {
    LOG(ERROR) << operation << ": sound_dose_ is nullptr";
    return nullptr;
  }
  // Declared after `sound_dose`, so the mutex is released before a possibly last reference to its
  // owner goes away.
  std::lock_guard lock(sound_dose->mutex_);
  // Null as long as no client has registered; the report is then dropped without a log entry.
  return sound_dose->client_callback_;
}

// True means that a client was there to call; the status of the call itself is ignored.
bool SoundDose::Callback::OnMomentaryExposureWarning(float level,
                                                     const SoundDoseImpl::AudioDevice& device) {
  std::shared_ptr<IHalSoundDoseCallback> client = Client(__func__);
  if (client == nullptr) return false;
  // Outside the mutex; the reference keeps the client alive for the call.
  (void)client->onMomentaryExposureWarning(level, device);
  return true;
}

bool SoundDose::Callback::OnNewMelValues(const SoundDoseImpl::MelRecord& record,
                                         const SoundDoseImpl::AudioDevice& device) {
  std::shared_ptr<IHalSoundDoseCallback> client = Client(__func__);
  if (client == nullptr) return false;
  (void)client->onNewMelValues(record, device);
  return true;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose
