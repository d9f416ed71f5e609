/*
 * Puts a binder interface in front of an offloaded effect. The calls that touch changing data take
 * one mutex, check the state or the descriptor's flags where that matters, pass the work to the
 * implementation and turn its bool or optional result into a binder status. An effect is opened
 * first, then started and stopped by command, and has to be stopped before it can be closed. START
 * and STOP also open and close a period in intervals_, which Dump prints.
 */
#include "audio/hal/aidl/services/effect/effect.h"

#include <android-base/logging.h>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::services::effect {

namespace {

constexpr char kTag[] = "ASvc::Effect";
using ::aidl::android::hardware::audio::effect::Flags;
using ::ndk::ScopedAStatus;

// Wraps an exception code as a binder status, so that the caller sees a failed call and not a
// returned value.
ScopedAStatus Refuse(binder_exception_t code) { return ScopedAStatus::fromExceptionCode(code); }

}  // namespace

// A macro and not a function, because __func__ has to name the method that logs. The object's
// address tells several effects apart in one log.
#define EFFECT_LOG(level) LOG(level) << __func__ << " (" << static_cast<const void*>(this) << "): "

// The descriptor is read through implementation_, as the parameter has been moved from by then.
// This relies on implementation_ being declared before descriptor_.
Effect::Effect(std::unique_ptr<hal::effect::OffloadEffect> implementation)
    : implementation_(std::move(implementation)),
      descriptor_(implementation_->descriptor()),
      intervals_(0, Intervals::Duration::zero(), kTag) {}

ScopedAStatus Effect::open(const Parameter::Common& common,
                           const std::optional<Parameter::Specific>& specific,
                           OpenEffectReturn* ret) {
  std::lock_guard lock(mutex_);
  const auto name = implementation_->name();
  if (state_ != State::INIT) {
    EFFECT_LOG(ERROR) << name << " has already opened";
    return ScopedAStatus::ok();
  }
  EFFECT_LOG(INFO) << "open " << name;
  int32_t version = 0;
  if (!getInterfaceVersion(&version).isOk()) {
    LOG(ERROR) << "open: can't get version";
    return Refuse(EX_UNSUPPORTED_OPERATION);
  }
  // Passed on before any setting, so the implementation already knows the interface version when
  // it handles them.
  implementation_->set_interface_version(version);
  bool ok = implementation_->SetCommonInfo(common);
  if (specific.has_value()) {
    EFFECT_LOG(INFO) << "sets specific " << specific->toString();
    // The call stands before && so that it runs even after an earlier failure. If the common info
    // was refused and this succeeds, the result is true && false, and the open still fails.
    ok = implementation_->SetSpecific(*specific) && ok;
  }
  ok = implementation_->FillQueueDescriptors(ret) && ok;
  // A failed setting or queue set-up must not be reported as an open effect.
  if (!ok) {
    EFFECT_LOG(ERROR) << "open " << name << " failed";
    return Refuse(EX_ILLEGAL_ARGUMENT);
  }
  EFFECT_LOG(INFO) << "ret " << (ret != nullptr ? ret->toString() : "nullptr");
  // Reached only when every step succeeded. After a refusal the state is still INIT, so the client
  // can try to open again.
  state_ = State::IDLE;
  return ScopedAStatus::ok();
}

ScopedAStatus Effect::close() {
  std::lock_guard lock(mutex_);
  const auto name = implementation_->name();
  // Only PROCESSING blocks a close. From IDLE or INIT the call succeeds, so closing twice is not
  // an error.
  if (state_ == State::PROCESSING) {
    EFFECT_LOG(ERROR) << name << " hasn't stopped yet. Should send CommandId::Stop first.";
    return Refuse(EX_ILLEGAL_STATE);
  }
  EFFECT_LOG(INFO) << "close " << name;
  state_ = State::INIT;
  return ScopedAStatus::ok();
}

ScopedAStatus Effect::reopen(OpenEffectReturn* ret) {
  std::lock_guard lock(mutex_);
  implementation_->FillQueueDescriptors(ret);
  EFFECT_LOG(INFO) << "ret " << (ret != nullptr ? ret->toString() : "nullptr");
  return ScopedAStatus::ok();
}

ScopedAStatus Effect::command(CommandId id) {
  std::lock_guard lock(mutex_);
  const auto name = implementation_->name();
  EFFECT_LOG(INFO) << name << " receive command " << toString(id);
  // Checked before the switch, so an effect that is not open refuses every command, STOP and RESET
  // included.
  if (state_ == State::INIT) {
    EFFECT_LOG(ERROR) << name << " hasn't opened yet";
    return Refuse(EX_ILLEGAL_STATE);
  }
  switch (id) {
    // Both commands end processing in the same way, and both are accepted in IDLE, where the state
    // stays as it is.
    case CommandId::STOP:
    case CommandId::RESET:
      implementation_->Stop();
      intervals_.Stop();
      state_ = State::IDLE;
      break;
    case CommandId::START:
      // A second START is refused before anything is touched, so the running period is not opened
      // again.
      if (state_ == State::PROCESSING) {
        EFFECT_LOG(ERROR) << name << " in illegal state " << toString(state_);
        return Refuse(EX_ILLEGAL_STATE);
      }
      // The period is opened before the implementation starts and closed after it stops, so it
      // spans the whole run.
      intervals_.Start();
      implementation_->Start();
      state_ = State::PROCESSING;
      break;
    // Other commands change nothing here and are answered with success.
    default:
      break;
  }
  EFFECT_LOG(INFO) << name << " current state = " << toString(state_);
  return ScopedAStatus::ok();
}

ScopedAStatus Effect::getState(State* state) {
  // Read under the lock because binder threads may be running open, close or command at the same
  // time.
  std::lock_guard lock(mutex_);
  *state = state_;
  return ScopedAStatus::ok();
}

// Passes one parameter to the matching setter. The result starts as false, so a tag without a case
// ends as EX_ILLEGAL_ARGUMENT, just like a value the implementation refuses.
ScopedAStatus Effect::setParameter(const Parameter& param) {
  std::lock_guard lock(mutex_);
  const auto& flags = descriptor_.common.flags;
  bool ok = false;
  switch (param.getTag()) {
    case Parameter::common:
      ok = implementation_->SetCommonInfo(param.get<Parameter::common>());
      break;
    case Parameter::deviceDescription:
      ok = implementation_->SetDevices(param.get<Parameter::deviceDescription>());
      break;
    case Parameter::offload:
      // The flag is tested first, so the implementation never sees this setting unless the effect
      // declares TUNNEL acceleration.
      ok = flags.hwAcceleratorMode == Flags::HardwareAccelerator::TUNNEL &&
           implementation_->SetOffloadThreadAttached(param.get<Parameter::offload>());
      break;
    case Parameter::volumeStereo:
      // Likewise, a stereo volume is passed on only if the effect declares volume control.
      ok = flags.volume == Flags::Volume::CTRL &&
           implementation_->SetVolumeStereo(param.get<Parameter::volumeStereo>());
      break;
    case Parameter::specific:
      ok = implementation_->SetSpecific(param.get<Parameter::specific>());
      break;
    default:
      EFFECT_LOG(ERROR) << implementation_->name() << " sets " << param.toString() << ", skip";
      break;
  }
  return ok ? ScopedAStatus::ok() : Refuse(EX_ILLEGAL_ARGUMENT);
}

ScopedAStatus Effect::getParameter(const Parameter::Id& id, Parameter* param) {
  std::lock_guard lock(mutex_);
  const auto& flags = descriptor_.common.flags;
  // An id with any other tag asks for an effect-specific value, which only the implementation can
  // look up. When it finds none, the call is refused and param is left unchanged.
  if (id.getTag() != Parameter::Id::commonTag) {
    auto specific = implementation_->GetSpecific(id);
    if (!specific.has_value()) return Refuse(EX_ILLEGAL_ARGUMENT);
    param->set<Parameter::specific>(std::move(*specific));
    return ScopedAStatus::ok();
  }
  // The common id carries the tag of the wanted parameter, so the cases are the same tags that
  // setParameter switches on.
  switch (id.get<Parameter::Id::commonTag>()) {
    case Parameter::common:
      param->set<Parameter::common>(implementation_->common());
      EFFECT_LOG(INFO) << "get common " << param->toString();
      return ScopedAStatus::ok();
    case Parameter::deviceDescription:
      param->set<Parameter::deviceDescription>(implementation_->devices());
      EFFECT_LOG(INFO) << "get device " << param->toString();
      return ScopedAStatus::ok();
    case Parameter::offload:
      // Reading follows the same flag rule as setting: what the effect cannot be given, it does
      // not report either.
      if (flags.hwAcceleratorMode != Flags::HardwareAccelerator::TUNNEL) {
        return Refuse(EX_ILLEGAL_ARGUMENT);
      }
      param->set<Parameter::offload>(implementation_->offload_thread_attached());
      return ScopedAStatus::ok();
    case Parameter::volumeStereo:
      if (flags.volume != Flags::Volume::CTRL) return Refuse(EX_ILLEGAL_ARGUMENT);
      param->set<Parameter::volumeStereo>(implementation_->volume_stereo());
      EFFECT_LOG(INFO) << "get volume " << param->toString();
      return ScopedAStatus::ok();
    default:
      EFFECT_LOG(INFO) << "get unused parameters " << id.toString();
      return ScopedAStatus::ok();
  }
}

// Needs no lock: the descriptor is const and was filled in by the constructor.
ScopedAStatus Effect::getDescriptor(Descriptor* descriptor) {
  *descriptor = descriptor_;
  return ScopedAStatus::ok();
}

void Effect::Dump(const utils::dumpsys::DumpsysInfo& info) {
  // Held for the whole dump, so the volume and the state printed belong to the same moment. A
  // command arriving meanwhile waits until the dump is done.
  std::lock_guard lock(mutex_);
  implementation_->Dump(info);
  utils::dumpsys::Dumpsys(info, kTag) << "Stereo volume: "
                                      << implementation_->volume_stereo().toString();
  utils::dumpsys::Dumpsys(info, kTag) << "State: " << toString(state_);
  utils::dumpsys::Dumpsys(info, kTag) << "Start end intervals:";
  // Printed one level deeper so that the periods appear under the heading above.
  intervals_.Dump(info.Deeper());
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::effect
