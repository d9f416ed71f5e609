// Keeps a map from open connection handles to device addresses by watching the events the
// controller sends to the host. Monitors registered in the constructor bring matching packets to
// OnMonitorPacketCallback, which parses them and updates the map; the queries read it under the
// same mutex. Get creates the one instance on first use, under a separate lock, and installs it as
// the transport's connection tracker. Closing the chip empties the map.
#define LOG_TAG "bluetooth_hal.bt_activities"

#include "bluetooth_hal/debug/bluetooth_activities.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>

#include <memory>
#include <optional>
#include <span>

namespace bluetooth_hal::debug {
namespace {

using hci::BluetoothAddress;
using hci::HalPacket;
using hci::HciMonitor;
using hci::HciMonitorType;
using hci::PacketDirection;

constexpr uint8_t kConnectionComplete = 0x03;
constexpr uint8_t kDisconnectionComplete = 0x05;
constexpr uint8_t kLeMeta = 0x3E;
// The three kLe values are sub events of kLeMeta, found at byte 3 and not at byte 1.
constexpr uint8_t kLeConnectionComplete = 0x01;
constexpr uint8_t kLeEnhancedConnectionComplete = 0x0A;
constexpr uint8_t kLeEnhancedConnectionCompleteV2 = 0x29;

// Whole event lengths (indicator, code, length and the fixed parameters);
// anything shorter is not a connection event.
constexpr size_t kConnectionCompleteLength = 3 + 11;
constexpr size_t kDisconnectionCompleteLength = 3 + 4;

size_t LeConnectionLength(uint8_t sub_event) {
  switch (sub_event) {
    case kLeConnectionComplete:
      return 3 + 19;
    case kLeEnhancedConnectionComplete:
      return 3 + 31;
    case kLeEnhancedConnectionCompleteV2:
      return 3 + 34;
    default:
      // No packet is this long, so an unlisted sub event fails the caller's length check and is
      // dropped.
      return SIZE_MAX;
  }
}

struct ConnectionEvent {
  std::string text;
  uint8_t status;
  uint16_t handle;
  bool connects;
  BluetoothAddress address;
};

// Reads a little-endian value: bytes 0x40 0x01 give 0x0140. The caller must have checked the
// packet's length.
uint16_t U16(const HalPacket& packet, size_t offset) {
  return static_cast<uint16_t>(packet[offset] | packet[offset + 1] << 8);
}

BluetoothAddress AddressAt(const HalPacket& packet, size_t offset) {
  return BluetoothAddress::FromWire(std::span<const uint8_t, 6>(packet.data() + offset, 6));
}

std::optional<ConnectionEvent> ParseConnectionEvent(const HalPacket& packet) {
  if (packet.size() < 3 || packet[0] != static_cast<uint8_t>(hci::HciPacketType::kEvent)) {
    return std::nullopt;
  }
  switch (packet[1]) {
    case kLeMeta:
      // The first test must stay in front, since the second reads packet[3].
      if (packet.size() < 4 || packet.size() < LeConnectionLength(packet[3])) return std::nullopt;
      // The sub event byte shifts the fields by one against the classic event: status at 4, handle
      // at 5 and 6, address from 9, after role and address type.
      return ConnectionEvent{android::base::StringPrintf("LE Connection Complete 0x%02x", packet[3]),
                             packet[4], U16(packet, 5), true, AddressAt(packet, 9)};
    case kConnectionComplete:
      if (packet.size() < kConnectionCompleteLength) return std::nullopt;
      return ConnectionEvent{"Connect Complete 0x03", packet[3], U16(packet, 4), true,
                             AddressAt(packet, 6)};
    case kDisconnectionComplete:
      if (packet.size() < kDisconnectionCompleteLength) return std::nullopt;
      // This event carries no address; the callback fills it in from the map.
      return ConnectionEvent{"Disconnect Complete 0x05", packet[3], U16(packet, 4), false, {}};
    default:
      return std::nullopt;
  }
}

std::mutex g_activities_mutex;
BluetoothActivities* g_activities = nullptr;

}  // namespace

void BluetoothActivities::Start() { Get(); }

BluetoothActivities& BluetoothActivities::Get() {
  std::lock_guard<std::mutex> lock(g_activities_mutex);
  if (g_activities == nullptr) {
    // release() gives up ownership and nothing here deletes the object, so the returned reference
    // outlives static destruction.
    g_activities = hci::MakeRouterClient<BluetoothActivitiesImpl>().release();
    transport::ConnectionTracker::SetTracker(g_activities);
  }
  return *g_activities;
}

BluetoothActivitiesImpl::BluetoothActivitiesImpl() {
  for (uint8_t sub_event :
       {kLeConnectionComplete, kLeEnhancedConnectionComplete, kLeEnhancedConnectionCompleteV2}) {
    RegisterMonitor(HciMonitor(HciMonitorType::kEvent, kLeMeta, PacketDirection::kControllerToHost,
                               {{3, sub_event}}),
                    hci::MonitorMode::kMonitor);
  }
  for (uint8_t code : {kConnectionComplete, kDisconnectionComplete}) {
    RegisterMonitor(HciMonitor(HciMonitorType::kEvent, code, PacketDirection::kControllerToHost),
                    hci::MonitorMode::kMonitor);
  }
}

bool BluetoothActivitiesImpl::HasConnectedDevice() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !connections_.empty();
}

bool BluetoothActivitiesImpl::IsConnected(uint16_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_.contains(handle);
}

size_t BluetoothActivitiesImpl::GetConnectionHandleCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_.size();
}

void BluetoothActivitiesImpl::OnMonitorPacketCallback(hci::MonitorMode /*mode*/,
                                                      const HalPacket& packet) {
  std::optional<ConnectionEvent> event = ParseConnectionEvent(packet);
  // A failed connection opens no link, and a failed disconnection leaves the link up, so neither
  // may change the map.
  if (!event.has_value() || event->status != 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (event->connects) {
      // A handle that is already present gets the new address.
      connections_[event->handle] = event->address;
    } else {
      const auto it = connections_.find(event->handle);
      if (it != connections_.end()) {
        // The address is copied for the log line before the entry is erased. An unknown handle
        // changes nothing and is logged with the default address.
        event->address = it->second;
        connections_.erase(it);
      }
    }
  }
  LOG(INFO) << __func__ << ": " << event->text
            << android::base::StringPrintf(", connection handle: 0x%04x", event->handle)
            << ", BD address: " << event->address.ToString() << ".";
}

void BluetoothActivitiesImpl::OnBluetoothChipClosed() {
  // Handles from before the close would otherwise still count as connected.
  std::lock_guard<std::mutex> lock(mutex_);
  connections_.clear();
}

}  // namespace bluetooth_hal::debug
