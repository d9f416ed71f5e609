// Serves the HCI to the stack over binder by translating between AIDL byte vectors and the core's
// packets, which carry a leading type byte. Calls from the stack gain that byte and go to the
// shared core; packets from the core lose it and go to the stack's callbacks. Around each session
// a death recipient watches the stack's binder: initialize links it once the core has accepted the
// session, and close unlinks it before the core is closed.
#define LOG_TAG "bluetooth_hal.hci_proxy_aidl"

#include "bluetooth_hal/hci_proxy/hci_proxy_aidl.h"

#include <android-base/logging.h>

#include "bluetooth_hal/debug/log_helper.h"
#include "bluetooth_hal/hci_proxy/bluetooth_hci.h"

namespace bluetooth_hal::hci {
namespace {

using ::aidl::android::hardware::bluetooth::Status;

// The AIDL method already tells the packet type, so the first byte is dropped: {04, 0E, 04}
// becomes {0E, 04}. An empty packet is returned as empty, because begin() + 1 would then lie past
// the end.
std::vector<uint8_t> Payload(const HalPacket& packet) {
  if (packet.size() < 1) return {};
  return std::vector<uint8_t>(packet.begin() + 1, packet.end());
}

// Puts the type byte in front, as the core expects: a Reset command {03, 0C, 00} becomes {01, 03,
// 0C, 00}.
HalPacket WithIndicator(HciPacketType type, const std::vector<uint8_t>& bytes) {
  HalPacket packet;
  packet.reserve(bytes.size() + 1);
  packet.push_back(static_cast<uint8_t>(type));
  packet.Append(bytes);
  return packet;
}

}  // namespace

BluetoothHalDeathRecipient::BluetoothHalDeathRecipient()
    : recipient_(AIBinder_DeathRecipient_new(&BluetoothHalDeathRecipient::OnBinderDied)) {}

bool BluetoothHalDeathRecipient::LinkToDeath(
    const std::shared_ptr<IBluetoothHciCallbacks>& callbacks) {
  ndk::SpAIBinder binder = callbacks->asBinder();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The session's state is stored before the link is made, so a death reported at once already
    // finds the new binder and a cleared flag.
    died_ = false;
    callbacks_ = callbacks;
    binder_ = binder;
  }
  // The cookie is a raw pointer to this object, so the object has to outlive the link. The service
  // and its stored unlink function both hold a reference.
  return AIBinder_linkToDeath(binder.get(), recipient_.get(), this) == STATUS_OK;
}

bool BluetoothHalDeathRecipient::UnlinkToDeath(
    const std::shared_ptr<IBluetoothHciCallbacks>& callbacks) {
  // Binder finds the link by recipient and cookie together, so both must match those given to
  // linkToDeath.
  return AIBinder_unlinkToDeath(callbacks->asBinder().get(), recipient_.get(), this) == STATUS_OK;
}

bool BluetoothHalDeathRecipient::HasDied() {
  std::lock_guard<std::mutex> lock(mutex_);
  return died_;
}

std::shared_ptr<IBluetoothHciCallbacks> BluetoothHalDeathRecipient::GetCallbacks() {
  std::lock_guard<std::mutex> lock(mutex_);
  return callbacks_;
}

void BluetoothHalDeathRecipient::OnBinderDied(void* cookie) {
  static_cast<BluetoothHalDeathRecipient*>(cookie)->ServiceDied();
}

void BluetoothHalDeathRecipient::ServiceDied() {
  bool alive = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is set when the binder is really dead, and it tells close that there is no link
    // left to remove.
    alive = binder_.get() != nullptr && AIBinder_isAlive(binder_.get());
    if (!alive) died_ = true;
  }
  if (!alive) {
    LOG(ERROR) << "BluetoothHalDeathRecipient::serviceDied - Bluetooth service died";
  } else {
    LOG(ERROR) << "BluetoothHalDeathRecipient::serviceDied called but service not dead";
  }
  // Reached for a live binder as well. The lock above is already released, so the core's lock is
  // not taken inside this one.
  BluetoothHci::GetHci().HandleServiceDied();
}

void HciProxyCallback::InitializationComplete(BluetoothHciStatus status) {
  // The status goes through the platform numbering first: kInitializationError is 2 here but 3 in
  // the AIDL enum, so a direct cast would report a different error.
  callbacks_->initializationComplete(static_cast<Status>(ToPlatformHciStatus(status)));
}

void HciProxyCallback::HciEventReceived(const HalPacket& packet) {
  callbacks_->hciEventReceived(Payload(packet));
}

void HciProxyCallback::AclDataReceived(const HalPacket& packet) {
  callbacks_->aclDataReceived(Payload(packet));
}

void HciProxyCallback::ScoDataReceived(const HalPacket& packet) {
  callbacks_->scoDataReceived(Payload(packet));
}

void HciProxyCallback::IsoDataReceived(const HalPacket& packet) {
  callbacks_->isoDataReceived(Payload(packet));
}

HciProxyAidl::HciProxyAidl() : death_recipient_(std::make_shared<BluetoothHalDeathRecipient>()) {
  HAL_LOG_ANCHOR(kHciProxyStart, INFO) << "HciProxyAidl"
                                       << ": Starting BluetoothHci with aidl proxy.";
  // Creates the core with the service, so the router exists and SIGTERM is handled before the
  // first client call.
  BluetoothHci::GetHci();
  BluetoothHci::InstallSigtermHandler();
}

ndk::ScopedAStatus HciProxyAidl::initialize(
    const std::shared_ptr<IBluetoothHciCallbacks>& callbacks) {
  if (!callbacks) return ndk::ScopedAStatus::fromExceptionCode(EX_NULL_POINTER);
  if (!BluetoothHci::GetHci().Initialize(std::make_shared<HciProxyCallback>(callbacks))) {
    // Already initialised: the new callbacks were told so (ALREADY_INITIALIZED);
    // the open session and its death link stay as they are.
    return ndk::ScopedAStatus::ok();
  }
  if (!death_recipient_->LinkToDeath(callbacks)) {
    // Aborts the process, because without the link the death of the stack would leave its session
    // open.
    LOG(FATAL) << __func__ << ": Unable to link to death recipient";
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Captures both pointers by value, so the function still works when close runs on another binder
  // thread.
  unlink_ = [recipient = death_recipient_, callbacks] {
    if (recipient->HasDied()) {
      LOG(INFO) << "close"
                << ": Skipping unlink call, service died.";
      return;
    }
    // A mismatch would mean that the recipient now watches a different session from the one being
    // closed.
    if (recipient->GetCallbacks() != callbacks) {
      LOG(FATAL) << "close"
                 << ": Unable to unlink mismatched pointers";
    }
    if (!recipient->UnlinkToDeath(callbacks)) {
      LOG(ERROR) << "close"
                 << ": Unable to unlink to death recipient";
    }
  };
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HciProxyAidl::close() {
  std::function<void()> unlink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    unlink = unlink_;
  }
  // Empty until the first successful initialize. Unlinking comes before Close, so a stack process
  // that exits right after closing is not reported as a death.
  if (unlink) unlink();
  BluetoothHci::GetHci().Close();
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HciProxyAidl::sendHciCommand(const std::vector<uint8_t>& command) {
  BluetoothHci::GetHci().SendHciCommand(WithIndicator(HciPacketType::kCommand, command));
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HciProxyAidl::sendAclData(const std::vector<uint8_t>& data) {
  BluetoothHci::GetHci().SendAclData(WithIndicator(HciPacketType::kAclData, data));
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HciProxyAidl::sendScoData(const std::vector<uint8_t>& data) {
  BluetoothHci::GetHci().SendScoData(WithIndicator(HciPacketType::kScoData, data));
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HciProxyAidl::sendIsoData(const std::vector<uint8_t>& data) {
  BluetoothHci::GetHci().SendIsoData(WithIndicator(HciPacketType::kIsoData, data));
  return ndk::ScopedAStatus::ok();
}

// The arguments are ignored, so each request gets the same dump.
binder_status_t HciProxyAidl::dump(int fd, const char**, uint32_t) {
  BluetoothHci::GetHci().Dump(fd);
  return STATUS_OK;
}

}  // namespace bluetooth_hal::hci
