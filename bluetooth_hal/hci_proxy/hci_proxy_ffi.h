#pragma once

#include <memory>
#include <vector>

#include "bluetooth_hal/hci_proxy/bluetooth_hci_callback.h"
#include "platform/hci_proxy/bluetooth_hci_hal.h"
#include "platform/hci_proxy/hci_service_c_table.h"

namespace bluetooth_hal::hci {

// BluetoothHciCallback over the proxy service's C callbacks; strips the
// indicator (a packet shorter than 2 bytes goes as a null pointer and 0).
class HciProxyFfiCallback : public BluetoothHciCallback {
 public:
  explicit HciProxyFfiCallback(std::shared_ptr<CCallbacks> callbacks)
      : callbacks_(std::move(callbacks)) {}
  void InitializationComplete(BluetoothHciStatus status) override;
  void HciEventReceived(const HalPacket& packet) override;
  void AclDataReceived(const HalPacket& packet) override;
  void ScoDataReceived(const HalPacket& packet) override;
  void IsoDataReceived(const HalPacket& packet) override;

 private:
  std::shared_ptr<CCallbacks> callbacks_;
};

// The HCI interface handed to the platform's proxy service (LE-audio
// software offload). Called on the proxy service's threads.
class HciProxyFfi : public ::aidl::android::hardware::bluetooth::hal::IBluetoothHci {
 public:
  HciProxyFfi();

  void initialize(const std::shared_ptr<CCallbacks>& callbacks) override;
  void close() override;
  void sendHciCommand(const std::vector<uint8_t>& data) override;
  void sendAclData(const std::vector<uint8_t>& data) override;
  void sendScoData(const std::vector<uint8_t>& data) override;
  void sendIsoData(const std::vector<uint8_t>& data) override;
  void clientDied() override;
  void dump(int fd) override;

  // The nine-entry table with `hci` as its handle (any in-process HCI).
  static HciServiceCTable MakeCTable(::aidl::android::hardware::bluetooth::hal::IBluetoothHci* hci);
};

}  // namespace bluetooth_hal::hci
