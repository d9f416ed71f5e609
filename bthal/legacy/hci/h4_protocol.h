#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "bthal/legacy/hci/hci_flow_control.h"

namespace android::hardware::bluetooth::hci {

enum HciPacketType : uint8_t {
  kHciPacketTypeUnknown = 0,
  kHciPacketTypeCommand = 1,
  kHciPacketTypeAclData = 2,
  kHciPacketTypeScoData = 3,
  kHciPacketTypeEvent = 4,
  kHciPacketTypeIsoData = 5,
  kHciPacketTypeThread = 0x70,
};

// Collects one packet's header and payload after its type byte.
class HciPacketizer {
 public:
  explicit HciPacketizer(std::function<void()> on_packet_ready)
      : on_packet_ready_(std::move(on_packet_ready)) {}
  // Bytes consumed; calls the callback when the packet is complete.
  size_t OnDataReady(HciPacketType type, const uint8_t* data, const size_t& length);
  const std::vector<uint8_t>& GetPacket() const { return packet_; }

 private:
  enum class State { kHeader, kPayload };
  static size_t HeaderLength(HciPacketType type);
  static size_t PayloadLength(HciPacketType type, const std::vector<uint8_t>& header);

  std::function<void()> on_packet_ready_;
  std::vector<uint8_t> packet_;
  size_t missing_ = 0;
  State state_ = State::kHeader;
};

// H4 framing on the UART or the kernel HCI device: one gathered write per
// packet, and on the watcher thread the byte stream cut into packets handed
// to the callback of their type. A byte that starts no packet is
// resynchronised, answered with a controller dump request, dropped or
// escalated, as the vendor configuration says.
class H4Protocol {
 public:
  H4Protocol(int fd, PacketCallback event_cb, PacketCallback acl_cb, PacketCallback sco_cb,
             PacketCallback iso_cb, PacketCallback thread_cb);

  // Bytes written including the type byte.
  size_t Send(uint8_t type, const uint8_t* data, size_t length);
  void OnDataReady(int fd);
  // The receive path after the read (the fuzzer's entry).
  void ProcessBytes(const uint8_t* data, size_t count);
  void OnPacketReady();

  // Whether an ACL, event or Thread packet can start at `bytes`.
  static bool IsValidPacketStart(const uint8_t* bytes, size_t available);

 private:
  // Returns where to continue in `data`, or `count` when the rest is dropped.
  size_t HandleUnimplementedType(const uint8_t* data, size_t count, size_t at);
  void RequestFirmwareDumpAndRecovery(const std::string& message);

  int fd_;
  PacketCallback event_cb_, acl_cb_, sco_cb_, iso_cb_, thread_cb_;
  HciPacketType type_ = kHciPacketTypeUnknown;
  HciPacketizer packetizer_;
};

}  // namespace android::hardware::bluetooth::hci
