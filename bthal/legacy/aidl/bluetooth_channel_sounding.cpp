// Opens channel-sounding sessions, triggers the calibration commands and, for sessions with
// one-sided phase correction, makes up the ranging notification the stack waits for. openSession
// stores the session's parameters and registers a watcher when one is needed; the watcher passes
// LE Meta events to OnSubevent, which builds a notification from those parameters and hands it to
// the stack. Binder threads and the receive thread meet in one State object guarded by its mutex.
// OnBluetoothEnabled has to supply the flow control and the stack function before commands or
// notifications can go out.
#define LOG_TAG "bthal.aidl.ranging"

#include "bthal/legacy/aidl/bluetooth_channel_sounding.h"

#include <android-base/logging.h>
#include <android-base/properties.h>
#include <android-base/thread_annotations.h>

#include <memory>
#include <mutex>
#include <optional>

#include "bluetooth_hal/extensions/cs/bluetooth_channel_sounding.h"
#include "bthal/aidl/channel_sounding/channel_sounding_algorithm.h"
#include "bthal/legacy/aidl/cs_calibration.h"
#include "bthal/legacy/aidl/extension_services.h"
#include "bthal/legacy/conf/config.h"

namespace android::hardware::bluetooth::ranging::aidl::implementation {
namespace {

namespace fw = ::bluetooth_hal::extensions::channel_sounding;
using ::bluetooth_hal::channel_sounding::ChannelSoundingAlgorithm;
using ::bluetooth_hal::channel_sounding::ChannelSoundingDistanceEstimatorInterface;
using vendor::zorbel::bluetooth_ext::PendingCommandWatcher;

constexpr uint8_t kLeMeta = 0x3E;
constexpr uint8_t kCsSubeventResult = 0x31;
constexpr uint8_t kCsProcedureEnableComplete = 0x30;

// LE Meta events after they reached the stack.
class SubeventWatcher : public hci::HciEventWatcher {
 public:
  SubeventWatcher() : HciEventWatcher("bthal.aidl.ranging", kLeMeta, 0, /*post=*/true, false) {}
  // Returning false leaves the event unclaimed; the work waits for OnEventPost, so that a
  // notification follows the subevent result it belongs to.
  bool OnEventReceive(const std::vector<uint8_t>&) override { return false; }
  void OnEventPost(const std::vector<uint8_t>& event) override {
    BluetoothChannelSounding::OnSubevent(event);
  }
};

// What binder threads and the receive thread share. `mutex` is taken after
// the flow control's (watchers run under it), so nothing calls the flow
// control while holding it.
struct State {
  PendingCommandWatcher mode0{"bthal.aidl.ranging", 0xFF0B};
  SubeventWatcher subevents;
  std::mutex mutex;
  HciFlowControl* flow_control GUARDED_BY(mutex) = nullptr;
  SendToStack send_to_stack GUARDED_BY(mutex);
  std::optional<ranging::BluetoothChannelSoundingParameters> last_params GUARDED_BY(mutex);
  uint16_t last_procedure_counter GUARDED_BY(mutex) = 0xFFFF;
  // Created by the first session; shared by all, one procedure at a time.
  std::shared_ptr<std::mutex> estimator_mutex = std::make_shared<std::mutex>();
  std::shared_ptr<ChannelSoundingDistanceEstimatorInterface> estimator GUARDED_BY(mutex);
};

State& GetState() {
  static State* state = new State();
  return *state;
}

}  // namespace

BluetoothChannelSounding::BluetoothChannelSounding() {
  LOG(DEBUG) << "BluetoothChannelSounding";
  Calibration::Get();
}

void BluetoothChannelSounding::OnBluetoothEnabled(HciFlowControl* flow_control,
                                                  SendToStack send_to_stack) {
  LOG(DEBUG) << "OnBluetoothEnabled";
  State& state = GetState();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.flow_control = flow_control;
    state.send_to_stack = std::move(send_to_stack);
  }
  state.mode0.Enable(flow_control);
  Calibration::Get().OnBluetoothEnabled(flow_control);
  Calibration::Get().init_calibration_table();
}

void BluetoothChannelSounding::OnBluetoothDisabled() {
  LOG(DEBUG) << "OnBluetoothDisabled";
  State& state = GetState();
  // The pointer is taken out under the lock and used after it. Unregistering with the mutex held
  // could deadlock against a watcher that runs under the flow control's lock and waits for this
  // one.
  HciFlowControl* flow_control;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    flow_control = state.flow_control;
    state.flow_control = nullptr;
  }
  state.mode0.Disable();
  if (flow_control != nullptr) flow_control->UnregisterEventWatcher(&state.subevents);
  Calibration::Get().OnBluetoothDisabled();
}

uint32_t BluetoothChannelSounding::PendingMode0Replies() { return GetState().mode0.Pending(); }

bool BluetoothChannelSounding::OnSubevent(const std::vector<uint8_t>& event) {
  if (event.size() < 3 || event[0] != kLeMeta) return false;
  State& state = GetState();
  if (event[2] == kCsProcedureEnableComplete) {
    std::lock_guard<std::mutex> lock(state.mutex);
    // Forgets the last counter, so a newly enabled procedure whose counter repeats the old value
    // still gets its notification.
    state.last_procedure_counter = 0xFFFF;
    return true;
  }
  if (event[2] != kCsSubeventResult) return false;
  // Connection handle at 3-4, procedure counter at 8-9.
  if (event.size() < 10) return false;
  // Low byte first, with the top four bits masked off: bytes 0x40, 0x10 give 0x1040 and then
  // handle 0x040.
  const auto handle = static_cast<uint16_t>((event[3] | (event[4] << 8)) & 0x0FFF);
  const auto counter = static_cast<uint16_t>(event[8] | (event[9] << 8));
  SendToStack send;
  std::vector<uint8_t> notification;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // Results that carry the same counter share one notification: counters 7, 7, 8 send two.
    if (counter == state.last_procedure_counter) {
      LOG(DEBUG) << "OnEventPost" << "Skip duplicate fake notification, last_procedure_counter:"
                 << state.last_procedure_counter << ", procedure_counter:" << counter;
      return true;
    }
    // Only the link of the latest opened session is served. Other links leave the stored counter
    // unchanged, so they don't suppress this link's next notification.
    if (!state.last_params.has_value() ||
        handle != static_cast<uint16_t>(state.last_params->aclHandle & 0x0FFF)) {
      return true;
    }
    LOG(DEBUG) << "OnEventPost" << "Send fake notification, connection_handle:" << handle
               << ", procedure_counter:" << counter;
    state.last_procedure_counter = counter;
    const auto packet = fw::BluetoothChannelSoundingHandler::BuildRasNotification(
        *state.last_params, counter);
    notification.assign(packet.begin() + 1, packet.end());  // without the ACL indicator
    // Copied so that the stack is called after the mutex is released. An empty function is skipped
    // there, since calling it would throw.
    send = state.send_to_stack;
  }
  if (send) send(notification);
  return true;
}

::ndk::ScopedAStatus BluetoothChannelSounding::getVendorSpecificData(
    ranging::VendorSpecificDataList*) {
  LOG(DEBUG) << "getVendorSpecificData";
  const std::string product = android::base::GetProperty("ro.product.name", "");
  // The table named after the product is tried first, and the configured name is the fallback.
  // Sending the calibration is all this call does: the output list is left untouched, and the
  // result is ok whether or not a table was found.
  if (Calibration::Get().send_calibration_commands(product)) return ::ndk::ScopedAStatus::ok();
  const std::string configured = conf::Config::Get().CsCalibrationTableName;
  if (configured.empty()) {
    LOG(WARNING) << "Can't find calibration table name from config";
  } else {
    Calibration::Get().send_calibration_commands(configured);
  }
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus BluetoothChannelSounding::getSupportedSessionTypes(
    std::optional<std::vector<ranging::SessionType>>* out) {
  *out = std::vector<ranging::SessionType>{ranging::SessionType::SOFTWARE_STACK_DATA_PARSING};
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus BluetoothChannelSounding::getMaxSupportedCsSecurityLevel(
    ranging::CsSecurityLevel* out) {
  *out = ranging::CsSecurityLevel::ONE;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus BluetoothChannelSounding::openSession(
    const ranging::BluetoothChannelSoundingParameters& params,
    const std::shared_ptr<ranging::IBluetoothChannelSoundingSessionCallback>& callback,
    std::shared_ptr<ranging::IBluetoothChannelSoundingSession>* out) {
  LOG(INFO) << "openSession";
  if (callback == nullptr) {
    return ::ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT,
                                                              "Invalid nullptr callback");
  }
  if (params.vendorSpecificData.has_value()) {
    for (const auto& entry : *params.vendorSpecificData) {
      if (!entry.has_value()) continue;
      const auto& uuid = entry->characteristicUuid;
      LOG(INFO) << "vendorSpecificData uuid:" << std::hex << uuid.mostSignificantBits << "-"
                << uuid.leastSignificantBits << std::dec
                << ", data:" << hci::BufferToHexString(entry->opaqueValue);
    }
  }
  // The match is tested first because the second operand dereferences the list and its first
  // entry. A first byte of 1 ends the call with ok but without a session: `out` is not set and
  // onOpened is not called.
  if (fw::IsUuidMatched(params.vendorSpecificData) &&
      (*params.vendorSpecificData)[0]->opaqueValue[0] == 1) {
    return ::ndk::ScopedAStatus::ok();
  }

  State& state = GetState();
  std::shared_ptr<ChannelSoundingDistanceEstimatorInterface> estimator;
  HciFlowControl* flow_control;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // Created under the lock, so two sessions opening at once can't make two estimators.
    if (state.estimator == nullptr) state.estimator = ChannelSoundingAlgorithm::Create();
    estimator = state.estimator;
    flow_control = state.flow_control;
  }
  // The estimator mutex is shared by the sessions. Its pointer is set once, when State is built,
  // and is therefore read here without the lock.
  auto session = ::ndk::SharedRefBase::make<fw::BluetoothChannelSoundingSession>(
      callback, estimator, state.estimator_mutex);
  // Has to precede the two queries below: the constructor is given none of the peer's data, so the
  // session gets it here.
  session->HandleVendorSpecificData(params.vendorSpecificData);

  if (session->IsOneSidedPct()) {
    LOG(INFO) << "openSession" << " Enable fake notification";
    if (flow_control != nullptr) {
      // Registered once, however many sessions ask for it.
      flow_control->UnregisterEventWatcher(&state.subevents);
      flow_control->RegisterEventWatcher(&state.subevents);
    }
  }
  if (session->IsMode0ChannelMap()) {
    LOG(INFO) << "openSession" << " Enable mode 0 channel map";
    const auto command = fw::BluetoothChannelSoundingHandler::BuildEnableMode0ChannelMapCommand(
        static_cast<uint16_t>(params.aclHandle), 0x01);
    // SendCommand takes the bytes from the opcode on, so the leading packet indicator is dropped.
    // A failure is only logged and the session still opens.
    if (!state.mode0.SendCommand(std::vector<uint8_t>(command.begin() + 1, command.end()))) {
      LOG(WARNING) << "openSession" << ": Unable to send command.";
    }
  }
  *out = session;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // Replaces the previous session's parameters; from here on OnSubevent matches events against
    // this session's handle.
    state.last_params = params;
  }
  (void)callback->onOpened(ranging::Reason::LOCAL_STACK_REQUEST);
  return ::ndk::ScopedAStatus::ok();
}

}  // namespace android::hardware::bluetooth::ranging::aidl::implementation
