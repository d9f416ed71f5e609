#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "bluetooth_hal/hal_packet/hal_packet.h"
#include "bluetooth_hal/transport/hci_packet_rescuer.h"

namespace bluetooth_hal::transport {

// Cuts an H4 byte stream into packets. A partial packet survives across calls,
// so reads may split packets anywhere. Runs on one thread (the reader).
class HciPacketizer {
 public:
  using PacketReadyCallback = std::function<void(const hci::HalPacket&)>;

  explicit HciPacketizer(PacketReadyCallback on_packet_ready,
                         ConnectionTracker* connections = nullptr);

  // Consumes bytes from the front of `data` and returns how many; calls the
  // callback for every packet completed. 0 only for empty data or a byte that
  // starts no packet and cannot be resynchronised.
  size_t ProcessData(std::span<const uint8_t> data);

 private:
  enum class State : uint8_t { kPacketType = 0, kHeader = 1, kPayload = 2 };

  size_t ProcessPacketType(std::span<const uint8_t> data);
  size_t ProcessHeader(std::span<const uint8_t> data);
  size_t ProcessPayload(std::span<const uint8_t> data);
  void StartPacket(uint8_t type);
  void DeliverPacket();

  const PacketReadyCallback on_packet_ready_;
  State state_ = State::kPacketType;
  std::array<uint8_t, 5> header_{};  // type and header of the packet being read
  hci::HalPacket packet_;
  size_t expected_ = 0;
  size_t received_ = 0;
  HciPacketRescuer rescuer_;
};

}  // namespace bluetooth_hal::transport
