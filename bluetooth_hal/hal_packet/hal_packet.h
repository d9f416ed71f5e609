#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace bluetooth_hal::hci {

// Direction in which a packet travels.
enum class PacketDirection : uint8_t {
  kUnknown = 0,
  kHostToController = 1,
  kControllerToHost = 2,
};

// H4 packet indicators.
enum class HciPacketType : uint8_t {
  kUnknown = 0x00,
  kCommand = 0x01,
  kAclData = 0x02,
  kScoData = 0x03,
  kEvent = 0x04,
  kIsoData = 0x05,
  kThreadData = 0x70,
  kHciProxy = 0x7E,
};

// Bytes of a packet that log lines show: every header and a Command
// Complete's status, but never a whole device address (one starts at offset
// 3 at the earliest and takes six bytes).
inline constexpr size_t kLoggedPacketBytes = 8;

inline constexpr uint8_t kCommandCompleteEventCode = 0x0E;
inline constexpr uint8_t kCommandStatusEventCode = 0x0F;
// Local loopback: the controller returns each command in this event instead
// of completing it.
inline constexpr uint8_t kLoopbackCommandEventCode = 0x19;

// True for every indicator a monitor may match (0x01-0x05, 0x70, 0x7E).
bool IsValidPacketIndicator(uint8_t indicator);

// H4 header length after the indicator: command 3, ACL 4, SCO 3, event 2,
// ISO 4, Thread 4; 0 for a byte that starts no frame.
size_t H4HeaderLength(uint8_t indicator);
// Payload length stated by the complete H4 header at `frame` (indicator
// first); 0 for a byte that starts no frame.
size_t H4PayloadLength(const uint8_t* frame);

// One HCI packet in H4 form (indicator byte first) and its direction. A plain
// value type; every accessor tolerates short or empty packets.
class HalPacket {
 public:
  HalPacket() = default;
  HalPacket(std::initializer_list<uint8_t> bytes) : bytes_(bytes) {}
  explicit HalPacket(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  explicit HalPacket(std::span<const uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

  // Byte 0, or 0 for an empty packet.
  uint8_t GetType() const { return bytes_.empty() ? 0 : bytes_[0]; }
  // Opcode of a command of at least 3 bytes, else 0.
  uint16_t GetCommandOpcode() const;
  // Code of an event of at least 2 bytes, else 0.
  uint8_t GetEventCode() const;
  // Opcode carried by a Command Complete / Command Status event, else 0.
  uint16_t GetCommandOpcodeFromGeneratedEvent() const;
  // Status of a Command Complete / Command Status event, else 0xFF.
  uint8_t GetCommandCompleteEventResult() const;
  // True when the packet is exactly one H4 frame: a framed indicator, the
  // whole header, and as many payload bytes as the header's length says.
  bool IsWholeFrame() const;

  PacketDirection GetDirection() const { return direction_; }
  void SetDirection(PacketDirection direction) { direction_ = direction; }

  // "(size)[xx xx ... ]" with at most `max_bytes` bytes shown.
  std::string ToString(size_t max_bytes = 16) const;

  void Append(std::span<const uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  void push_back(uint8_t byte) { bytes_.push_back(byte); }
  void reserve(size_t size) { bytes_.reserve(size); }

  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  const uint8_t* data() const { return bytes_.data(); }
  uint8_t* data() { return bytes_.data(); }
  uint8_t operator[](size_t i) const { return bytes_[i]; }
  uint8_t& operator[](size_t i) { return bytes_[i]; }
  std::vector<uint8_t>::const_iterator begin() const { return bytes_.begin(); }
  std::vector<uint8_t>::const_iterator end() const { return bytes_.end(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  bool operator==(const HalPacket& other) const = default;

 private:
  std::vector<uint8_t> bytes_;
  PacketDirection direction_ = PacketDirection::kUnknown;
};

}  // namespace bluetooth_hal::hci
