#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/hci_proxy/hci_service_c_table.h"

namespace aidl::android::hardware::bluetooth::hal {

// The in-process HCI interface behind the proxy service's C table. Packets
// carry no H4 indicator byte. Called on the proxy service's binder threads.
class IBluetoothHci {
 public:
  virtual ~IBluetoothHci() = default;
  virtual void initialize(const std::shared_ptr<CCallbacks>& callbacks) = 0;
  virtual void close() = 0;
  virtual void sendHciCommand(const std::vector<uint8_t>& data) = 0;
  virtual void sendAclData(const std::vector<uint8_t>& data) = 0;
  virtual void sendScoData(const std::vector<uint8_t>& data) = 0;
  virtual void sendIsoData(const std::vector<uint8_t>& data) = 0;
  virtual void clientDied() = 0;
  virtual void dump(int fd) = 0;
};

}  // namespace aidl::android::hardware::bluetooth::hal
