// Answers the audio HAL's module calls by checking each request and passing it to the router, the
// stream manager or the device state. Port, route, patch and stream calls run under mutex_, with
// the router's own mutex taken inside it where its port tables are read directly. Opening a stream
// leads from a port configuration to a use case, a session, a stream, its queues, its workers and
// finally the binder front end that owns them. Mic mute has a separate lock, and its stored value
// is applied to streams opened later. Initialize and the setters supply collaborators, several of
// which may be null.
#define LOG_TAG "ASvc::Module"

#include "audio/hal/aidl/services/module/module.h"

#include "audio/hal/aidl/soundtrigger/sound_trigger_hal.h"

#include <aidl/android/media/audio/common/AudioInputFlags.h>
#include <aidl/android/media/audio/common/AudioOutputFlags.h>
#include <android-base/logging.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <regex>
#include <string>

#include "audio/hal/aidl/services/core/stream/stream_in.h"
#include "audio/hal/aidl/services/core/stream/stream_out.h"
#include "audio/hal/aidl/services/core/stream/workers.h"
#include "audio/hal/aidl/services/module/command_argument.h"
#include "audio/hal/aidl/utils/channels/channel_count.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/interactionlogger/logger.h"
#include "audio/hal/aidl/utils/resources/resources.h"

namespace vendor::zorbel::quenlith::audio::hal::services::module {

namespace {

using ::aidl::android::hardware::audio::core::IModule;
using ::aidl::android::hardware::audio::core::ModuleDebug;
using ::aidl::android::hardware::audio::core::MmapBufferDescriptor;
using ::aidl::android::media::audio::common::AudioInputFlags;
using ::aidl::android::media::audio::common::AudioIoFlags;
using ::aidl::android::media::audio::common::AudioMMapPolicy;
using ::aidl::android::media::audio::common::AudioMMapPolicyInfo;
using ::aidl::android::media::audio::common::AudioMMapPolicyType;
using ::aidl::android::media::audio::common::AudioOutputFlags;
using ::aidl::android::media::audio::common::AudioPortConfig;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::ndk::ScopedAStatus;
using utils::interactionlogger::Entry;
using utils::interactionlogger::Logger;

ScopedAStatus Error(int32_t code) { return ScopedAStatus::fromExceptionCode(code); }

// One entry of the interaction log, made on entry to a call (before any
// lock) and completed by Finish() with the call's status.
class LoggedCall {
 public:
  explicit LoggedCall(const char* method)
      : entry_(Logger::GetInstance().CreateEntry(IModule::descriptor, method)) {}

  // Returns the call itself so that arguments can be chained. Values are recorded when Arg runs,
  // so they are in the entry even if the call then fails.
  template <typename T>
  LoggedCall& Arg(const std::string& name, const T& value) {
    entry_->Put(name, value);
    return *this;
  }
  // Records the value beside the status. The list getters pass just the element count, so the log
  // does not hold whole port or route tables.
  template <typename T>
  void Result(const T& value) {
    entry_->SetResult(value);
  }
  // The status is moved into the entry and handed back by it, so a caller has to return this
  // result, not the status it passed in. It belongs at the very end of each path: the entry is
  // completed first, then the logger folds repeated entries and trims itself with this one
  // included.
  ScopedAStatus Finish(ScopedAStatus status) {
    ScopedAStatus result = entry_->Finish(std::move(status));
    Logger& logger = Logger::GetInstance();
    logger.FoldContiguousDuplicatedEntry();
    logger.Balance();
    return result;
  }

 private:
  std::shared_ptr<Entry> entry_;
};

// A text shorter than the prefix compares unequal, so it needs no length check. An empty prefix
// matches every text.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The tag is tested first because reading the input member of a union that holds output flags
// aborts. The enum value is a bit position: a flag with value 3 is tested with the mask 8.
bool HasInputFlag(const AudioIoFlags& flags, AudioInputFlags flag) {
  return flags.getTag() == AudioIoFlags::Tag::input &&
         (flags.get<AudioIoFlags::Tag::input>() & (1 << static_cast<int32_t>(flag))) != 0;
}

// An input port gives false here even if the same bit is set in its own flags, since input and
// output flags number their bits separately.
bool HasOutputFlag(const AudioIoFlags& flags, AudioOutputFlags flag) {
  return flags.getTag() == AudioIoFlags::Tag::output &&
         (flags.get<AudioIoFlags::Tag::output>() & (1 << static_cast<int32_t>(flag))) != 0;
}

std::string FlagsText(const std::optional<AudioIoFlags>& flags) {
  return flags.has_value() ? flags->toString() : "nullopt";
}

// Missing flags match neither direction, so both open calls refuse such a configuration. That
// refusal is also what allows them to dereference the optional flags afterwards.
bool IsDirection(const std::optional<AudioIoFlags>& flags, AudioIoFlags::Tag tag) {
  return flags.has_value() && flags->getTag() == tag;
}

// An exclusive limit: 1048575 frames is the largest request accepted.
constexpr int64_t kMaxBufferSizeFrames = 1048576;

}  // namespace

// A card id of -1 means that there is no sound card, in which case opening a stream skips the wait
// for the audio subsystem. The mixer and router are kept by reference and pointer, not owned, so
// both must outlive the module.
Module::Module(int sound_card_id, utils::mixer::Mixer& mixer, audio::Router* router)
    : router_(router),
      sound_card_id_(sound_card_id),
      sound_card_present_(sound_card_id != -1),
      mixer_(mixer),
      routing_invalidation_(*router),
      stream_manager_(mixer) {
  CHECK(router_ != nullptr);
  // The lookup captures the router pointer and not the module, so it depends only on the router's
  // lifetime.
  stream_manager_.SetPortConfigLookup(
      [router](int32_t id) { return router->GetPortConfigOptional(id); });
  std::lock_guard lock(mutex_);
  // Both builders exist from construction on, without their optional helpers, because the open
  // calls use them without testing for a value. Initialize replaces them once the helpers are
  // known.
  output_stream_builder_.emplace(sound_card_id_, &mixer_, nullptr);
  input_stream_builder_.emplace(sound_card_id_, &mixer_, nullptr, nullptr, nullptr);
}

// Stores the collaborators and rebuilds both stream builders with them, since a builder gets its
// helpers at construction. Holding mutex_ keeps an open call from using a builder while it is
// replaced. The pointers are not owned, and the result is true on every path.
bool Module::Initialize(audio::tuner::TelephonyTuner* telephony_tuner,
                        hal::soundtrigger::SoundTriggerHal* sound_trigger_hal,
                        audio::MicrophoneControlInterface* microphone_control,
                        audio::tuner::gsenet::GuidedSpeechEnhancementNetwork*
                            speech_enhancement_network) {
  std::lock_guard lock(mutex_);
  telephony_tuner_ = telephony_tuner;
  sound_trigger_hal_ = sound_trigger_hal;
  microphone_control_ = microphone_control;
  speech_enhancement_network_ = speech_enhancement_network;
  output_stream_builder_.emplace(sound_card_id_, &mixer_, telephony_tuner_);
  input_stream_builder_.emplace(sound_card_id_, &mixer_, sound_trigger_hal_, microphone_control_,
                                speech_enhancement_network_);
  return true;
}

// The holder keeps the served object and its binder alive, while `control` is a plain pointer to
// be kept valid by the caller. Neither this setter nor getTelephony takes a lock, so it belongs in
// start-up, before calls arrive.
void Module::SetTelephony(utils::InterfaceHolder<ITelephony> telephony,
                          TelephonyControl* control) {
  telephony_ = std::move(telephony);
  telephony_control_ = control;
}

// As with telephony, these are stored without a lock and read without one by the getters, so they
// have to be in place before clients call.
void Module::SetBluetooth(utils::InterfaceHolder<IBluetooth> bluetooth,
                          utils::InterfaceHolder<IBluetoothA2dp> a2dp,
                          utils::InterfaceHolder<IBluetoothLe> le) {
  bluetooth_ = std::move(bluetooth);
  bluetooth_a2dp_ = std::move(a2dp);
  bluetooth_le_ = std::move(le);
}

void Module::SetSoundDose(utils::InterfaceHolder<ISoundDose> sound_dose) {
  sound_dose_ = std::move(sound_dose);
}

// ---- Ports, configurations, routes and patches ----

ScopedAStatus Module::getAudioPorts(std::vector<AudioPort>* _aidl_return) {
  LoggedCall call(__func__);
  std::lock_guard lock(mutex_);
  {
    // The lock order is mutex_ first, then the router's mutex. The inner block covers just the
    // access to the port tables; the router's own methods are called outside such blocks, apart
    // from InvalidateLocked, which runs with the mutex held.
    std::lock_guard router_lock(router_->mutex());
    *_aidl_return = router_->port_route_manager().GetExternalPorts();
  }
  LOG(INFO) << __func__ << ": ports count = " << _aidl_return->size();
  call.Result(_aidl_return->size());
  return call.Finish(ScopedAStatus::ok());
}

ScopedAStatus Module::getAudioPort(int32_t in_portId, AudioPort* _aidl_return) {
  LoggedCall call(__func__);
  call.Arg("in_portId", in_portId);
  std::lock_guard lock(mutex_);
  LOG(DEBUG) << __func__ << ": port id = " << in_portId;
  // An internal port gets the same error as an unknown id, so a client cannot tell from the status
  // that it exists.
  if (router_->IsInternalPort(in_portId)) return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  std::optional<AudioPort> port = router_->GetPortDescriptor(in_portId);
  if (!port.has_value()) return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  *_aidl_return = std::move(*port);
  call.Result(*_aidl_return);
  return call.Finish(ScopedAStatus::ok());
}

ScopedAStatus Module::getAudioPortConfigs(std::vector<AudioPortConfig>* _aidl_return) {
  LoggedCall call(__func__);
  std::lock_guard lock(mutex_);
  {
    std::lock_guard router_lock(router_->mutex());
    *_aidl_return = router_->port_route_manager().GetExternalPortConfigs();
  }
  LOG(INFO) << __func__ << ": port configs count = " << _aidl_return->size();
  call.Result(_aidl_return->size());
  return call.Finish(ScopedAStatus::ok());
}

ScopedAStatus Module::getAudioRoutes(std::vector<AudioRoute>* _aidl_return) {
  LoggedCall call(__func__);
  std::lock_guard lock(mutex_);
  {
    std::lock_guard router_lock(router_->mutex());
    *_aidl_return = router_->port_route_manager().GetExternalRoutes();
  }
  LOG(INFO) << __func__ << ": routes count = " << _aidl_return->size();
  call.Result(_aidl_return->size());
  return call.Finish(ScopedAStatus::ok());
}

ScopedAStatus Module::getAudioRoutesForAudioPort(int32_t in_portId,
                                                 std::vector<AudioRoute>* _aidl_return) {
  LoggedCall call(__func__);
  call.Arg("in_portId", in_portId);
  std::lock_guard lock(mutex_);
  if (router_->IsInternalPort(in_portId)) return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  {
    std::lock_guard router_lock(router_->mutex());
    audio::PortRouteManager& ports = router_->port_route_manager();
    // Separates an unknown id, which is an error, from a known port that has no routes. The test
    // and the read share one hold of the router's mutex, so the port cannot disappear between
    // them.
    if (!ports.ContainsPort(in_portId)) return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
    *_aidl_return = ports.GetRoutesWithPort(in_portId);
  }
  call.Result(_aidl_return->size());
  return call.Finish(ScopedAStatus::ok());
}

ScopedAStatus Module::getAudioPatches(std::vector<AudioPatch>* _aidl_return) {
  LoggedCall call(__func__);
  std::lock_guard lock(mutex_);
  {
    std::lock_guard router_lock(router_->mutex());
    *_aidl_return = router_->port_route_manager().GetExternalPatches();
  }
  call.Result(_aidl_return->size());
  return call.Finish(ScopedAStatus::ok());
}

ScopedAStatus Module::setAudioPatch(const AudioPatch& in_requested, AudioPatch* _aidl_return) {
  LoggedCall call(__func__);
  call.Arg("in_requested", in_requested);
  std::lock_guard lock(mutex_);
  // Both answers are gathered under a single hold of the router's mutex and acted on after it is
  // released, because the steps that follow take that mutex again.
  bool valid, internal;
  {
    std::lock_guard router_lock(router_->mutex());
    audio::PortRouteManager& ports = router_->port_route_manager();
    valid = ports.IsPatchValid(in_requested);
    // Internal ports are hidden from the framework: their configurations
    // are not its to patch, nor are the voice-call paths' patches.
    internal = ports.HasInternalPortConfig(in_requested);
  }
  if (!valid) return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  // The first test sees only the configurations named in the request. An update must also not
  // replace a stored internal patch: if patch 7 uses an internal port, a request with id 7 is
  // refused even when it names external configurations only. Id 0 asks for a new patch, so there
  // is nothing stored to look up. IsInternalPatch locks the router's mutex itself and so has to
  // stay outside the block above.
  internal = internal || (in_requested.id != 0 && IsInternalPatch(in_requested.id));
  if (internal) {
    LOG(ERROR) << __func__ << ": the patch uses an internal port";
    return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  }
  if (!router_->UpdateOrAddPatch(in_requested, *_aidl_return)) {
    LOG(ERROR) << __func__ << ": unsupported patch operation";
    return call.Finish(Error(EX_UNSUPPORTED_OPERATION));
  }
  // Uses the id in the returned patch, not the requested one, which is 0 for a new patch. Routing
  // is brought up to date before the call returns to the client.
  ReevaluateRouting(router_->IsTelephonyRoutingPatch(_aidl_return->id));
  call.Result(*_aidl_return);
  return call.Finish(ScopedAStatus::ok());
}

ScopedAStatus Module::setAudioPortConfig(const AudioPortConfig& in_requested,
                                         AudioPortConfig* out_suggested, bool* _aidl_return) {
  LoggedCall call(__func__);
  call.Arg("in_requested", in_requested);
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__ << ": requested = " << in_requested.toString();
  // Checked before anything else is looked up, so the steps below work on a request the router has
  // accepted as well formed.
  if (!router_->IsPortConfigurationValid(in_requested)) {
    return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  }
  // The rate counts as supported unless a rate is given and fails the check, so a request that
  // leaves the rate out passes.
  bool template_port, rate_supported = true;
  {
    std::lock_guard router_lock(router_->mutex());
    audio::PortRouteManager& ports = router_->port_route_manager();
    template_port = ports.IsDevicePortTemplate(in_requested.portId);
    if (in_requested.sampleRate.has_value()) {
      // An update is made on the stored configuration's port.
      const AudioPortConfig* stored =
          in_requested.id != 0 ? ports.GetPortConfig(in_requested.id) : nullptr;
      // For example, a request with id 12 and 48000 Hz is checked against the port that stored
      // configuration 12 belongs to, whatever portId the request carries. If id 12 is not stored,
      // the request's own portId is used.
      rate_supported = ports.IsSampleRateSupported(
          stored != nullptr ? stored->portId : in_requested.portId, in_requested.sampleRate->value);
    }
  }
  if (template_port) {
    LOG(ERROR) << __func__ << ": shouldn't add port configs to a template port";
    return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  }
  // A rate no profile allows would reach the streams (and their timing).
  if (!rate_supported) {
    LOG(ERROR) << __func__ << ": sample rate " << in_requested.sampleRate->value
               << " is not supported by port " << in_requested.portId;
    return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  }
  // The request is copied: an in-process caller may pass one object as
  // both the request and the suggestion, and the router writes the
  // suggestion while it still reads the request.
  const AudioPortConfig requested = in_requested;
  *_aidl_return = router_->UpdateOrAddPortConfiguration(requested, *out_suggested);
  // A request the router does not apply is still a successful call: the status is ok, the returned
  // flag is false and the suggestion is left for the client to read. The log gets the
  // configuration's id when it was applied and false otherwise.
  if (*_aidl_return) {
    call.Result(out_suggested->id);
  } else {
    call.Result(false);
  }
  return call.Finish(ScopedAStatus::ok());
}

ScopedAStatus Module::resetAudioPatch(int32_t in_patchId) {
  LoggedCall call(__func__);
  call.Arg("in_patchId", in_patchId);
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__ << ": patch id = " << in_patchId;
  // An unknown id is not internal, so it passes this test and is turned down by ResetPatch below
  // with the same error code.
  if (IsInternalPatch(in_patchId)) {
    LOG(ERROR) << __func__ << ": patch " << in_patchId << " uses an internal port";
    return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  }
  // Asked before the patch is gone.
  const bool telephony_patch = router_->IsTelephonyRoutingPatch(in_patchId);
  if (!router_->ResetPatch(in_patchId)) return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  // Runs only after the patch has really been removed, so routing is worked out without it.
  ReevaluateRouting(telephony_patch);
  return call.Finish(ScopedAStatus::ok());
}

ScopedAStatus Module::resetAudioPortConfig(int32_t in_portConfigId) {
  LoggedCall call(__func__);
  call.Arg("in_portConfigId", in_portConfigId);
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__ << ": port config id = " << in_portConfigId;
  // A configuration in use cannot be removed: the stream has to be closed and the patch reset
  // first, and until then the client gets a state error. An argument error is kept for a
  // configuration that the router fails to reset once neither applies.
  if (router_->IsStreamOpenedOnPortConfig(in_portConfigId)) {
    LOG(ERROR) << __func__ << ": there is a stream opened on " << in_portConfigId;
    return call.Finish(Error(EX_ILLEGAL_STATE));
  }
  if (router_->IsPortConfigInPatch(in_portConfigId)) {
    LOG(ERROR) << __func__ << ": there is a patch containing the port config "
               << in_portConfigId;
    return call.Finish(Error(EX_ILLEGAL_STATE));
  }
  if (!router_->ResetPortConfiguration(in_portConfigId)) {
    return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  }
  return call.Finish(ScopedAStatus::ok());
}

// Takes the router's mutex itself, so a caller must not already hold it. An id with no stored
// patch gives false, which leaves the error for unknown ids to the caller.
bool Module::IsInternalPatch(int32_t patch_id) {
  std::lock_guard router_lock(router_->mutex());
  audio::PortRouteManager& ports = router_->port_route_manager();
  for (const AudioPatch& patch : ports.patches()) {
    if (patch.id == patch_id) return ports.HasInternalPortConfig(patch);
  }
  return false;
}

// Patches for telephony routing are left to the telephony control, which updates the voice-call
// patches; other patches mark the routing graph for renewal. The telephony branch returns before
// the router's mutex is taken, so the control is called without it. With no control set, that
// branch does nothing.
void Module::ReevaluateRouting(bool telephony_patch) {
  if (telephony_patch) {
    if (telephony_control_ != nullptr) telephony_control_->UpdateVoiceCallPatches();
    return;
  }
  std::lock_guard router_lock(router_->mutex());
  // A failure is only logged: the patch change has been made by then, and the client's call still
  // succeeds.
  if (!router_->InvalidateLocked()) {
    LOG(WARNING) << __func__ << ": failed to invalidate routing graph";
  }
}

// ---- External devices ----

ScopedAStatus Module::connectExternalDevice(const AudioPort& in_templateIdAndAdditionalData,
                                            AudioPort* _aidl_return) {
  LoggedCall call(__func__);
  call.Arg("in_templateIdAndAdditionalData", in_templateIdAndAdditionalData);
  std::lock_guard lock(mutex_);
  const int32_t id = in_templateIdAndAdditionalData.id;
  LOG(INFO) << __func__ << ": connecting an external device to port "
            << in_templateIdAndAdditionalData.toString();
  bool contains, is_template;
  {
    std::lock_guard router_lock(router_->mutex());
    contains = router_->port_route_manager().ContainsPort(id);
    // The template question is asked only for a port known to exist; an unknown id leaves this
    // false and is reported as not found first.
    is_template = contains && router_->port_route_manager().IsDevicePortTemplate(id);
  }
  if (!contains) {
    LOG(ERROR) << __func__ << ": port " << id << " not found";
    return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  }
  if (!is_template) {
    LOG(ERROR) << __func__ << ": port " << id << " is not a device port template";
    return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  }
  // A template carries one connected device at a time. A second connection is a state error, not
  // an argument error, because the same request can succeed after a disconnect.
  if (router_->IsDeviceTemplatePortConnected(id)) {
    LOG(ERROR) << __func__ << ": port " << id << " is connected, should disconnect first";
    return call.Finish(Error(EX_ILLEGAL_STATE));
  }
  // The connected device gets a port of its own, and the router writes that port's id here. The
  // client receives this new port's descriptor, not the template's, and the template keeps its id.
  int32_t new_id = -1;
  if (!router_->ConnectDevice(in_templateIdAndAdditionalData, new_id)) {
    LOG(ERROR) << __func__ << ": failed to connect";
    return call.Finish(Error(EX_ILLEGAL_STATE));
  }
  std::optional<AudioPort> port = router_->GetPortDescriptor(new_id);
  if (!port.has_value()) return call.Finish(Error(EX_ILLEGAL_STATE));
  *_aidl_return = std::move(*port);
  LOG(INFO) << __func__ << ": new port = " << _aidl_return->toString();
  call.Result(*_aidl_return);
  return call.Finish(ScopedAStatus::ok());
}

ScopedAStatus Module::disconnectExternalDevice(int32_t in_portId) {
  LoggedCall call(__func__);
  call.Arg("in_portId", in_portId);
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__ << ": disconnecting an external device from port " << in_portId;
  // Only ports made by connecting a device are accepted here; the id of a template or other fixed
  // port is reported as not found.
  if (!router_->HasDynamicPort(in_portId)) {
    LOG(ERROR) << __func__ << ": port " << in_portId << " not found";
    return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  }
  // Configurations on the port have to be reset first, otherwise they would refer to a port that
  // is gone.
  if (router_->HasPortConfigOnPort(in_portId)) {
    LOG(ERROR) << __func__ << ": port " << in_portId << " has configs";
    return call.Finish(Error(EX_ILLEGAL_STATE));
  }
  if (!router_->DisconnectDevice(in_portId)) {
    LOG(ERROR) << __func__ << ": failed to disconnect";
    return call.Finish(Error(EX_ILLEGAL_STATE));
  }
  return call.Finish(ScopedAStatus::ok());
}

ScopedAStatus Module::prepareToDisconnectExternalDevice(int32_t in_portId) {
  LoggedCall call(__func__);
  call.Arg("in_portId", in_portId);
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__ << ": prepare to disconnect external device from port " << in_portId;
  // This check is the whole of the call: no state changes, and streams and patches on the port are
  // left alone. The removal happens in disconnectExternalDevice.
  if (!router_->HasDynamicPort(in_portId)) {
    LOG(ERROR) << __func__ << ": port " << in_portId << " not found";
    return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  }
  return call.Finish(ScopedAStatus::ok());
}

// ---- Front ends held by the module ----

ScopedAStatus Module::getTelephony(std::shared_ptr<ITelephony>* _aidl_return) {
  // Takes no lock, like the other front-end getters below. If the matching setter has supplied
  // nothing, the client gets an ok status with a null object, which says that the feature is
  // absent.
  LoggedCall call(__func__);
  *_aidl_return = telephony_.object;
  LOG(INFO) << __func__ << ": ITelephony is " << _aidl_return->get();
  return call.Finish(ScopedAStatus::ok());
}

ScopedAStatus Module::getBluetooth(std::shared_ptr<IBluetooth>* _aidl_return) {
  LoggedCall call(__func__);
  *_aidl_return = bluetooth_.object;
  LOG(INFO) << __func__ << ": IBluetooth is " << _aidl_return->get();
  return call.Finish(ScopedAStatus::ok());
}

ScopedAStatus Module::getBluetoothA2dp(std::shared_ptr<IBluetoothA2dp>* _aidl_return) {
  LoggedCall call(__func__);
  *_aidl_return = bluetooth_a2dp_.object;
  LOG(INFO) << __func__ << ": IBluetoothA2dp is " << _aidl_return->get();
  return call.Finish(ScopedAStatus::ok());
}

ScopedAStatus Module::getBluetoothLe(std::shared_ptr<IBluetoothLe>* _aidl_return) {
  LoggedCall call(__func__);
  *_aidl_return = bluetooth_le_.object;
  LOG(INFO) << __func__ << ": IBluetoothLe is " << _aidl_return->get();
  return call.Finish(ScopedAStatus::ok());
}

ScopedAStatus Module::getSoundDose(std::shared_ptr<ISoundDose>* _aidl_return) {
  LoggedCall call(__func__);
  LOG(INFO) << __func__;
  *_aidl_return = sound_dose_.object;
  return call.Finish(ScopedAStatus::ok());
}

// ---- Streams ----

ScopedAStatus Module::ValidateAudioTrackAttributeTags(const std::vector<std::string>& tags) {
  // Compiled once, on first use. The whole tag has to match: "VX_ABC_X1" passes, while "VX_AB_X"
  // fails because the part after "VX_" needs at least three letters or digits. Lower-case letters
  // fail too.
  static const std::regex kPattern("VX_[A-Z0-9]{3,}_[_A-Z0-9]+");
  for (const std::string& tag : tags) {
    // The first bad tag rejects the list; an empty list is valid.
    if (!std::regex_match(tag, kPattern)) {
      LOG(ERROR) << __func__ << ": AudioTrack attribute tag " << tag << " is invalid.";
      return Error(EX_ILLEGAL_ARGUMENT);
    }
  }
  return ScopedAStatus::ok();
}

// Makes the checks that both directions share and reserves nothing. The caller holds mutex_ until
// the stream is open, so no other open call can slip in after the checks. Bad ids and sizes give
// argument errors, while conflicts that can pass with time give state errors.
ScopedAStatus Module::CheckOpenStreamParameters(int32_t port_config_id,
                                                int64_t buffer_size_frames) {
  if (!router_->ContainsPortConfig(port_config_id)) {
    LOG(ERROR) << __func__ << ": can not find the port config with ID = " << port_config_id;
    return Error(EX_ILLEGAL_ARGUMENT);
  }
  const std::optional<AudioPortConfig> config = router_->GetPortConfig(port_config_id);
  // Streams open on mix ports only; a device port's configuration is refused. The value is tested
  // again because the configuration is fetched in a second call after the existence check.
  if (!config.has_value() || config->ext.getTag() != AudioPortExt::Tag::mix) {
    LOG(ERROR) << __func__ << ": the port is not a mix port";
    return Error(EX_ILLEGAL_ARGUMENT);
  }
  if (buffer_size_frames <= 0 || buffer_size_frames >= kMaxBufferSizeFrames) {
    LOG(ERROR) << __func__ << ": requested_buffer_size_frames ( " << buffer_size_frames
               << " ) <= 0 || >= (" << kMaxBufferSizeFrames << ")";
    return Error(EX_ILLEGAL_ARGUMENT);
  }
  audio::UseCase* use_case = router_->use_case_manager().GetUseCase(config->portId);
  if (use_case == nullptr) {
    LOG(ERROR) << __func__ << ": can not find the use case";
    return Error(EX_ILLEGAL_ARGUMENT);
  }
  // This asks whether the use case can be opened at all beside what is already in use; the next
  // check looks for a stream on this very port configuration.
  if (!router_->use_case_manager().IsOpenable(*use_case)) {
    LOG(ERROR) << __func__ << ": resource conflict";
    return Error(EX_ILLEGAL_STATE);
  }
  if (use_case->IsOpened(port_config_id)) {
    LOG(ERROR) << __func__ << ": " << port_config_id << " has been opened";
    return Error(EX_ILLEGAL_STATE);
  }
  // The wait comes last, so a request that is wrong anyway is refused without waiting. Without a
  // sound card there is no subsystem to come online, and the check is skipped so that streams can
  // still open.
  if (!sound_card_present_) {
    LOG(INFO) << __func__ << ": sound card not found, skip the subsystem checking";
  } else if (!stream_manager_.WaitForSubsystemOnline()) {
    LOG(ERROR) << __func__ << ": subsystem is not ready";
    return Error(EX_ILLEGAL_STATE);
  }
  return ScopedAStatus::ok();
}

// The channel mask must be present: a configuration without one stops the process here and does
// not yield a count of zero.
size_t Module::StreamChannelCount(const AudioPortConfig& config) {
  CHECK(config.channelMask.has_value()) << ": port config " << config.id << " has no channel mask";
  return static_cast<size_t>(::vendor::zorbel::quenlith::audio::hal::utils::ChannelCount(*config.channelMask));
}

// A stream with an MMAP interface shares its hardware buffer with the client, so the queues get
// that buffer's descriptor; any other stream gets queues sized by its bulk size. Returns false if
// the buffer or the queues cannot be made.
bool Module::BuildQueues(const char* operation, audio::Stream& stream, core::Queues& queues) {
  const int32_t frame_size = stream.GetFrameSize();
  if (audio::MmapStreamInterface* mmap = stream.mmap_interface()) {
    std::optional<audio::MmapStreamInterface::SharedBuffer> buffer = mmap->CreateSharedBuffer();
    if (!buffer.has_value()) {
      LOG(ERROR) << operation << ": can't create mmapped buffer";
      return false;
    }
    MmapBufferDescriptor descriptor;
    // From here the parcelable descriptor owns the file descriptor and closes it when destroyed.
    descriptor.sharedMemory.fd.set(buffer->fd);
    descriptor.sharedMemory.size = buffer->buffer_size;
    descriptor.burstSizeFrames = buffer->burst_size;
    descriptor.flags = buffer->flags;
    // Converts bytes to frames: a buffer of 7680 bytes with 4-byte frames holds 1920 frames. A
    // frame size of zero gives 0 frames and avoids a division by zero.
    const int64_t frames = frame_size > 0 ? buffer->buffer_size / frame_size : 0;
    return queues.InitializeMessageQueues(frame_size, static_cast<int32_t>(frames), descriptor);
  }
  return queues.InitializeMessageQueues(frame_size, stream.GetBulkSize());
}

// Registers a new stream and then brings it in line with the current state, since changes made
// before it was registered did not reach it: whether the subsystem is online, whether its use case
// is being recorded and whether the microphone is muted.
void Module::AddStream(const std::shared_ptr<core::StreamCommonImpl>& stream) {
  stream_manager_.AddStream(stream);
  stream->SetSubsystemOnline(stream_manager_.IsSubsystemOnline());
  if (stream_manager_.IsRecorderEnabled(stream->GetUseCaseName())) {
    stream->StartRecorder();
  } else {
    stream->StopRecorder();
  }
  // Under the state mutex, so a concurrent setMicMute cannot be undone.
  std::lock_guard lock(state_mutex_);
  // Applied through the manager, so the streams already registered are given the same value again.
  stream_manager_.SetMicMute(mic_mute_);
}

// Makes the queues, describes them to the client and hands them to new workers; returns null if
// the queues cannot be made. The workers refer to `stream` without owning it, so it has to outlive
// them.
std::unique_ptr<core::Workers> Module::BuildWorkers(
    const char* operation, audio::Stream& stream, std::string_view name, int32_t session,
    ::aidl::android::hardware::audio::core::StreamDescriptor& descriptor) {
  core::Queues queues;
  if (!BuildQueues(operation, stream, queues) || !queues.IsValid()) return nullptr;
  // Has to come before the queues are moved into the workers below, after which the local object
  // no longer holds them.
  queues.FillStreamDescriptor(descriptor);
  return std::make_unique<core::Workers>(std::string(name), stream, *router_, stream_manager_,
                                         std::move(queues), session);
}

// Passes ownership of workers, stream and session holder to a new front end, so their lifetime is
// the front end's from here on. Used for both directions, which differ only in the FrontEnd type.
template <typename FrontEnd>
std::shared_ptr<FrontEnd> Module::MakeFrontEnd(
    std::unique_ptr<core::Workers> workers, std::unique_ptr<audio::Stream> stream,
    std::unique_ptr<audio::UseCase::SessionHolder> holder, const AudioPortConfig& config) {
  auto front_end = ::ndk::SharedRefBase::make<FrontEnd>(
      std::move(workers), std::move(stream), std::move(holder), stream_manager_,
      routing_invalidation_, StreamChannelCount(config));
  core::StreamCommonImpl* common = front_end.get();
  // Made in a second step because it needs a weak pointer to the finished front end, which does
  // not exist during construction. The pointer is weak because the front end keeps this object: a
  // strong one would form a cycle and neither would be freed.
  common->SetStreamCommon(
      ::ndk::SharedRefBase::make<core::StreamCommon>(std::weak_ptr<void>(front_end), common));
  return front_end;
}

// Opens a capture stream: checks the request, takes a session on the use case, builds the stream,
// queues and workers, starts the workers and wraps it all in a front end. The metadata tags are
// checked before mutex_ is taken, as that needs nothing but the arguments. The return value is
// filled in only after everything that can report an error has succeeded.
ScopedAStatus Module::openInputStream(const OpenInputStreamArguments& in_args,
                                      OpenInputStreamReturn* _aidl_return) {
  LoggedCall call(__func__);
  call.Arg("in_args", in_args);
  for (const auto& track : in_args.sinkMetadata.tracks) {
    ScopedAStatus status = ValidateAudioTrackAttributeTags(track.tags);
    if (!status.isOk()) {
      LOG(ERROR) << __func__ << ": invalid metadata tags";
      return call.Finish(std::move(status));
    }
  }
  std::lock_guard lock(mutex_);
  const int32_t id = in_args.portConfigId;
  LOG(INFO) << __func__ << ": open input stream on the port config " << id
            << ", bufferSizeFrames = " << in_args.bufferSizeFrames
            << ", sinkMetadata = " << in_args.sinkMetadata.toString();
  if (ScopedAStatus status = CheckOpenStreamParameters(id, in_args.bufferSizeFrames);
      !status.isOk()) {
    LOG(ERROR) << __func__ << ": failed to open";
    return call.Finish(std::move(status));
  }
  const std::optional<AudioPortConfig> config = router_->GetPortConfig(id);
  if (!config.has_value()) return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  // The shared checks do not look at direction, so an output configuration gets this far and is
  // turned away here, before a session is taken.
  if (!IsDirection(config->flags, AudioIoFlags::Tag::input)) {
    LOG(ERROR) << __func__ << ": wrong direction " << FlagsText(config->flags);
    return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  }

  // Declared in the order they are made, so a failure destroys them in
  // reverse: workers, queues, stream, then the holder (which gives back the
  // session and the port configuration).
  audio::UseCase* use_case = router_->use_case_manager().GetUseCase(config->portId);
  if (use_case == nullptr) return call.Finish(Error(EX_ILLEGAL_STATE));
  auto holder = std::make_unique<audio::UseCase::SessionHolder>(*use_case, id);
  // The order matters: the port configuration is opened first, then a session is acquired on it.
  // If either fails, leaving the function destroys the holder, so no clean-up is needed here.
  if (!holder->Open() || !holder->AcquireSession()) return call.Finish(Error(EX_ILLEGAL_STATE));
  const int32_t session = holder->session_index();
  // The capture builder is given the session number as well as the configuration; the same number
  // goes to the workers below.
  std::unique_ptr<audio::Stream> stream = input_stream_builder_->Build(session, use_case->name(),
                                                                       *config);
  if (stream == nullptr) {
    LOG(ERROR) << __func__ << ": invalid parameter to open an input stream";
    return call.Finish(Error(EX_ILLEGAL_STATE));
  }
  // Without this check BuildQueues would quietly choose ordinary queues for a client that asked
  // for shared memory, because it goes by the stream's interface and not by the flag.
  if (HasInputFlag(*config->flags, AudioInputFlags::MMAP_NOIRQ) &&
      stream->mmap_interface() == nullptr) {
    LOG(ERROR) << __func__ << ": no mmap interface for " << use_case->name() << " stream";
    return call.Finish(Error(EX_ILLEGAL_STATE));
  }
  ::aidl::android::hardware::audio::core::StreamDescriptor descriptor;
  std::unique_ptr<core::Workers> workers =
      BuildWorkers(__func__, *stream, use_case->name(), session, descriptor);
  if (workers == nullptr) return call.Finish(Error(EX_ILLEGAL_STATE));
  // The workers are started only if their set-up succeeded. They already run when the front end is
  // made, so the descriptor returned to the client belongs to live workers.
  if (!workers->InitializeInput() || !workers->StartAllWorkers()) {
    LOG(ERROR) << __func__ << ": failed to start the workers of " << use_case->name();
    return call.Finish(Error(EX_ILLEGAL_STATE));
  }

  // The local pointers are empty after this call; the front end owns the workers, the stream and
  // the session.
  auto stream_in = MakeFrontEnd<core::StreamIn>(std::move(workers), std::move(stream),
                                                std::move(holder), *config);
  std::shared_ptr<core::StreamCommonImpl> common = stream_in;
  _aidl_return->stream = stream_in;
  _aidl_return->desc = std::move(descriptor);

  AddStream(common);
  // Follows AddStream because metadata is addressed by use-case name, and the new stream should be
  // registered under that name first.
  stream_manager_.UpdateSinkMetadata(common->GetUseCaseName(), in_args.sinkMetadata);
  LOG(INFO) << __func__ << ": create " << common->GetUseCaseName() << "("
            << static_cast<const void*>(stream_in.get()) << ")";
  call.Result(*_aidl_return);
  return call.Finish(ScopedAStatus::ok());
}

// Follows the same path as openInputStream, with additions for playback: a callback is required on
// non-blocking ports, offload details reach the builder, and MMAP playback is refused during
// communication.
ScopedAStatus Module::openOutputStream(const OpenOutputStreamArguments& in_args,
                                       OpenOutputStreamReturn* _aidl_return) {
  LoggedCall call(__func__);
  call.Arg("in_args", in_args);
  for (const auto& track : in_args.sourceMetadata.tracks) {
    ScopedAStatus status = ValidateAudioTrackAttributeTags(track.tags);
    if (!status.isOk()) {
      LOG(ERROR) << __func__ << ": invalid metadata tags";
      return call.Finish(std::move(status));
    }
  }
  std::lock_guard lock(mutex_);
  const int32_t id = in_args.portConfigId;
  LOG(INFO) << __func__ << ": open output stream on the port config " << id
            << ", bufferSizeFrames = " << in_args.bufferSizeFrames
            << ", sourceMetadata = " << in_args.sourceMetadata.toString() << ", offloadInfo = "
            << (in_args.offloadInfo.has_value() ? in_args.offloadInfo->toString() : "nullopt");
  if (ScopedAStatus status = CheckOpenStreamParameters(id, in_args.bufferSizeFrames);
      !status.isOk()) {
    LOG(ERROR) << __func__ << ": failed to open";
    return call.Finish(std::move(status));
  }
  const std::optional<AudioPortConfig> config = router_->GetPortConfig(id);
  if (!config.has_value()) return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  if (!IsDirection(config->flags, AudioIoFlags::Tag::output)) {
    LOG(ERROR) << __func__ << ": wrong direction " << FlagsText(config->flags);
    return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  }
  // The port's flag alone decides whether the stream is non-blocking. The callback check comes
  // before a session is taken, so a refusal here has nothing to give back.
  const bool non_blocking = HasOutputFlag(*config->flags, AudioOutputFlags::NON_BLOCKING);
  if (non_blocking && in_args.callback == nullptr) {
    LOG(ERROR) << __func__ << ": no callback provided on non-blocking stream";
    return call.Finish(Error(EX_ILLEGAL_ARGUMENT));
  }

  // Declared in the order they are made, so a failure destroys them in
  // reverse: workers, queues, stream, then the holder (which gives back the
  // session and the port configuration).
  audio::UseCase* use_case = router_->use_case_manager().GetUseCase(config->portId);
  if (use_case == nullptr) {
    LOG(ERROR) << __func__ << ": can't find usecase for id: " << config->portId;
    return call.Finish(Error(EX_ILLEGAL_STATE));
  }
  // Depends on the mode last stored by updateAudioMode. It is a state error because the same
  // request can succeed once the mode changes, and it is tested before the holder exists.
  if (use_case->name() == "mmap-playback" && audio_mode_ == AudioMode::IN_COMMUNICATION) {
    LOG(INFO) << __func__ << ": doesn't support mmap-playback in VoIP mode";
    return call.Finish(Error(EX_ILLEGAL_STATE));
  }
  auto holder = std::make_unique<audio::UseCase::SessionHolder>(*use_case, id);
  if (!holder->Open() || !holder->AcquireSession()) return call.Finish(Error(EX_ILLEGAL_STATE));
  const int32_t session = holder->session_index();
  // Unlike the capture builder, this one gets no session number, only the workers do. It takes the
  // optional offload details, which are empty for ordinary playback.
  std::unique_ptr<audio::Stream> stream =
      output_stream_builder_->Build(use_case->name(), *config, in_args.offloadInfo);
  if (stream == nullptr) {
    LOG(ERROR) << __func__ << ": invalid parameter to open an output stream";
    return call.Finish(Error(EX_ILLEGAL_STATE));
  }
  // The drain interface is what makes asynchronous playback possible, so a non-blocking port whose
  // stream lacks it is refused before queues and workers are made.
  if (non_blocking && stream->drain_interface() == nullptr) {
    LOG(ERROR) << __func__ << ": no async interface for " << use_case->name() << " stream";
    return call.Finish(Error(EX_ILLEGAL_STATE));
  }
  if (HasOutputFlag(*config->flags, AudioOutputFlags::MMAP_NOIRQ) &&
      stream->mmap_interface() == nullptr) {
    LOG(ERROR) << __func__ << ": no mmap interface for " << use_case->name() << " stream";
    return call.Finish(Error(EX_ILLEGAL_STATE));
  }
  ::aidl::android::hardware::audio::core::StreamDescriptor descriptor;
  std::unique_ptr<core::Workers> workers =
      BuildWorkers(__func__, *stream, use_case->name(), session, descriptor);
  if (workers == nullptr) return call.Finish(Error(EX_ILLEGAL_STATE));
  // Only a non-blocking stream is asynchronous: a callback given for any
  // other port is not used.
  const auto callback = non_blocking ? in_args.callback : nullptr;
  if (!workers->InitializeOutput(callback, in_args.eventCallback) || !workers->StartAllWorkers()) {
    LOG(ERROR) << __func__ << ": failed to start the workers of " << use_case->name();
    return call.Finish(Error(EX_ILLEGAL_STATE));
  }

  auto stream_out = MakeFrontEnd<core::StreamOut>(std::move(workers), std::move(stream),
                                                  std::move(holder), *config);
  std::shared_ptr<core::StreamCommonImpl> common = stream_out;
  _aidl_return->stream = stream_out;
  _aidl_return->desc = std::move(descriptor);

  // Brings the new stream up to date with the subsystem, recorder and mute state; its metadata
  // follows once it is registered.
  AddStream(common);
  stream_manager_.UpdateSourceMetadata(common->GetUseCaseName(), in_args.sourceMetadata);
  LOG(INFO) << __func__ << ": create " << common->GetUseCaseName() << "("
            << static_cast<const void*>(stream_out.get()) << ")";
  call.Result(*_aidl_return);
  return call.Finish(ScopedAStatus::ok());
}

// ---- Module state ----

ScopedAStatus Module::getMicMute(bool* _aidl_return) {
  LoggedCall call(__func__);
  // Uses state_mutex_ and not mutex_, so reading or changing the mute state does not wait behind a
  // stream being opened, which may itself wait for the subsystem.
  std::lock_guard lock(state_mutex_);
  *_aidl_return = mic_mute_;
  LOG(DEBUG) << __func__ << ": returning " << (mic_mute_ ? "true" : "false");
  call.Result(*_aidl_return);
  return call.Finish(ScopedAStatus::ok());
}

ScopedAStatus Module::setMicMute(bool in_mute) {
  LoggedCall call(__func__);
  call.Arg("in_mute", in_mute);
  // Held across the whole update, so two concurrent calls cannot leave telephony and streams with
  // different values. AddStream takes this lock while mutex_ is held, so nothing that runs under
  // it may take mutex_.
  std::lock_guard lock(state_mutex_);
  // Kept here as well as passed on, because AddStream applies the stored value to streams opened
  // later.
  mic_mute_ = in_mute;
  LOG(DEBUG) << __func__ << ": " << (in_mute ? "true" : "false");
  if (telephony_control_ != nullptr) telephony_control_->SetMicMute(in_mute);
  stream_manager_.SetMicMute(in_mute);
  return call.Finish(ScopedAStatus::ok());
}

// The master mute and volume calls are all refused, and the getters leave their output untouched.
ScopedAStatus Module::getMasterMute(bool*) { return Error(EX_UNSUPPORTED_OPERATION); }
ScopedAStatus Module::setMasterMute(bool) { return Error(EX_UNSUPPORTED_OPERATION); }
ScopedAStatus Module::getMasterVolume(float*) { return Error(EX_UNSUPPORTED_OPERATION); }
ScopedAStatus Module::setMasterVolume(float) { return Error(EX_UNSUPPORTED_OPERATION); }

ScopedAStatus Module::getMicrophones(std::vector<MicrophoneInfo>* _aidl_return) {
  // An empty list means that the feature is missing, so the client gets an unsupported error and
  // not an empty list with an ok status.
  if (microphones_.empty()) {
    LOG(ERROR) << __func__ << ": device doesn't support this function.";
    return Error(EX_UNSUPPORTED_OPERATION);
  }
  *_aidl_return = microphones_;
  return ScopedAStatus::ok();
}

ScopedAStatus Module::updateAudioMode(AudioMode in_mode) {
  LOG(DEBUG) << __func__ << ": " << toString(in_mode);
  // Going through an unsigned type lets one comparison refuse both ends of the range: -1 becomes
  // 4294967295, which is above CALL_SCREEN.
  const auto value = static_cast<uint32_t>(static_cast<int32_t>(in_mode));
  if (value > static_cast<uint32_t>(AudioMode::CALL_SCREEN)) return Error(EX_ILLEGAL_ARGUMENT);
  // Stored only once validated, so a refused value leaves the old mode in place. Each accepted
  // call also resets the start retry counter, even if the mode is the same as before.
  audio_mode_ = in_mode;
  stream_manager_.ResetStartRetryCounter();
  return ScopedAStatus::ok();
}

ScopedAStatus Module::updateScreenRotation(ScreenRotation in_rotation) {
  LoggedCall call(__func__);
  call.Arg("in_rotation", in_rotation);
  LOG(DEBUG) << __func__ << ": " << toString(in_rotation);
  device_state_.SetScreenRotation(in_rotation);
  return call.Finish(ScopedAStatus::ok());
}

ScopedAStatus Module::updateScreenState(bool in_isTurnedOn) {
  LoggedCall call(__func__);
  call.Arg("in_isTurnedOn", in_isTurnedOn);
  LOG(DEBUG) << __func__ << ": " << (in_isTurnedOn ? "true" : "false");
  device_state_.SetScreenState(in_isTurnedOn);
  return call.Finish(ScopedAStatus::ok());
}

ScopedAStatus Module::generateHwAvSyncId(int32_t*) {
  LOG(DEBUG) << __func__;
  return Error(EX_UNSUPPORTED_OPERATION);
}

ScopedAStatus Module::addDeviceEffect(
    int32_t, const std::shared_ptr<::aidl::android::hardware::audio::effect::IEffect>&) {
  LOG(DEBUG) << __func__ << ": not implemented";
  return Error(EX_UNSUPPORTED_OPERATION);
}

ScopedAStatus Module::removeDeviceEffect(
    int32_t, const std::shared_ptr<::aidl::android::hardware::audio::effect::IEffect>&) {
  LOG(DEBUG) << __func__ << ": not implemented";
  return Error(EX_UNSUPPORTED_OPERATION);
}

ScopedAStatus Module::supportsVariableLatency(bool* _aidl_return) {
  *_aidl_return = true;
  LOG(DEBUG) << __func__ << ": true";
  return ScopedAStatus::ok();
}

ScopedAStatus Module::getAAudioMixerBurstCount(int32_t* _aidl_return) {
  *_aidl_return = 2;
  LOG(DEBUG) << __func__ << ": burst count " << *_aidl_return;
  return ScopedAStatus::ok();
}

ScopedAStatus Module::getAAudioHardwareBurstMinUsec(int32_t* _aidl_return) {
  *_aidl_return = 2000;
  LOG(DEBUG) << __func__ << ": burst min microsecond " << *_aidl_return;
  return ScopedAStatus::ok();
}

ScopedAStatus Module::getSupportedPlaybackRateFactors(SupportedPlaybackRateFactors* _aidl_return) {
  LoggedCall call(__func__);
  _aidl_return->minSpeed = 0.5f;
  _aidl_return->maxSpeed = 3.0f;
  // Equal limits mean that pitch cannot be changed, while speed may range from half to three times
  // normal.
  _aidl_return->minPitch = 1.0f;
  _aidl_return->maxPitch = 1.0f;
  LOG(INFO) << __func__ << ": playback rate = " << _aidl_return->toString();
  call.Result(*_aidl_return);
  return call.Finish(ScopedAStatus::ok());
}

ScopedAStatus Module::setModuleDebug(const ModuleDebug& in_debug) {
  LoggedCall call(__func__);
  call.Arg("in_debug", in_debug);
  std::lock_guard lock(state_mutex_);
  LOG(INFO) << __func__ << ": simulate device connections = "
            << (in_debug.simulateDeviceConnections ? "true" : "false");
  // The router can refuse the change, for which the client gets a state error.
  if (!router_->SetSimulatingDeviceConnection(in_debug.simulateDeviceConnections)) {
    return call.Finish(Error(EX_ILLEGAL_STATE));
  }
  return call.Finish(ScopedAStatus::ok());
}

// ---- Vendor parameters and MMAP policies ----

ScopedAStatus Module::getVendorParameters(const std::vector<std::string>& in_ids,
                                          std::vector<VendorParameter>* _aidl_return) {
  LOG(INFO) << __func__ << ": ids = " << utils::interactionlogger::ToLogText(in_ids);
  // Collected locally so that an unrecognised id leaves the client's output untouched, even if
  // earlier ids were found.
  std::vector<VendorParameter> parameters;
  for (const std::string& id : in_ids) {
    bool matched = false;
    // The search does not stop at the first match: every provider whose prefix fits is asked, so
    // providers with overlapping prefixes may each add a parameter for one id.
    for (audio::VendorParameterProvider* provider : vendor_parameter_providers_) {
      if (!StartsWith(id, provider->GetPrefix())) continue;
      matched = true;
      // A recognised id without a value is left out and is no error, so the result can be shorter
      // than the list of ids and has to be matched by id, not by position.
      if (auto parameter = provider->GetParameter(id)) parameters.push_back(std::move(*parameter));
    }
    if (!matched) {
      LOG(ERROR) << __func__ << ": not recognize " << id << ", return EX_ILLEGAL_ARGUMENT";
      return Error(EX_ILLEGAL_ARGUMENT);
    }
  }
  *_aidl_return = std::move(parameters);
  return ScopedAStatus::ok();
}

ScopedAStatus Module::setVendorParameters(const std::vector<VendorParameter>& in_parameters,
                                          bool in_async) {
  // Refused before any parameter is looked at, so an asynchronous request changes nothing.
  if (in_async) {
    LOG(ERROR) << __func__ << ": async not supported";
    return Error(EX_UNSUPPORTED_OPERATION);
  }
  LOG(INFO) << __func__ << ": parameters = " << utils::interactionlogger::ToLogText(in_parameters);
  for (const VendorParameter& parameter : in_parameters) {
    for (audio::VendorParameterProvider* provider : vendor_parameter_providers_) {
      // Unlike the getter, an id that fits no provider is passed over and the call still returns
      // ok. What a provider makes of the value does not affect the status either.
      if (StartsWith(parameter.id, provider->GetPrefix())) provider->SetParameter(parameter);
    }
  }
  return ScopedAStatus::ok();
}

ScopedAStatus Module::getMmapPolicyInfos(AudioMMapPolicyType,
                                         std::vector<AudioMMapPolicyInfo>* _aidl_return) {
  std::vector<AudioRoute> routes;
  {
    std::lock_guard router_lock(router_->mutex());
    // The routes are copied so that the router's mutex can be released before the port lookups
    // below, which go through the router's own methods.
    routes = router_->port_route_manager().GetExternalRoutes();
  }
  std::vector<int32_t> ids;
  // For playback the mix port is a route's source, so the devices wanted are the sinks of the
  // routes that list it. A router without such a port adds nothing.
  if (auto playback = router_->GetPortDescriptor(std::string("mmap-playback"))) {
    for (const AudioRoute& route : routes) {
      for (int32_t source : route.sourcePortIds) {
        if (source == playback->id) {
          ids.push_back(route.sinkPortId);
          // One match is enough: the sink is added once for a route, even if the source were
          // listed twice.
          break;
        }
      }
    }
  }
  // For capture the direction is reversed: the mix port is the sink, and all sources of its routes
  // are candidates. If it is port 9 and a route to 9 has sources 20 and 21, both are added.
  if (auto capture = router_->GetPortDescriptor(std::string("mmap-capture"))) {
    for (const AudioRoute& route : routes) {
      if (route.sinkPortId != capture->id) continue;
      ids.insert(ids.end(), route.sourcePortIds.begin(), route.sourcePortIds.end());
    }
  }
  std::vector<AudioMMapPolicyInfo> infos;
  for (int32_t id : ids) {
    std::optional<AudioPort> port = router_->GetPortDescriptor(id);
    if (!port.has_value()) {
      LOG(WARNING) << __func__ << ": can't find device " << id;
      continue;
    }
    // Route ends that are not device ports are dropped; the check also has to come before the
    // device member of the union is read.
    if (port->ext.getTag() != AudioPortExt::Tag::device) continue;
    AudioMMapPolicyInfo info;
    info.device = port->ext.get<AudioPortExt::Tag::device>().device;
    // The same policy is given for each device found, and the requested policy type plays no part.
    info.mmapPolicy = AudioMMapPolicy::AUTO;
    infos.push_back(std::move(info));
  }
  for (const AudioMMapPolicyInfo& info : infos) {
    LOG(VERBOSE) << __func__ << ": mmap policy list " << info.toString();
  }
  *_aidl_return = std::move(infos);
  return ScopedAStatus::ok();
}

// ---- Dump ----

binder_status_t Module::dump(int fd, const char** args, uint32_t num_args) {
  // The buffer lives on the stack and `info` only points to it, so the dump has to be finished
  // before this function returns.
  utils::dumpsys::internal::FileDescriptorStreamBuffer buffer(fd);
  utils::DumpsysInfo info;
  info.buffer = &buffer;
  Dump(info, args, num_args);
  return STATUS_OK;
}

void Module::Dump(const utils::DumpsysInfo& base, const char** args, uint32_t num_args) {
  using utils::dumpsys::Dumpsys;
  // A copy, so that a tag filter set below applies to this dump alone and not to the caller's
  // settings.
  utils::DumpsysInfo info = base;
  const std::optional<CommandArgument> command = CommandArgument::Build(
      args, static_cast<int32_t>(std::min<uint32_t>(num_args, CommandArgument::kMaxArguments)));
  // The filter entries are views into `args`, which have to stay valid until the dump ends.
  if (command.has_value() && command->id == CommandArgument::kTags) {
    info.filter = command->arguments;
  }
  // This command prints just a pointer to the full dump and returns, so the module's state is not
  // printed a second time.
  if (command.has_value() && command->id == CommandArgument::kDumpFromAudioserver) {
    const std::string line(98, '=');
    Dumpsys(info, LOG_TAG) << "";
    Dumpsys(info, LOG_TAG) << line;
    Dumpsys(info, LOG_TAG) << "For dumpsys Tamsor AIDL audio HAL, please see "
                              "'dumpsys android.hardware.audio.core.IModule/default'";
    Dumpsys(info, LOG_TAG) << line;
    Dumpsys(info, LOG_TAG) << "";
    return;
  }
  bool mic_mute;
  {
    std::lock_guard lock(state_mutex_);
    // Copied so that the lock is free again before any output is written; a slow reader of the
    // dump then cannot hold up setMicMute.
    mic_mute = mic_mute_;
  }
  Dumpsys(info, LOG_TAG) << "Tamsor AIDL IModule dump";
  Dumpsys(info, LOG_TAG) << "Mic muted: " << (mic_mute ? "true" : "false");
  Dumpsys(info, LOG_TAG) << "";
  stream_manager_.Dump(info);
  device_state_.Dump(info);
  // Telephony and sound trigger are optional and are left out when absent. The entries of
  // dumpables_ are used without a null test, so each must point to a live object.
  if (telephony_dumpable_ != nullptr) telephony_dumpable_->Dump(info);
  for (utils::Dumpable* dumpable : dumpables_) dumpable->Dump(info);
  if (sound_trigger_hal_ != nullptr) sound_trigger_hal_->Dump(info);
  // The interaction log and the resource list belong to the process and not to this module, and
  // they close the dump.
  Logger::GetInstance().Dump(info);
  utils::Resources::Dump(info);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::module
