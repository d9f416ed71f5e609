// Asks the controller to optimise the connection and sniff intervals of a link and tells one
// registered client how it went. A request on a binder thread is checked against the cached
// capability and goes out through CcoState::Send, which notes its sub-command. The answer reaches
// OnEventReceive, which matches it to that note before it stores a capability or calls the client.
// One mutex guards the callback, the capability and the list of sent commands, and it is released
// before a command is sent or the client is called.
#define LOG_TAG "bthal.aidl.cco"

#include "bthal/legacy/aidl/bluetooth_cco.h"

#include <android-base/logging.h>
#include <android-base/thread_annotations.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "bthal/legacy/aidl/bluetooth_ccc.h"

namespace vendor::zorbel::bluetooth_ext::cco::aidl::implementation {
namespace {

constexpr uint16_t kOpcode = 0xFF0B;
constexpr uint8_t kReadCapability = 0x01;
constexpr uint8_t kConnInterval = 0x05;
constexpr uint8_t kConnIntervalSupported = 0x04;
constexpr uint8_t kSniffIntervalSupported = 0x08;

void onCcoCallbackDeath(void* cookie);

void binderUnlinkedCallbackAidl(void*) { LOG(DEBUG) << "binderUnlinkedCallbackAidl"; }

// The base class tracks how many commands await an answer, while `sent` records which ones they
// are, so an answer has to be taken from both.
class CcoState : public PendingCommandWatcher {
 public:
  CcoState()
      : PendingCommandWatcher("bthal.aidl.cco", kOpcode),
        death_recipient(AIBinder_DeathRecipient_new(onCcoCallbackDeath)) {
    // The cookie given to each link is the process-wide state, which is never freed, so unlinking
    // has nothing to release.
    AIBinder_DeathRecipient_setOnUnlinked(death_recipient.get(), binderUnlinkedCallbackAidl);
  }

  bool OnEventReceive(const std::vector<uint8_t>& event) override;

  // Reports the outcome to a copy of the registered callback.
  void ccoCallback(bool status) {
    LOG(INFO) << "ccoCallback: Status : " << (status ? 1 : 0);
    // Copied so that the mutex is free during the call below; a client that unregisters while
    // handling onCcoStatus would otherwise block on it.
    std::shared_ptr<IBluetoothCcoCallback> callback;
    {
      std::lock_guard<std::mutex> lock(mutex);
      callback = this->callback;
    }
    if (callback == nullptr) {
      LOG(ERROR) << "ccoCallback: Callback function is null.";
      return;
    }
    if (!callback->onCcoStatus(status).isOk()) {
      LOG(ERROR) << "ccoCallback: BluetoothCco callback failed.";
    }
  }

  std::vector<uint8_t> Capability() {
    std::lock_guard<std::mutex> lock(mutex);
    return capability;
  }

  // Sends a command whose sub-command (byte 3) its answer echoes.
  void Send(const std::vector<uint8_t>& command) {
    {
      // Noted before the command leaves, since the answer may arrive on the receive thread before
      // SendCommand returns.
      std::lock_guard<std::mutex> lock(mutex);
      sent.push_back(command[3]);
    }
    if (!SendCommand(command)) {
      std::lock_guard<std::mutex> lock(mutex);
      // A command that did not go out gets no answer, so its entry is withdrawn, searching from
      // the newest end. With sent = {5, 6, 5} and a failed 5, the last element goes and {5, 6}
      // stays. std::next(it).base() is the forward iterator to the element found.
      const auto it = std::find(sent.rbegin(), sent.rend(), command[3]);
      if (it != sent.rend()) sent.erase(std::next(it).base());
    }
  }

  // Takes the sent command an answer belongs to: the oldest one with the
  // echoed sub-command, or the oldest one for an answer without it. False
  // when the answer is not for this service (0xFF0B is shared).
  bool TakeSent(const std::vector<uint8_t>& event) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = sent.begin();
      // Byte 6 follows the status. A shorter answer has no echo, so `it` stays at the oldest
      // entry, or at end() when nothing was sent.
      if (event.size() > 6) it = std::find(sent.begin(), sent.end(), event[6]);
      if (it == sent.end()) return false;
      sent.erase(it);
    }
    // Reached only after a match, so an unrelated 0xFF0B answer leaves the pending count alone.
    return ConsumePending();
  }

  std::mutex mutex;
  std::shared_ptr<IBluetoothCcoCallback> callback GUARDED_BY(mutex);
  ndk::SpAIBinder binder GUARDED_BY(mutex);  // the callback's, held while linked
  // The controller's capability: empty, or the 4 bytes it reported.
  std::vector<uint8_t> capability GUARDED_BY(mutex);
  // The sub-commands of the commands awaiting their answer, oldest first.
  std::deque<uint8_t> sent GUARDED_BY(mutex);
  ndk::ScopedAIBinder_DeathRecipient death_recipient;
};

CcoState& State() {
  static auto* state = new CcoState();
  return *state;
}

void onCcoCallbackDeath(void*) {
  LOG(INFO) << "onCcoCallbackDeath";
  CcoState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // A callback replaced since keeps its link; only a dead one is dropped.
  if (state.callback != nullptr && !AIBinder_isAlive(state.binder.get())) {
    state.callback = nullptr;
    state.binder = ndk::SpAIBinder();
  }
}

bool CcoState::OnEventReceive(const std::vector<uint8_t>& event) {
  const uint32_t n = Pending();
  const uint8_t status = event.size() > 5 ? event[5] : 0xFF;
  if (status != 0) {
    LOG(WARNING) << "OnEventReceive: (" << n << ") Recv Failure VSE <" << EventText(event) << ">";
    return TakeSent(event);
  }
  LOG(INFO) << "OnEventReceive: (" << n << ") Recv Success VSE <" << EventText(event) << ">";
  // Answers to commands of the stack or of another service are not this one's.
  if (!TakeSent(event)) return false;
  if (event.size() <= 6) return true;
  if (event[6] == kConnInterval) {
    ccoCallback(true);
  } else if (event[6] == kReadCapability) {
    // Seven bytes up to and including the echoed sub-command, plus four of capability, make 11.
    if (event.size() < 11) {
      LOG(ERROR) << "OnEventReceive: mismatch between capabilities and event size, skipping";
    } else {
      std::lock_guard<std::mutex> lock(mutex);
      capability.assign(event.begin() + 7, event.begin() + 11);
    }
    // Outside the locked block above, because ccoCallback locks the same non-recursive mutex.
    ccoCallback(false);
  }
  return true;
}

}  // namespace

void BluetoothCco::OnBluetoothEnabled(HciFlowControl* gateway) {
  LOG(INFO) << "OnBluetoothEnabled";
  State().Enable(gateway);
}

void BluetoothCco::OnBluetoothDisabled() {
  LOG(INFO) << "OnBluetoothDisabled";
  CcoState& state = State();
  state.Disable();
  std::lock_guard<std::mutex> lock(state.mutex);
  // An empty capability makes the next request read it again. The callback is kept, so a client
  // stays registered across a disable.
  state.capability.clear();
  state.sent.clear();
}

ndk::ScopedAStatus BluetoothCco::registerCcoCallback(
    const std::shared_ptr<IBluetoothCcoCallback>& callback) {
  LOG(INFO) << "registerCcoCallback";
  if (callback == nullptr) {
    LOG(ERROR) << "registerCcoCallback: Unable to register callback function";
    return ndk::ScopedAStatus::fromExceptionCode(EX_NULL_POINTER);
  }
  CcoState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  ndk::SpAIBinder binder = callback->asBinder();
  if (AIBinder_linkToDeath(binder.get(), state.death_recipient.get(), &state) != STATUS_OK) {
    LOG(ERROR) << "Failed to link death of cco callback";
  }
  state.callback = callback;
  state.binder = binder;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothCco::unregisterCcoCallback(
    const std::shared_ptr<IBluetoothCcoCallback>& callback) {
  LOG(INFO) << "unregisterCcoCallback";
  CcoState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (callback == nullptr || state.callback == nullptr) {
    LOG(ERROR) << "unregisterCcoCallback: Unable to unregister callback function (NULL_POINTER).";
    return ndk::ScopedAStatus::fromExceptionCode(EX_NULL_POINTER);
  }
  // Binders are compared because a remote callback can arrive wrapped in a new proxy object on
  // each call, so the shared_ptr values may differ.
  if (callback->asBinder().get() != state.binder.get()) {
    LOG(ERROR) << "unregisterCcoCallback: Unable to unregister callback function "
                  "(ILLEGAL_ARGUMENT).";
    return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
  }
  state.callback = nullptr;
  state.binder = ndk::SpAIBinder();
  return ndk::ScopedAStatus::ok();
}

// A return of ok does not mean the interval was changed: once a command is sent, its outcome comes
// later through onCcoStatus, called from OnEventReceive.
ndk::ScopedAStatus BluetoothCco::enableConnIntervalOptimization(
    const std::array<uint8_t, 6>& address, int8_t address_type, ConnIntervalAction action) {
  LOG(INFO) << "enableConnIntervalOptimization: BT device address: <"
            << ccc::aidl::implementation::addressToString(address)
            << ">, address_type: " << static_cast<int>(address_type)
            << ", action: " << toString(action);
  CcoState& state = State();
  if (state.Gateway() == nullptr) {
    LOG(WARNING) << "enableConnIntervalOptimization: unable to send hci command.";
    state.ccoCallback(false);
    return ndk::ScopedAStatus::fromExceptionCode(EX_NULL_POINTER);
  }
  const std::vector<uint8_t> capability = state.Capability();
  if (capability.empty()) {
    LOG(INFO) << "enableConnIntervalOptimization: Read local capability.";
    state.Send({0x0B, 0xFF, 0x01, kReadCapability});
    return ndk::ScopedAStatus::ok();
  }
  if (capability.size() != 4) {
    LOG(ERROR) << "enableConnIntervalOptimization: Local capability length not correct.";
    state.ccoCallback(false);
    return ndk::ScopedAStatus::ok();
  }
  const uint8_t c = capability[0];
  // Appends the address last byte first: {1, 2, 3, 4, 5, 6} goes out as 6, 5, 4, 3, 2, 1.
  const auto reversed = [&](std::vector<uint8_t> command) {
    for (int i = 5; i >= 0; --i) command.push_back(address[i]);
    return command;
  };
  if ((c & kConnIntervalSupported) == 0) {
    LOG(ERROR) << "enableConnIntervalOptimization: Controller doesn't support Connection "
                  "interval optimization feature.";
    state.ccoCallback(false);
  } else {
    // The length 9 counts the sub-command, six address bytes, the type and the action.
    std::vector<uint8_t> command = reversed({0x0B, 0xFF, 0x09, kConnInterval});
    command.push_back(static_cast<uint8_t>(address_type));
    command.push_back(static_cast<uint8_t>(action));
    state.Send(command);
  }
  if ((c & kSniffIntervalSupported) == 0) {
    LOG(WARNING) << "enableConnIntervalOptimization: Controller doesn't support Sniff interval "
                    "optimization feature.";
  } else {
    // Length 8, since no address type is sent: 1 + 6 + 1. The answer echoes 0x06, which
    // OnEventReceive takes off the list without calling the client.
    std::vector<uint8_t> command = reversed({0x0B, 0xFF, 0x08, 0x06});
    command.push_back(static_cast<uint8_t>(action));
    state.Send(command);
  }
  return ndk::ScopedAStatus::ok();
}

}  // namespace vendor::zorbel::bluetooth_ext::cco::aidl::implementation
