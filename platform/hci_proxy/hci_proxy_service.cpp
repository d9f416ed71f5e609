// Passes HCI calls that arrive over binder to a C function table, and hands the table's callbacks
// to the client that holds the session. Initialize stores that client and links to its death
// before it calls the table; close and the client's death clear it again. Callbacks may come from
// another thread, so they copy the client pointer under the mutex and call it after the release.
// An initialize during an open session parks its caller separately until the table has answered.
#define LOG_TAG "hci_proxy"

#include "platform/hci_proxy/hci_proxy_service.h"

#include <android-base/logging.h>
#include <android/binder_manager.h>

#include <vector>

namespace platform::hci_proxy {
namespace {

using aidl::android::hardware::bluetooth::Status;

constexpr char kInstance[] = "android.hardware.bluetooth.IBluetoothHci/default";

Status ToStatus(int status) {
  // Numbers outside the enum, negative ones included, become UNKNOWN: 3 passes through as it is,
  // while 9 does not.
  return status >= 0 && status <= static_cast<int>(Status::UNKNOWN) ? static_cast<Status>(status)
                                                                    : Status::UNKNOWN;
}

std::vector<uint8_t> ToVector(const uint8_t* data, size_t len) {
  // A null pointer gives an empty packet whatever the length says, so it is never dereferenced.
  if (data == nullptr) return {};
  return std::vector<uint8_t>(data, data + len);
}

}  // namespace

// The recipient is created once and used for each link; the object's address is supplied later as
// the cookie.
HciProxyService::HciProxyService(const HciServiceCTable& table)
    : table_(table), death_recipient_(AIBinder_DeathRecipient_new(&HciProxyService::OnStackDied)) {}

// The death link holds a bare pointer to this object, so it has to go before the object does.
HciProxyService::~HciProxyService() { Unlink(); }

// Returns a shared copy, which keeps the client object alive during a call even if the session is
// cleared meanwhile.
std::shared_ptr<HciProxyService::IBluetoothHciCallbacks> HciProxyService::Callbacks() {
  std::lock_guard<std::mutex> lock(mutex_);
  return callbacks_;
}

void HciProxyService::Unlink() {
  ndk::SpAIBinder binder;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callbacks_.reset();
    // Moving the binder out leaves the field null, so of two concurrent calls only one unlinks it.
    // Without a session there is nothing to unlink and the call does nothing.
    binder = std::move(callbacks_binder_);
  }
  if (binder.get() != nullptr) {
    AIBinder_unlinkToDeath(binder.get(), death_recipient_.get(), this);
  }
}

void HciProxyService::Link(const std::shared_ptr<IBluetoothHciCallbacks>& callback) {
  // Drops the link of an earlier client first, as the fields below have room for only one.
  Unlink();
  ndk::SpAIBinder binder = callback->asBinder();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before linking, so that a death reported right after the link finds these fields set
    // and clears them. In the other order a dead client could be stored after its notice.
    callbacks_ = callback;
    callbacks_binder_ = binder;
  }
  // A failed link is only logged: the session goes on, but without notice of the client's death.
  if (AIBinder_linkToDeath(binder.get(), death_recipient_.get(), this) != STATUS_OK) {
    LOG(ERROR) << "initialize"
               << ": Unable to link to the stack's death";
  }
}

ndk::ScopedAStatus HciProxyService::initialize(
    const std::shared_ptr<IBluetoothHciCallbacks>& callback) {
  // Refused before any state changes or the table is called.
  if (!callback) return ndk::ScopedAStatus::fromExceptionCode(EX_NULL_POINTER);
  const CCallbacks c_callbacks = {
      .handle = this,
      .initialization_complete = &HciProxyService::OnInitializationComplete,
      .event_received = &HciProxyService::OnEvent,
      .acl_received = &HciProxyService::OnAcl,
      .sco_received = &HciProxyService::OnSco,
      .iso_received = &HciProxyService::OnIso,
  };
  bool session_open = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session_open = callbacks_ != nullptr;
    // The thread id tells an answer given inside the coming table call from a status that another
    // thread reports for the open session.
    if (session_open) {
      pending_ = callback;
      pending_thread_ = std::this_thread::get_id();
      pending_refused_ = false;
    }
  }
  if (!session_open) {
    // The client must be in place first, because the table may report completion before its
    // initialize returns.
    Link(callback);
    table_.initialize(table_.handle, &c_callbacks);
    return ndk::ScopedAStatus::ok();
  }

  // A second initialize without close. The HCI side refuses it at once with
  // an error status, which goes to the new caller; the open session keeps
  // its traffic and its death link.
  table_.initialize(table_.handle, &c_callbacks);
  bool refused = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read and cleared under one lock; from here on, statuses go to the session's client again.
    refused = pending_refused_;
    pending_.reset();
    pending_thread_ = std::thread::id();
  }
  // Accepted: the earlier session had already ended on the HCI side.
  if (!refused) Link(callback);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HciProxyService::close() {
  // Cleared before the table closes, so packets that it emits while closing no longer find a
  // client.
  Unlink();
  table_.close(table_.handle);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HciProxyService::sendHciCommand(const std::vector<uint8_t>& command) {
  // The bytes belong to the caller's vector and are borrowed for this call; an empty vector gives
  // length 0 and possibly a null pointer. The other send methods work the same way.
  table_.send_hci_command(table_.handle, command.data(), command.size());
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HciProxyService::sendAclData(const std::vector<uint8_t>& data) {
  table_.send_acl_data(table_.handle, data.data(), data.size());
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HciProxyService::sendScoData(const std::vector<uint8_t>& data) {
  table_.send_sco_data(table_.handle, data.data(), data.size());
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HciProxyService::sendIsoData(const std::vector<uint8_t>& data) {
  table_.send_iso_data(table_.handle, data.data(), data.size());
  return ndk::ScopedAStatus::ok();
}

binder_status_t HciProxyService::dump(int fd, const char**, uint32_t) {
  table_.dump(table_.handle, fd);
  return STATUS_OK;
}

void HciProxyService::OnInitializationComplete(void* handle, int status) {
  auto* self = static_cast<HciProxyService*>(handle);
  std::shared_ptr<IBluetoothHciCallbacks> callbacks;
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    // Both conditions are needed: a parked caller alone would also attract statuses from other
    // threads.
    if (self->pending_ && self->pending_thread_ == std::this_thread::get_id()) {
      // The answer to a second initialize, given during that call.
      callbacks = self->pending_;
      if (status != 0) self->pending_refused_ = true;
    } else {
      callbacks = self->callbacks_;
    }
  }
  // Called without the lock, so a client that calls back into the service does not deadlock on the
  // mutex.
  if (callbacks) callbacks->initializationComplete(ToStatus(status));
}

void HciProxyService::OnEvent(void* handle, const uint8_t* data, size_t len) {
  // With no session the packet is dropped. The ACL, SCO and ISO handlers follow the same pattern.
  auto callbacks = static_cast<HciProxyService*>(handle)->Callbacks();
  if (callbacks) callbacks->hciEventReceived(ToVector(data, len));
}

void HciProxyService::OnAcl(void* handle, const uint8_t* data, size_t len) {
  auto callbacks = static_cast<HciProxyService*>(handle)->Callbacks();
  if (callbacks) callbacks->aclDataReceived(ToVector(data, len));
}

void HciProxyService::OnSco(void* handle, const uint8_t* data, size_t len) {
  auto callbacks = static_cast<HciProxyService*>(handle)->Callbacks();
  if (callbacks) callbacks->scoDataReceived(ToVector(data, len));
}

void HciProxyService::OnIso(void* handle, const uint8_t* data, size_t len) {
  auto callbacks = static_cast<HciProxyService*>(handle)->Callbacks();
  if (callbacks) callbacks->isoDataReceived(ToVector(data, len));
}

void HciProxyService::OnStackDied(void* cookie) {
  auto* self = static_cast<HciProxyService*>(cookie);
  LOG(WARNING) << __func__ << ": Bluetooth stack died";
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    // The client goes first, so packets that arrive during client_died are not sent to it. There
    // is no unlink, since the link ends with the death it reports.
    self->callbacks_.reset();
    self->callbacks_binder_ = ndk::SpAIBinder();
  }
  self->table_.client_died(self->table_.handle);
}

}  // namespace platform::hci_proxy

extern "C" void __add_bluetooth_hci_service(HciServiceCTable table) {
  // Lives for the process, like the platform's proxy service.
  static std::shared_ptr<platform::hci_proxy::HciProxyService>* const kServices =
      new std::shared_ptr<platform::hci_proxy::HciProxyService>();
  *kServices = ndk::SharedRefBase::make<platform::hci_proxy::HciProxyService>(table);
  const binder_exception_t result =
      AServiceManager_addService((*kServices)->asBinder().get(), platform::hci_proxy::kInstance);
  if (result != EX_NONE) {
    LOG(ERROR) << "__add_bluetooth_hci_service"
               << ": Could not add " << platform::hci_proxy::kInstance << ", error " << result;
  }
}
