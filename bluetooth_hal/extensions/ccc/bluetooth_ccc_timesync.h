#pragma once

#include <cstdint>
#include <vector>

#include "bluetooth_hal/hal_packet/bluetooth_address.h"
#include "bluetooth_hal/hal_packet/hal_packet.h"

namespace bluetooth_hal::extensions::ccc {

enum class CccLmpEventId : uint8_t {
  kConnectInd = 0,
  kPhyUpdateInd = 1,
};
using CccDirection = uint8_t;
using AddressType = uint8_t;

// Controller code of an event id in the time-sync command and event.
uint8_t LmpEventCode(CccLmpEventId id);

struct CccTimestamp {
  uint64_t system_time = 0;
  uint64_t bluetooth_time = 0;
};

// The controller's time-sync vendor event (0xFF, sub-event 0xD0): valid only
// when exactly 26 bytes long.
class BluetoothCccTimesyncEvent {
 public:
  static constexpr size_t kSize = 26;

  explicit BluetoothCccTimesyncEvent(const hci::HalPacket& packet);

  bool IsValid() const { return valid_; }
  const hci::BluetoothAddress& GetAddress() const { return address_; }
  AddressType GetAddressType() const { return address_type_; }
  // 0 or 1, else -1.
  int GetDirection() const;
  // 0 (connection indication) or 1 (PHY update), -1 for another code; 0xFF
  // when the event is not valid.
  int GetEventId() const;
  uint64_t GetBluetoothTime() const { return bluetooth_time_; }
  uint8_t GetToggleCount() const { return toggle_count_; }
  uint16_t GetTimesyncOffset() const { return timesync_offset_; }
  uint16_t GetEventCounter() const { return event_counter_; }

 private:
  bool valid_ = false;
  hci::BluetoothAddress address_;
  AddressType address_type_ = 0;
  uint8_t direction_ = 0;
  uint64_t bluetooth_time_ = 0;
  uint8_t lmp_event_code_ = 0;
  uint8_t toggle_count_ = 0;
  uint16_t timesync_offset_ = 0;
  uint16_t event_counter_ = 0;
};

// The time-sync vendor command 0xFD63.
class BluetoothCccTimesyncCommand {
 public:
  static hci::HalPacket CreateAddCommand(const hci::BluetoothAddress& address, AddressType type,
                                         CccDirection direction,
                                         const std::vector<CccLmpEventId>& events);
  static hci::HalPacket CreateRemoveCommand(const hci::BluetoothAddress& address,
                                            AddressType type);
};

}  // namespace bluetooth_hal::extensions::ccc
