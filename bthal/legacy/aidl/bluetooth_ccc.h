#pragma once

#include <aidl/vendor/zorbel/bluetooth_ext/IBluetoothCcc.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bthal/legacy/hci/hci_flow_control.h"

namespace vendor::zorbel::bluetooth_ext::ccc::aidl::implementation {

using ::aidl::vendor::zorbel::bluetooth_ext::IBluetoothCccCallback;
using ::aidl::vendor::zorbel::bluetooth_ext::LmpEventId;
using Address = std::array<uint8_t, 6>;

std::string addressToString(const Address& address);
// 0xFD63: add (operation 1) with the controller's event codes, or remove (2).
std::vector<uint8_t> buildCommand(uint8_t operation, const Address& address, int8_t type,
                                  const std::vector<uint8_t>& events);
std::vector<uint8_t> buildAddCommand(const Address& address, int8_t type,
                                     const std::vector<LmpEventId>& ids);
// One time stamp from "/proc/bluetooth/timesync"; 0 when none.
uint64_t getSystemTime();

// Time-stamped LMP events for registered devices. One process-wide state;
// every object serves it. Completions of 0xFD63 are matched to the commands
// this service sent, in order; the registration result goes to the client
// whose add command it answers.
class BluetoothCcc : public ::aidl::vendor::zorbel::bluetooth_ext::BnBluetoothCcc {
 public:
  static void OnBluetoothEnabled(android::hardware::bluetooth::hci::HciFlowControl* gateway);
  static void OnBluetoothDisabled();

  ndk::ScopedAStatus registerForLmpEvents(const std::shared_ptr<IBluetoothCccCallback>& callback,
                                          const Address& address,
                                          const std::vector<LmpEventId>& ids) override;
  ndk::ScopedAStatus registerForLmpEventsWithType(
      const std::shared_ptr<IBluetoothCccCallback>& callback, const Address& address,
      int8_t address_type, const std::vector<LmpEventId>& ids) override;
  ndk::ScopedAStatus unregisterLmpEvents(const Address& address) override;
  ndk::ScopedAStatus unregisterLmpEventsWithType(const Address& address,
                                                 int8_t address_type) override;
  // Accepted and logged; the controller is not asked for these reports.
  ndk::ScopedAStatus startPresenceReport(const std::shared_ptr<IBluetoothCccCallback>& callback,
                                         const Address& address, int8_t address_type,
                                         int8_t report_type, bool enable) override;
  ndk::ScopedAStatus stopPresenceReport(const Address& address, int8_t address_type) override;
  ndk::ScopedAStatus startConfidenceReport(
      const std::shared_ptr<IBluetoothCccCallback>& callback, int32_t connection_handle,
      const ::aidl::vendor::zorbel::bluetooth_ext::ConfidenceReportConfig& config) override;
  ndk::ScopedAStatus stopConfidenceReport(int32_t connection_handle) override;
};

}  // namespace vendor::zorbel::bluetooth_ext::ccc::aidl::implementation
