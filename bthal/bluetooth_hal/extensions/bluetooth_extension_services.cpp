// Passes binder calls for the vendor Bluetooth extensions to their handlers and carries CCC
// results and events back to the client. The command, SAR and channel calls go through a handler
// owned by each front end, while the CCC calls share the one from GetHandler(). A CCC registration
// wraps the client's callback in an object that the handler calls later. That object also watches
// the client's binder, so the death of a client unregisters its address and type without a call
// from it.
#define LOG_TAG "bluetooth_hal.extensions.ccc"

#include "bthal/bluetooth_hal/extensions/bluetooth_extension_services.h"

#include <android-base/logging.h>
#include <android/binder_ibinder.h>

namespace bluetooth_hal::extensions {
namespace {

constexpr int32_t kServiceError = -22;

::ndk::ScopedAStatus HandlerResult(bool ok) {
  // The number travels as a service-specific error, so a client reads it with
  // getServiceSpecificError() and not from the exception code.
  return ok ? ::ndk::ScopedAStatus::ok() : ::ndk::ScopedAStatus::fromServiceSpecificError(kServiceError);
}

::ndk::ScopedAStatus CccResult(bool ok) {
  // EX_NULL_POINTER stands for every CCC refusal, not just a null callback: unregistering an
  // address that has no registration returns it too.
  return ok ? ::ndk::ScopedAStatus::ok() : ::ndk::ScopedAStatus::fromExceptionCode(EX_NULL_POINTER);
}

hci::BluetoothAddress Address(const std::array<uint8_t, 6>& bytes) {
  // The byte order is kept, so the array's first byte is also the first byte of the address.
  return hci::BluetoothAddress{bytes};
}

}  // namespace

namespace ext {
BluetoothExt::BluetoothExt() : handler_(hci::MakeRouterClient<BluetoothExtHandler>()) {}

::ndk::ScopedAStatus BluetoothExt::setBluetoothCmdPacket(char16_t opcode,
                                                         const std::vector<uint8_t>& params,
                                                         bool* result) {
  return HandlerResult(handler_->SetBluetoothCmdPacket(opcode, params, result));
}
}  // namespace ext

namespace sar {
BluetoothSar::BluetoothSar() : handler_(hci::MakeRouterClient<BluetoothSarHandler>()) {}

::ndk::ScopedAStatus BluetoothSar::setBluetoothTxPowerCap(int8_t cap) {
  return HandlerResult(handler_->SetBluetoothTxPowerCap(cap));
}
::ndk::ScopedAStatus BluetoothSar::setBluetoothTechBasedTxPowerCap(int8_t br, int8_t edr,
                                                                   int8_t ble) {
  return HandlerResult(handler_->SetBluetoothTechBasedTxPowerCap(br, edr, ble));
}
::ndk::ScopedAStatus BluetoothSar::setBluetoothModeBasedTxPowerCap(
    const std::array<uint8_t, 3>& chain0, const std::array<uint8_t, 3>& chain1,
    const std::array<uint8_t, 6>& beamforming) {
  return HandlerResult(handler_->SetBluetoothModeBasedTxPowerCap(chain0, chain1, beamforming));
}
::ndk::ScopedAStatus BluetoothSar::setBluetoothModeBasedTxPowerCapPlusHR(
    const std::array<uint8_t, 4>& chain0, const std::array<uint8_t, 4>& chain1,
    const std::array<uint8_t, 8>& beamforming) {
  // Carries 4 + 4 + 8 = 16 values, against 3 + 3 + 6 = 12 in the call above.
  return HandlerResult(
      handler_->SetBluetoothModeBasedTxPowerCapPlusHR(chain0, chain1, beamforming));
}
}  // namespace sar

namespace channel_avoidance {
BluetoothChannelAvoidance::BluetoothChannelAvoidance()
    : handler_(hci::MakeRouterClient<BluetoothChannelAvoidanceHandler>()) {}

::ndk::ScopedAStatus BluetoothChannelAvoidance::setBluetoothChannelStatus(
    const std::array<uint8_t, 10>& map) {
  return HandlerResult(handler_->SetBluetoothChannelStatus(map));
}
}  // namespace channel_avoidance

namespace ccc {
namespace {

// The cookie is the raw pointer given to AIBinder_linkToDeath, so the recipient must stay alive,
// at the same address, for as long as the link exists.
void OnBinderDied(void* cookie) { static_cast<BluetoothCccDeathRecipient*>(cookie)->ServiceDied(); }

std::vector<CccLmpEventId> Events(const std::vector<AidlLmpEventId>& ids) {
  std::vector<CccLmpEventId> events;
  // The cast keeps the numeric value, so both enums must number their events alike. Order and
  // duplicates are kept, and an empty list stays empty.
  for (AidlLmpEventId id : ids) events.push_back(static_cast<CccLmpEventId>(id));
  return events;
}

::ndk::ScopedAStatus Register(const std::shared_ptr<IBluetoothCccCallback>& callback,
                              const std::array<uint8_t, 6>& address, int8_t type,
                              const std::vector<AidlLmpEventId>& ids) {
  if (callback == nullptr) return CccResult(false);
  // Building this object already links to the client's death. If the handler refuses and keeps no
  // reference, the object is destroyed on return and its destructor unlinks again.
  auto impl = std::make_shared<BluetoothCccHandlerCallbackImpl>(
      callback, Address(address), static_cast<AddressType>(type), Events(ids));
  return CccResult(BluetoothCccHandler::GetHandler().RegisterForLmpEvents(impl));
}

}  // namespace

BluetoothCccDeathRecipient::BluetoothCccDeathRecipient(
    std::shared_ptr<IBluetoothCccCallback> callback, const hci::BluetoothAddress& address,
    AddressType type)
    : callback_(std::move(callback)),
      recipient_(AIBinder_DeathRecipient_new(OnBinderDied)),
      address_(address),
      type_(type) {
  if (callback_ == nullptr) return;
  // Linking comes last because a notice may arrive as soon as the link exists, and ServiceDied()
  // reads the address and type set above. A failed link is only logged: the registration still
  // goes on, but the client's death then goes unnoticed.
  linked_ = AIBinder_linkToDeath(callback_->asBinder().get(), recipient_.get(), this) == STATUS_OK;
  if (!linked_) LOG(ERROR) << "BluetoothCccDeathRecipient" << ": Unable to link to death recipient";
}

BluetoothCccDeathRecipient::~BluetoothCccDeathRecipient() {
  // Without a link there is nothing to undo, and a link that has fired is already gone; unlinking
  // in either case would only log a false error.
  if (!linked_ || dead_) return;
  if (AIBinder_unlinkToDeath(callback_->asBinder().get(), recipient_.get(), this) != STATUS_OK) {
    LOG(ERROR) << "~BluetoothCccDeathRecipient" << ": Unable to unlink to death recipient";
  }
}

void BluetoothCccDeathRecipient::ServiceDied() {
  LOG(WARNING) << "ServiceDied" << ": BluetoothCccDeathRecipient::serviceDied";
  // Set before the unregistration, which may release the object that holds this recipient; its
  // destructor must then find the flag set and skip the unlink.
  dead_ = true;
  BluetoothCccHandler::GetHandler().UnregisterLmpEventsWithType(address_, type_);
}

BluetoothCccHandlerCallbackImpl::BluetoothCccHandlerCallbackImpl(
    std::shared_ptr<IBluetoothCccCallback> callback, const hci::BluetoothAddress& address,
    AddressType type, std::vector<CccLmpEventId> events)
    : BluetoothCccHandlerCallback(address, type, std::move(events)),
      callback_(callback),
      death_recipient_(callback, address, type) {}

void BluetoothCccHandlerCallbackImpl::OnEventGenerated(const CccTimestamp& timestamp,
                                                       const hci::BluetoothAddress& address,
                                                       CccDirection direction,
                                                       CccLmpEventId event_id,
                                                       uint8_t event_counter) {
  if (callback_ == nullptr) return;
  // Both times become signed 64-bit values, and the counter below becomes a signed byte: 200
  // reaches the client as -56. The status of the call is dropped, so a failed delivery changes
  // nothing here.
  const ::aidl::vendor::zorbel::bluetooth_ext::Timestamp stamp{
      static_cast<int64_t>(timestamp.system_time), static_cast<int64_t>(timestamp.bluetooth_time)};
  (void)callback_->onEventGenerated(
      stamp, address.bytes, static_cast<::aidl::vendor::zorbel::bluetooth_ext::Direction>(direction),
      static_cast<AidlLmpEventId>(event_id), static_cast<int8_t>(event_counter));
}

void BluetoothCccHandlerCallbackImpl::OnRegistered(bool success) {
  if (callback_ == nullptr) return;
  (void)callback_->onRegistered(success);
}

::ndk::ScopedAStatus BluetoothCcc::registerForLmpEvents(
    const std::shared_ptr<IBluetoothCccCallback>& callback, const std::array<uint8_t, 6>& address,
    const std::vector<AidlLmpEventId>& events) {
  // Type 1 is the fixed address type for callers that give none. unregisterLmpEvents() passes the
  // same 1, so the two calls pair up.
  return Register(callback, address, 1, events);
}

::ndk::ScopedAStatus BluetoothCcc::registerForLmpEventsWithType(
    const std::shared_ptr<IBluetoothCccCallback>& callback, const std::array<uint8_t, 6>& address,
    int8_t type, const std::vector<AidlLmpEventId>& events) {
  return Register(callback, address, type, events);
}

::ndk::ScopedAStatus BluetoothCcc::unregisterLmpEvents(const std::array<uint8_t, 6>& address) {
  return CccResult(BluetoothCccHandler::GetHandler().UnregisterLmpEventsWithType(Address(address), 1));
}

::ndk::ScopedAStatus BluetoothCcc::unregisterLmpEventsWithType(
    const std::array<uint8_t, 6>& address, int8_t type) {
  return CccResult(BluetoothCccHandler::GetHandler().UnregisterLmpEventsWithType(
      Address(address), static_cast<AddressType>(type)));
}

}  // namespace ccc
}  // namespace bluetooth_hal::extensions
