// Moves a sound trigger client between runtime states, sending the DSP commands each move needs
// through the adapter. Each state is a class that overrides the moves it handles; other moves fall
// through to RuntimeStateBase. A move checks the client, runs its commands in order, and calls
// ChangeStateTo only once they have all succeeded, so a failed command leaves the client's
// recorded state as it was. The state classes add no fields of their own: the client comes in with
// every call, and the adapter pointer is the one given to Make. LOG_TAG has to be defined before
// the logging header is included to take effect.
#define LOG_TAG "StHal::RuntimeState"

#include "audio/hal/aidl/soundtrigger/runtime_state.h"

#include <android-base/logging.h>

#include "audio/hal/aidl/soundtrigger/sound_trigger_hal_client.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {
namespace {

// Results of a move. The adapter's own error code goes to the log only, so a command that returns
// -22 reaches the caller as 1.
constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kHotword = static_cast<int>(EngineType::Hotword);

// Dereferences the client unchecked, as IsHotword does, so IsInvalidClient must have run first.
int Type(const SoundTriggerHalClient* client) { return static_cast<int>(client->engine_type()); }
bool IsHotword(const SoundTriggerHalClient* client) {
  return client->engine_type() == EngineType::Hotword;
}

// Runs one DSP command of a move; logs `what` and the code when it fails.
bool Ok(int result, const char* operation, const char* what) {
  // Zero is the adapter's only success value; positive and negative codes both count as failure.
  if (result == 0) return true;
  LOG(ERROR) << operation << ": " << what << result;
  return false;
}

// These texts end in a space because Ok appends the code directly, giving for example
// "ToLoadState: failure due to -22".
constexpr const char* kFailure = "failure due to ";
constexpr const char* kStopFailure = "stop detection failure due to ";
constexpr const char* kUnloadFailure = "unload model failure due to ";

// Used by moves whose target is the current state: they succeed without a DSP command or a state
// change.
void LogStays(const char* operation, const SoundTriggerHalClient* client) {
  LOG(INFO) << operation << ": client type: " << toString(client->engine_type());
}

// Start type 1 and the internal hotword recognition, shared by the states
// that have no detection running yet.
int StartInternalForce(SoundTriggerHalClient* client, SoundTriggerAdapter* adapter) {
  // Only hotword clients may enter this state; others are refused before any command is sent and
  // without a log line.
  if (!IsHotword(client)) return kRefused;
  // The short circuit keeps the order: recognition is requested only after detection has started.
  // The operation name is spelled out because __func__ would give this helper's name instead of
  // the move's.
  if (!Ok(adapter->StartDetectionInDsp(kHotword), "ToInternalForceRecognition", kFailure) ||
      !Ok(adapter->InternalHotwordRecognition(0), "ToInternalForceRecognition", kFailure)) {
    return kRefused;
  }
  client->ChangeStateTo(RuntimeState::InternalForceDetected);
  return kDone;
}

// Stop and unload of the client's type, shared by every detecting state.
int StopAndUnload(SoundTriggerHalClient* client, SoundTriggerAdapter* adapter, int type) {
  // Stop comes before unload, and a failed stop means the unload is not sent.
  if (!Ok(adapter->StopDetectionInDsp(type), "ToUnloadState", kStopFailure) ||
      !Ok(adapter->UnloadSoundModelFromDsp(type), "ToUnloadState", kUnloadFailure)) {
    return kRefused;
  }
  client->ChangeStateTo(RuntimeState::ModelUnloaded);
  return kDone;
}

// The model stays in the DSP, so detection can start again without another load. The caller picks
// the failure text through `what`.
int StopToLoaded(SoundTriggerHalClient* client, SoundTriggerAdapter* adapter, int type,
                 const char* what) {
  if (!Ok(adapter->StopDetectionInDsp(type), "ToLoadState", what)) return kRefused;
  client->ChangeStateTo(RuntimeState::ModelLoaded);
  return kDone;
}

// Serves both the first start from ModelLoaded and a restart after a trigger; neither sends a stop
// first.
int StartToDetecting(SoundTriggerHalClient* client, SoundTriggerAdapter* adapter) {
  if (!Ok(adapter->StartDetectionInDsp(Type(client)), "ToDetecting", kFailure)) return kRefused;
  client->ChangeStateTo(RuntimeState::StartDetecting);
  return kDone;
}

class StateModelUnloaded : public RuntimeStateBase {
 public:
  explicit StateModelUnloaded(SoundTriggerAdapter* adapter)
      : RuntimeStateBase(RuntimeState::ModelUnloaded, adapter) {}
  int ToUnloadState(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    LogStays(__func__, client);
    return kDone;
  }
  int ToLoadState(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    if (!Ok(adapter_->LoadSoundModelToDsp(Type(client), client->model_size(), client->model_data()),
            __func__, kFailure)) {
      return kRefused;
    }
    client->ChangeStateTo(RuntimeState::ModelLoaded);
    return kDone;
  }
  // Goes straight to internal recognition without LoadSoundModelToDsp, so the client never passes
  // through ModelLoaded.
  int ToInternalForceRecognition(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    return StartInternalForce(client, adapter_);
  }
};

class StateModelLoaded : public RuntimeStateBase {
 public:
  explicit StateModelLoaded(SoundTriggerAdapter* adapter)
      : RuntimeStateBase(RuntimeState::ModelLoaded, adapter) {}
  int ToUnloadState(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    // No stop is sent here, since detection is not running in this state.
    if (!Ok(adapter_->UnloadSoundModelFromDsp(Type(client)), __func__, kUnloadFailure)) {
      return kRefused;
    }
    client->ChangeStateTo(RuntimeState::ModelUnloaded);
    return kDone;
  }
  int ToLoadState(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    LogStays(__func__, client);
    return kDone;
  }
  int ToDetecting(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    return StartToDetecting(client, adapter_);
  }
  int ToInternalForceRecognition(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    return StartInternalForce(client, adapter_);
  }
};

class StateModelDetecting : public RuntimeStateBase {
 public:
  explicit StateModelDetecting(SoundTriggerAdapter* adapter)
      : RuntimeStateBase(RuntimeState::StartDetecting, adapter) {}
  int ToUnloadState(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    return StopAndUnload(client, adapter_, Type(client));
  }
  int ToLoadState(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    return StopToLoaded(client, adapter_, Type(client), kFailure);
  }
  int ToDetecting(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    LogStays(__func__, client);
    return kDone;
  }
  // Only records the new state; the DSP gets no command.
  int ToCallbackProcessing(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    client->ChangeStateTo(RuntimeState::CallbackProcessing);
    return kDone;
  }
  int ToInternalForceRecognition(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    // Detection already runs here, so StartInternalForce is not used: it would send a second
    // start. The hotword check it makes has to be repeated for that reason.
    if (!IsHotword(client)) return kRefused;
    if (!Ok(adapter_->InternalHotwordRecognition(0), __func__, kFailure)) return kRefused;
    client->ChangeStateTo(RuntimeState::InternalForceDetected);
    return kDone;
  }
};

// CallbackProcessing and Buffering: detection ran and triggered.
class StateTriggered : public RuntimeStateBase {
 public:
  using RuntimeStateBase::RuntimeStateBase;
  // Detection still counts as running after a trigger, so leaving for unloaded or loaded has to
  // stop it first.
  int ToUnloadState(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    return StopAndUnload(client, adapter_, Type(client));
  }
  int ToLoadState(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    return StopToLoaded(client, adapter_, Type(client), kStopFailure);
  }
  int ToDetecting(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    return StartToDetecting(client, adapter_);
  }
};

class StateCallbackProcessing : public StateTriggered {
 public:
  explicit StateCallbackProcessing(SoundTriggerAdapter* adapter)
      : StateTriggered(RuntimeState::CallbackProcessing, adapter) {}
  int ToBuffering(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    client->ChangeStateTo(RuntimeState::Buffering);
    return kDone;
  }
};

// Adds no moves to the shared ones: the way out is to unload, return to loaded or start detecting
// again.
class StateBuffering : public StateTriggered {
 public:
  explicit StateBuffering(SoundTriggerAdapter* adapter)
      : StateTriggered(RuntimeState::Buffering, adapter) {}
};

class StateInternalForceDetected : public RuntimeStateBase {
 public:
  explicit StateInternalForceDetected(SoundTriggerAdapter* adapter)
      : RuntimeStateBase(RuntimeState::InternalForceDetected, adapter) {}
  int ToUnloadState(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    // Both ways into this state check IsHotword, so the fixed type matches the client's engine
    // type.
    return StopAndUnload(client, adapter_, kHotword);
  }
  int ToLoadState(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    return StopToLoaded(client, adapter_, kHotword, kStopFailure);
  }
  // Reports success but leaves the client in InternalForceDetected, with no command sent, because
  // detection is already running.
  int ToDetecting(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    return kDone;
  }
  int ToBuffering(SoundTriggerHalClient* client) override {
    if (IsInvalidClient(client)) return kRefused;
    // From here on StateBuffering handles the client and stops detection by the client's own
    // engine type.
    client->ChangeStateTo(RuntimeState::Buffering);
    return kDone;
  }
};

}  // namespace

const char* toString(RuntimeState state) {
  switch (state) {
    case RuntimeState::ModelUnloaded:
      return "ModelUnloaded";
    case RuntimeState::ModelLoaded:
      return "ModelLoaded";
    case RuntimeState::StartDetecting:
      return "StartDetecting";
    case RuntimeState::CallbackProcessing:
      return "CallbackProcessing";
    case RuntimeState::Buffering:
      return "Buffering";
    case RuntimeState::InternalForceDetected:
      return "InternalForceDetected";
  }
  // Reached only by a value outside the enumerators, such as a bad cast. Leaving out a default
  // label lets the compiler warn when a new state has no case.
  return "Invalid";
}

// True means the client cannot be used. Moves call this before anything else and turn true into
// kRefused.
bool RuntimeStateBase::IsInvalidClient(const SoundTriggerHalClient* client) {
  if (client != nullptr) return false;
  LOG(ERROR) << "IsInvalidClient: Client is NULL.";
  return true;
}

// The caller owns the returned object, but the adapter is passed as a raw pointer and must outlive
// it. A new state needs a case here as well as in toString.
std::unique_ptr<RuntimeStateBase> RuntimeStateBase::Make(RuntimeState state,
                                                         SoundTriggerAdapter* adapter) {
  switch (state) {
    case RuntimeState::ModelUnloaded:
      return std::make_unique<StateModelUnloaded>(adapter);
    case RuntimeState::ModelLoaded:
      return std::make_unique<StateModelLoaded>(adapter);
    case RuntimeState::StartDetecting:
      return std::make_unique<StateModelDetecting>(adapter);
    case RuntimeState::CallbackProcessing:
      return std::make_unique<StateCallbackProcessing>(adapter);
    case RuntimeState::Buffering:
      return std::make_unique<StateBuffering>(adapter);
    case RuntimeState::InternalForceDetected:
      return std::make_unique<StateInternalForceDetected>(adapter);
  }
  // An unknown value yields a ModelUnloaded object rather than null, so callers always get a
  // usable state.
  return std::make_unique<StateModelUnloaded>(adapter);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger
