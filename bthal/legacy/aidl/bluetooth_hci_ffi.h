#pragma once

#include <memory>
#include <vector>

#include "bthal/legacy/aidl/bluetooth_hci.h"
#include "platform/hci_proxy/bluetooth_hci_hal.h"

namespace android::hardware::bluetooth::aidl::velkhost {

// The legacy IBluetoothHci behind the platform's HCI proxy service (LE-audio
// software offload): the same service as BluetoothHci, reached through the
// proxy's C table, answering the stack through the C callbacks table, and
// told of the stack's death by clientDied(). Called on the proxy service's
// threads; none of the operations returns a status.
class BluetoothHciFfi : public ::aidl::android::hardware::bluetooth::hal::IBluetoothHci {
 public:
  BluetoothHciFfi();
  ~BluetoothHciFfi() override;

  void initialize(const std::shared_ptr<CCallbacks>& callbacks) override;
  void close() override;
  void sendHciCommand(const std::vector<uint8_t>& data) override;
  void sendAclData(const std::vector<uint8_t>& data) override;
  void sendScoData(const std::vector<uint8_t>& data) override;
  void sendIsoData(const std::vector<uint8_t>& data) override;
  void clientDied() override;
  void dump(int fd) override;

  BluetoothHci& Hci() { return *hci_; }

 private:
  std::shared_ptr<BluetoothHci> hci_;
};

}  // namespace android::hardware::bluetooth::aidl::velkhost
