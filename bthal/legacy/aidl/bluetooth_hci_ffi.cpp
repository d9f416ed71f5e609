// Adapts the IBluetoothHci service to a C-style table of callbacks. Calls from the proxy go
// straight to one owned BluetoothHci, and any status is dropped because the proxy's interface has
// no place for it. In the other direction, initialize() wraps the table in an FfiCallbacks object,
// which turns each binder callback into a call through a function pointer with the table's handle.
#define LOG_TAG "bthal.aidl.velkhost.hciffi"

#include "bthal/legacy/aidl/bluetooth_hci_ffi.h"

#include <aidl/android/hardware/bluetooth/BnBluetoothHciCallbacks.h>
#include <android-base/logging.h>

namespace android::hardware::bluetooth::aidl::velkhost {
namespace {

using ::aidl::android::hardware::bluetooth::Status;
using PacketEntry = void (*)(void* handle, const uint8_t* data, size_t len);

// The stack's C callbacks table as the service's callbacks object.
class FfiCallbacks : public ::aidl::android::hardware::bluetooth::BnBluetoothHciCallbacks {
 public:
  // The callbacks dereference the table without a check, so it must not be null; initialize()
  // turns null away before building this object.
  explicit FfiCallbacks(std::shared_ptr<CCallbacks> table) : table_(std::move(table)) {}

  ndk::ScopedAStatus initializationComplete(Status status) override {
    if (table_->initialization_complete != nullptr) {
      table_->initialization_complete(table_->handle, static_cast<int>(status));
    }
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus hciEventReceived(const std::vector<uint8_t>& event) override {
    return Deliver(table_->event_received, event);
  }
  ndk::ScopedAStatus aclDataReceived(const std::vector<uint8_t>& data) override {
    return Deliver(table_->acl_received, data);
  }
  ndk::ScopedAStatus scoDataReceived(const std::vector<uint8_t>& data) override {
    return Deliver(table_->sco_received, data);
  }
  ndk::ScopedAStatus isoDataReceived(const std::vector<uint8_t>& data) override {
    return Deliver(table_->iso_received, data);
  }

 private:
  // Passes a pointer into the vector, not a copy, so an entry that needs the bytes after it
  // returns must copy them. A null entry drops the packet, and the service still gets ok.
  ndk::ScopedAStatus Deliver(PacketEntry entry, const std::vector<uint8_t>& packet) {
    if (entry != nullptr) entry(table_->handle, packet.data(), packet.size());
    return ndk::ScopedAStatus::ok();
  }

  const std::shared_ptr<CCallbacks> table_;
};

}  // namespace

BluetoothHciFfi::BluetoothHciFfi()
    : hci_(ndk::SharedRefBase::make<BluetoothHci>(BluetoothHci::Variant::kFfi)) {}

BluetoothHciFfi::~BluetoothHciFfi() = default;

void BluetoothHciFfi::initialize(const std::shared_ptr<CCallbacks>& callbacks) {
  if (callbacks == nullptr) {
    LOG(ERROR) << "cb == nullptr! -> Unable to call initializationComplete(ERR)";
    return;
  }
  // Each call builds a new adapter that shares ownership of the table, so the table lives at least
  // as long as the adapter.
  hci_->initialize(ndk::SharedRefBase::make<FfiCallbacks>(callbacks));
}

void BluetoothHciFfi::close() { hci_->close(); }

// A command shorter than 2 bytes is only logged (by the service).
void BluetoothHciFfi::sendHciCommand(const std::vector<uint8_t>& data) {
  (void)hci_->sendHciCommand(data);
}

void BluetoothHciFfi::sendAclData(const std::vector<uint8_t>& data) { (void)hci_->sendAclData(data); }

void BluetoothHciFfi::sendScoData(const std::vector<uint8_t>& data) { (void)hci_->sendScoData(data); }

void BluetoothHciFfi::sendIsoData(const std::vector<uint8_t>& data) { (void)hci_->sendIsoData(data); }

void BluetoothHciFfi::clientDied() { hci_->clientDied(); }

void BluetoothHciFfi::dump(int fd) { hci_->dump(fd, nullptr, 0); }

}  // namespace android::hardware::bluetooth::aidl::velkhost
