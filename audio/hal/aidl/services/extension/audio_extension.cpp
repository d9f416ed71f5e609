// Turns binder calls into calls on the telephony configuration and tuner, and remembers the PVX
// switches set here as a fallback for parameters the tuner has no value for. Rejected call types
// and networks are reported through the boolean result with an ok status, whereas unsupported
// calls return an error status. The handlers are built once, in the constructor, and two of them
// share its restart worker. Tuner changes take a separate path: SetRuntimeTuners installs the
// listeners, and a listener passes each change on to the callback list.
#define LOG_TAG "ASvc::AudioExtension"

#include "audio/hal/aidl/services/extension/audio_extension.h"

#include <android-base/logging.h>
#include <android-base/properties.h>

#include "audio/hal/aidl/services/extension/carrier_group.h"

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

namespace ext = ::aidl::vendor::zorbel::quenlith::audio::extension;

namespace {

::ndk::ScopedAStatus Unsupported() {
  // The code is service-specific, so a client can tell this refusal from a transport failure. The
  // calls that return it leave their output arguments as they were.
  return ::ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(
      AudioExtension::kUnsupportedError, "service is not supported.");
}

// Copies field by field so that the binder types stop at this boundary. Order is kept, and an
// empty list gives an empty result.
std::vector<audio::CallSession> ToCallSessions(const std::vector<ext::CallSession>& sessions) {
  std::vector<audio::CallSession> converted;
  converted.reserve(sessions.size());
  for (const ext::CallSession& session : sessions) {
    converted.push_back({.id = session.id, .status = session.status, .type = session.type});
  }
  return converted;
}

}  // namespace

// Members are initialised in declaration order, and the header declares restart_worker_ before the
// handlers, so its address is valid when two of them receive it. The camera listeners are moved
// out of `dependencies`; the initialisers after that read only its other fields.
AudioExtension::AudioExtension(Dependencies dependencies, const internal::SystemExit& exit,
                               RestartWorker::Sleep sleep)
    : telephony_configuration_(dependencies.telephony_configuration),
      telephony_tuner_(dependencies.telephony_tuner),
      restart_worker_(exit, std::move(sleep)),
      dc_handler_(utils::MakeServedObject<DcHandler>(&restart_worker_,
                                                     dependencies.telephony_tuner,
                                                     std::move(dependencies.camera_listeners))),
      telephony_handler_(utils::MakeServedObject<TelephonyHandler>(dependencies.telephony)),
      sensor_handler_(utils::MakeServedObject<SensorHandler>(dependencies.speaker)),
      audio_logger_handler_(utils::MakeServedObject<AudioLoggerHandler>(
          dependencies.use_case_manager, dependencies.stream_manager)),
      ferul_handler_(utils::MakeServedObject<FerulHandler>(&restart_worker_)),
      haptic_handler_(utils::MakeServedObject<HapticHandler>(dependencies.offload_library)) {}

// The body runs before any member is destroyed, so the worker is stopped while everything it might
// use still exists. The handler holders, declared after the worker, are then released before it.
AudioExtension::~AudioExtension() { restart_worker_.Stop(); }

::ndk::ScopedAStatus AudioExtension::updateCallStatus(const std::vector<CallSession>& sessions,
                                                      CallType type, bool* result) {
  for (const CallSession& session : sessions) {
    LOG(VERBOSE) << __func__ << ": id:" << session.id << ", CallStatus:" << session.status
                 << ", CallSessionType:" << session.type;
  }
  LOG(VERBOSE) << __func__ << ": CallType:" << toString(type);
  // Starts afresh on each call, and only the list matching `type` is filled. Two sessions with
  // type IMS give two ims_sessions and leave cs_sessions as constructed; nothing is merged with an
  // earlier call here.
  audio::CallState state;
  switch (type) {
    case CallType::IMS:
      state.ims_sessions = ToCallSessions(sessions);
      break;
    case CallType::CS:
      state.cs_sessions = ToCallSessions(sessions);
      break;
    // Returns before SetCallState, so a rejected type leaves the configuration's earlier state in
    // place.
    default:
      LOG(ERROR) << __func__ << ": invalid call type";
      *result = false;
      return ::ndk::ScopedAStatus::ok();
  }
  // A missing configuration is no error for the caller: the result is true either way.
  if (telephony_configuration_ != nullptr) telephony_configuration_->SetCallState(state);
  *result = true;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus AudioExtension::updateNetwork(const NetworkInfo& info, bool* result) {
  LOG(INFO) << __func__ << ": Rat:" << toString(info.rat) << ", Band:" << toString(info.band);
  // One unknown field rejects the whole update, so half-known data never reaches the
  // configuration.
  if (info.rat == ext::Rat::UNKNOWN || info.band == ext::Band::UNKNOWN) {
    *result = false;
    return ::ndk::ScopedAStatus::ok();
  }
  // The property is read on every update instead of being cached, so a changed SIM is noticed with
  // the next network report. The text "310260" gives group 1.
  const int32_t carrier =
      CarrierGroupOfOperatorText(android::base::GetProperty(kSimOperatorProperty, ""));
  if (telephony_configuration_ != nullptr) {
    telephony_configuration_->SetCellularInfo({.carrier = carrier,
                                               .network_rat = static_cast<int32_t>(info.rat),
                                               .network_band = static_cast<int32_t>(info.band)});
  }
  *result = true;
  return ::ndk::ScopedAStatus::ok();
}

// Callers pass in their cached flag and hold pvx_mutex_ meanwhile. The tuner's answer wins over
// the cache: an answer of false with `cached` true gives false.
void AudioExtension::GetPvxParameter(const char* key, bool cached, bool* value) {
  if (telephony_tuner_ == nullptr) return;
  *value = telephony_tuner_->GetParameter(key).value_or(cached);
}

// Reports no outcome, so the setters update their cached flag whether or not a tuner took the
// value.
void AudioExtension::SetPvxParameter(const char* key, bool value) {
  if (telephony_tuner_ != nullptr) telephony_tuner_->SetParameter(key, value);
}

::ndk::ScopedAStatus AudioExtension::getPvxEnabled(bool* enabled) {
  // The lock also covers the tuner call, so a getter cannot run between a setter's write to the
  // tuner and its update of the cached flag.
  std::lock_guard lock(pvx_mutex_);
  GetPvxParameter(kPvxEnabled, pvx_enabled_, enabled);
  LOG(INFO) << __func__ << ": " << *enabled;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus AudioExtension::setPvxEnabled(bool enabled) {
  LOG(INFO) << __func__ << ": " << enabled;
  std::lock_guard lock(pvx_mutex_);
  SetPvxParameter(kPvxEnabled, enabled);
  pvx_enabled_ = enabled;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus AudioExtension::getPvxVoipCoex(bool* enabled) {
  std::lock_guard lock(pvx_mutex_);
  GetPvxParameter(kPvxVoipCoex, pvx_voip_coex_, enabled);
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus AudioExtension::setPvxVoipCoex(bool enabled) {
  LOG(INFO) << __func__ << ": " << enabled;
  std::lock_guard lock(pvx_mutex_);
  SetPvxParameter(kPvxVoipCoex, enabled);
  pvx_voip_coex_ = enabled;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus AudioExtension::isPvxUnsupportedProtocolExisted(bool* existed) {
  // This value has no cached flag, hence no lock. A missing tuner and a missing parameter both
  // leave `value` empty and end as false.
  std::optional<bool> value;
  if (telephony_tuner_ != nullptr) value = telephony_tuner_->GetParameter(kPvxUnsupportedProtocol);
  if (!value.has_value()) {
    LOG(WARNING) << __func__ << ": property isn't existed";
    *existed = false;
    return ::ndk::ScopedAStatus::ok();
  }
  *existed = *value;
  return ::ndk::ScopedAStatus::ok();
}

// The tuner keeps the positive form, "supported".
::ndk::ScopedAStatus AudioExtension::getPvxUnsupported(bool* unsupported) {
  std::lock_guard lock(pvx_mutex_);
  // Like GetPvxParameter, this leaves the output unwritten when there is no tuner.
  if (telephony_tuner_ == nullptr) return ::ndk::ScopedAStatus::ok();
  // Only the tuner's answer is inverted: supported true becomes unsupported false. The cached flag
  // already has the negative form and is used as it is.
  const std::optional<bool> supported = telephony_tuner_->GetParameter(kPvxSupported);
  *unsupported = supported.has_value() ? !*supported : pvx_unsupported_;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus AudioExtension::setPvxUnsupported(bool unsupported) {
  LOG(INFO) << __func__ << ": " << unsupported;
  std::lock_guard lock(pvx_mutex_);
  // Inverted on the way to the tuner, so setting unsupported to true stores false under
  // kPvxSupported. The cached flag below keeps the caller's form.
  SetPvxParameter(kPvxSupported, !unsupported);
  pvx_unsupported_ = unsupported;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus AudioExtension::registerRuntimeTuningCallback(
    const std::shared_ptr<IRuntimeTuningCallback>&, bool*) {
  return Unsupported();
}

::ndk::ScopedAStatus AudioExtension::unregisterRuntimeTuningCallback(
    const std::shared_ptr<IRuntimeTuningCallback>&, bool*) {
  return Unsupported();
}

::ndk::ScopedAStatus AudioExtension::setRuntimeTuningBuffer(const RuntimeTuning&, bool*) {
  return Unsupported();
}

::ndk::ScopedAStatus AudioExtension::getRuntimeTuningBuffer(const RuntimeTuning&,
                                                            RuntimeTuning*) {
  return Unsupported();
}

::ndk::ScopedAStatus AudioExtension::getDcHandler(std::shared_ptr<ext::IDcHandler>* handler) {
  // Neither this getter nor the five below take a lock, because the holders are const members
  // filled by the constructor. Repeated calls hand out the same handler object.
  LOG(INFO) << __func__;
  *handler = dc_handler_.object;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus AudioExtension::getTelephonyHandler(
    std::shared_ptr<ext::ITelephonyHandler>* handler) {
  LOG(INFO) << __func__;
  *handler = telephony_handler_.object;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus AudioExtension::getSensorHandler(
    std::shared_ptr<ext::ISensorHandler>* handler) {
  LOG(INFO) << __func__;
  *handler = sensor_handler_.object;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus AudioExtension::getAudioLoggerHandler(
    std::shared_ptr<ext::IAudioLoggerHandler>* handler) {
  LOG(INFO) << __func__;
  *handler = audio_logger_handler_.object;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus AudioExtension::getFerulHandler(
    std::shared_ptr<ext::IFerulHandler>* handler) {
  LOG(INFO) << __func__;
  *handler = ferul_handler_.object;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus AudioExtension::getHapticHandler(
    std::shared_ptr<ext::IHapticHandler>* handler) {
  LOG(INFO) << __func__;
  *handler = haptic_handler_.object;
  return ::ndk::ScopedAStatus::ok();
}

// Replaces the whole set under one lock. The pointers must not be null, and tuners from the
// previous call must still be alive, since they are called once more to drop their listeners.
void AudioExtension::SetRuntimeTuners(
    const std::vector<audio::tuner::RuntimeTuningInterface*>& tuners) {
  std::lock_guard lock(listeners_mutex_);
  // The tuners hold raw pointers to the listeners that the map owns, so they must let go of them
  // before clear() destroys the objects.
  for (const auto& [tuner, listener] : listeners_) tuner->set_listeners({});
  listeners_.clear();
  for (audio::tuner::RuntimeTuningInterface* tuner : tuners) {
    // A second listener would replace the first in the tuner while the map
    // kept (and the tuner pointed at) only one of them.
    if (listeners_.contains(tuner)) continue;
    // Stays null for a tuner that does not notify. The tuner is still entered in the map, so a
    // repeated entry is skipped as well.
    std::unique_ptr<HalRuntimeTuningListener> listener;
    if (tuner->ShouldNotify()) {
      listener = std::make_unique<HalRuntimeTuningListener>(this, tuner->TuningId());
      tuner->set_listeners({listener.get()});
    }
    // Moving the unique_ptr does not move the listener itself, so the raw pointer given to the
    // tuner just above remains valid.
    listeners_.emplace(tuner, std::move(listener));
  }
}

// The callbacks are called with callbacks_mutex_ held, so changes from different tuners are
// delivered one at a time, and a callback that blocks holds up the rest.
void AudioExtension::HalRuntimeTuningListener::OnTuningChanged(std::vector<uint8_t> tuning) {
  std::lock_guard lock(extension_->callbacks_mutex_);
  auto& callbacks = extension_->callbacks_;
  for (auto it = callbacks.begin(); it != callbacks.end();) {
    // Any status other than ok removes the callback, so it has to return ok to stay in the list.
    if ((*it)->onTuningChanged(tuning_id_, tuning).isOk()) {
      ++it;
    } else {
      LOG(WARNING) << __func__ << ": runtime tuning callback is dead, removed from list.";
      // erase() returns the element after the removed one, so the iterator must not be advanced as
      // well. With callbacks A, B, C and B failing, it now stands on C.
      it = callbacks.erase(it);
    }
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
