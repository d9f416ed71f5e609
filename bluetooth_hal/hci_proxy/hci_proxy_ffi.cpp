// Offers the HCI to the platform's proxy service through a table of C functions instead of binder.
// Each table entry turns its opaque handle back into the HCI object and its pointer and length
// into a vector, and the object then adds the type byte and calls the shared core. In the other
// direction packets reach the client's C callbacks without the type byte. The client's death
// arrives as an ordinary table call, so no death link is kept here.
#define LOG_TAG "bluetooth_hal.hci_proxy_ffi"

#include "bluetooth_hal/hci_proxy/hci_proxy_ffi.h"

#include <android-base/logging.h>

#include "bluetooth_hal/debug/log_helper.h"
#include "bluetooth_hal/hci_proxy/bluetooth_hci.h"

namespace bluetooth_hal::hci {
namespace {

using PacketCallback = void (*)(void* handle, const uint8_t* data, size_t len);

// Passes a pointer into the packet rather than a copy, so the data is valid only during the call.
// A 5-byte packet is delivered as 4 bytes starting after the indicator.
void Deliver(const CCallbacks& callbacks, PacketCallback callback, const HalPacket& packet) {
  if (callback == nullptr) return;
  // Covers an empty packet and one with just the indicator: the client is still called, with a
  // null pointer and length 0.
  if (packet.size() < 2) {
    callback(callbacks.handle, nullptr, 0);
    return;
  }
  callback(callbacks.handle, packet.data() + 1, packet.size() - 1);
}

HalPacket WithIndicator(HciPacketType type, const std::vector<uint8_t>& bytes) {
  HalPacket packet;
  packet.reserve(bytes.size() + 1);
  packet.push_back(static_cast<uint8_t>(type));
  packet.Append(bytes);
  return packet;
}

std::vector<uint8_t> ToVector(const uint8_t* data, size_t len) {
  // A null pointer gives an empty vector whatever the length says. With the indicator added it is
  // a 1-byte packet, which fails the whole-frame check in the core.
  if (data == nullptr) return {};
  return std::vector<uint8_t>(data, data + len);
}

::aidl::android::hardware::bluetooth::hal::IBluetoothHci* Self(void* handle) {
  // A void pointer must be cast back to the exact type it was made from. MakeCTable stores an
  // IBluetoothHci pointer, so a cast to the derived class here could give a wrong address.
  return static_cast<::aidl::android::hardware::bluetooth::hal::IBluetoothHci*>(handle);
}

}  // namespace

void HciProxyFfiCallback::InitializationComplete(BluetoothHciStatus status) {
  // Each C callback is optional; a client that leaves this one null is not told the result.
  if (callbacks_->initialization_complete == nullptr) return;
  callbacks_->initialization_complete(callbacks_->handle, ToPlatformHciStatus(status));
}

void HciProxyFfiCallback::HciEventReceived(const HalPacket& packet) {
  Deliver(*callbacks_, callbacks_->event_received, packet);
}

void HciProxyFfiCallback::AclDataReceived(const HalPacket& packet) {
  Deliver(*callbacks_, callbacks_->acl_received, packet);
}

void HciProxyFfiCallback::ScoDataReceived(const HalPacket& packet) {
  Deliver(*callbacks_, callbacks_->sco_received, packet);
}

void HciProxyFfiCallback::IsoDataReceived(const HalPacket& packet) {
  Deliver(*callbacks_, callbacks_->iso_received, packet);
}

HciProxyFfi::HciProxyFfi() {
  HAL_LOG_ANCHOR(kHciProxyStart, INFO) << "HciProxyFfi"
                                       << ": Starting BluetoothHci with ffi proxy.";
  BluetoothHci::GetHci();
  BluetoothHci::InstallSigtermHandler();
}

void HciProxyFfi::initialize(const std::shared_ptr<CCallbacks>& callbacks) {
  if (!callbacks) {
    LOG(ERROR) << __func__ << ": no callbacks";
    return;
  }
  // The result is not needed: when a session is already open, the core tells the new callbacks so
  // itself.
  BluetoothHci::GetHci().Initialize(std::make_shared<HciProxyFfiCallback>(callbacks));
}

void HciProxyFfi::close() { BluetoothHci::GetHci().Close(); }

void HciProxyFfi::sendHciCommand(const std::vector<uint8_t>& data) {
  BluetoothHci::GetHci().SendHciCommand(WithIndicator(HciPacketType::kCommand, data));
}

void HciProxyFfi::sendAclData(const std::vector<uint8_t>& data) {
  BluetoothHci::GetHci().SendAclData(WithIndicator(HciPacketType::kAclData, data));
}

void HciProxyFfi::sendScoData(const std::vector<uint8_t>& data) {
  BluetoothHci::GetHci().SendScoData(WithIndicator(HciPacketType::kScoData, data));
}

void HciProxyFfi::sendIsoData(const std::vector<uint8_t>& data) {
  BluetoothHci::GetHci().SendIsoData(WithIndicator(HciPacketType::kIsoData, data));
}

// Takes the same path as a binder death on the AIDL side, and has no effect when no session is
// open.
void HciProxyFfi::clientDied() { BluetoothHci::GetHci().HandleServiceDied(); }

void HciProxyFfi::dump(int fd) { BluetoothHci::GetHci().Dump(fd); }

HciServiceCTable HciProxyFfi::MakeCTable(
    ::aidl::android::hardware::bluetooth::hal::IBluetoothHci* hci) {
  // Lambdas without captures convert to plain function pointers, so the object has to travel in
  // the handle. The table does not own it: the object must live as long as the table is in use.
  return {
      .handle = hci,
      .initialize =
          [](void* handle, const CCallbacks* callbacks) {
            if (callbacks == nullptr) {
              // A null table is passed on, so that initialize is the one place that logs and
              // rejects it.
              Self(handle)->initialize(nullptr);
              return;
            }
            // Copies the caller's struct, so the session does not depend on that pointer after the
            // call. The handle inside is copied as a pointer and must stay valid for the session.
            Self(handle)->initialize(std::make_shared<CCallbacks>(*callbacks));
          },
      .close = [](void* handle) { Self(handle)->close(); },
      .send_hci_command = [](void* handle, const uint8_t* data,
                             size_t len) { Self(handle)->sendHciCommand(ToVector(data, len)); },
      .send_acl_data = [](void* handle, const uint8_t* data,
                          size_t len) { Self(handle)->sendAclData(ToVector(data, len)); },
      .send_sco_data = [](void* handle, const uint8_t* data,
                          size_t len) { Self(handle)->sendScoData(ToVector(data, len)); },
      .send_iso_data = [](void* handle, const uint8_t* data,
                          size_t len) { Self(handle)->sendIsoData(ToVector(data, len)); },
      .client_died = [](void* handle) { Self(handle)->clientDied(); },
      .dump = [](void* handle, int fd) { Self(handle)->dump(fd); },
  };
}

}  // namespace bluetooth_hal::hci
