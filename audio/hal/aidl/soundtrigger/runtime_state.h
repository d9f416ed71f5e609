#pragma once

#include <cstdint>
#include <memory>

#include "audio/hal/aidl/soundtrigger/sound_trigger_adapter.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {

class SoundTriggerHalClient;

// The DSP's view of one client's model.
enum class RuntimeState : int32_t {
  ModelUnloaded = 0,
  ModelLoaded = 1,
  StartDetecting = 2,
  CallbackProcessing = 3,
  Buffering = 4,
  InternalForceDetected = 5,
};
const char* toString(RuntimeState state);

// One state of a client. Each operation asks to move the client to another
// state: it sends the DSP commands the move takes and, when all of them
// succeed, replaces the client's state (which destroys this object). Answers
// 0 when done, 1 when refused or a command failed (the state stays).
class RuntimeStateBase {
 public:
  RuntimeStateBase(RuntimeState state, SoundTriggerAdapter* adapter)
      : state_(state), adapter_(adapter) {}
  virtual ~RuntimeStateBase() = default;

  virtual int ToUnloadState(SoundTriggerHalClient* /*client*/) { return 1; }
  virtual int ToLoadState(SoundTriggerHalClient* /*client*/) { return 1; }
  virtual int ToDetecting(SoundTriggerHalClient* /*client*/) { return 1; }
  virtual int ToCallbackProcessing(SoundTriggerHalClient* /*client*/) { return 1; }
  virtual int ToBuffering(SoundTriggerHalClient* /*client*/) { return 1; }
  virtual int ToInternalForceRecognition(SoundTriggerHalClient* /*client*/) { return 1; }

  RuntimeState state() const { return state_; }

  static std::unique_ptr<RuntimeStateBase> Make(RuntimeState state, SoundTriggerAdapter* adapter);

 protected:
  // Logs and answers true for a null client.
  static bool IsInvalidClient(const SoundTriggerHalClient* client);

  const RuntimeState state_;
  SoundTriggerAdapter* const adapter_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger
