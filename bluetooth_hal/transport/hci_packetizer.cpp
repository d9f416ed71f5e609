// Turns a byte stream into packets with three states: type, header and payload. Each call handles
// one state's share of the data and returns the bytes it took, so the caller must call again with
// the rest until nothing is left. expected_ and received_ count the current section only and
// restart when the state changes. A byte that starts no packet is either skipped with the
// rescuer's help, when the configuration allows it, or reported by returning 0.
#define LOG_TAG "bluetooth_hal.transport.hci_packetizer"

#include "bluetooth_hal/transport/hci_packetizer.h"

#include <android-base/logging.h>

#include <algorithm>
#include <sstream>

#include "bluetooth_hal/config/hal_config_loader.h"

namespace bluetooth_hal::transport {

HciPacketizer::HciPacketizer(PacketReadyCallback on_packet_ready, ConnectionTracker* connections)
    : on_packet_ready_(std::move(on_packet_ready)), rescuer_(connections) {}

size_t HciPacketizer::ProcessData(std::span<const uint8_t> data) {
  if (data.empty()) return 0;
  switch (state_) {
    case State::kPacketType:
      return ProcessPacketType(data);
    case State::kHeader:
      return ProcessHeader(data);
    case State::kPayload:
      return ProcessPayload(data);
  }
  return 0;
}

void HciPacketizer::StartPacket(uint8_t type) {
  header_[0] = type;
  state_ = State::kHeader;
  expected_ = hci::H4HeaderLength(type);
  received_ = 0;
}

size_t HciPacketizer::ProcessPacketType(std::span<const uint8_t> data) {
  const uint8_t type = data[0];
  if (hci::H4HeaderLength(type) != 0) {
    StartPacket(type);
    return 1;
  }
  if (config::HalConfigLoader::GetLoader().IsEnhancedPacketValidationSupported()) {
    const size_t offset = rescuer_.FindValidPacketOffset(data);
    if (offset < data.size()) {
      LOG(INFO) << __func__ << ": Drop " << offset << " bytes to recovery.";
      StartPacket(data[offset]);
      // The skipped bytes and the type byte itself are consumed: with the start at offset 2, that
      // makes 3.
      return offset + 1;
    }
  }
  std::ostringstream text;
  text << std::hex << std::uppercase << "Host Received Unimplemented Packet Type: "
       << static_cast<int>(type) << ", bytes_read: " << data.size() << ", packet:";
  for (size_t i = 0; i < std::min<size_t>(data.size(), 6); ++i) {
    text << " " << static_cast<int>(data[i]);
  }
  LOG(ERROR) << __func__ << ": " << text.str();
  return 0;
}

// The header gathers in place; the packet is made once its size is known,
// with one allocation.
size_t HciPacketizer::ProcessHeader(std::span<const uint8_t> data) {
  const size_t count = std::min(data.size(), expected_ - received_);
  // Slot 0 holds the type, so the header bytes begin at slot 1.
  std::copy_n(data.begin(), count, header_.begin() + 1 + received_);
  received_ += count;
  if (received_ < expected_) return count;

  const size_t header_bytes = 1 + expected_;
  expected_ = hci::H4PayloadLength(header_.data());
  received_ = 0;
  packet_ = hci::HalPacket();
  packet_.reserve(header_bytes + expected_);
  packet_.Append(std::span<const uint8_t>(header_.data(), header_bytes));
  state_ = State::kPayload;
  // Left in the payload state, an empty payload would make the next call consume 0 bytes, which
  // callers treat as failure.
  if (expected_ == 0) {
    DeliverPacket();
  }
  return count;
}

size_t HciPacketizer::ProcessPayload(std::span<const uint8_t> data) {
  const size_t count = std::min(data.size(), expected_ - received_);
  packet_.Append(data.first(count));
  received_ += count;
  if (received_ == expected_) DeliverPacket();
  return count;
}

void HciPacketizer::DeliverPacket() {
  // The callback gets a reference to packet_, which the next header replaces, so it must copy what
  // it wants to keep.
  on_packet_ready_(packet_);
  state_ = State::kPacketType;
  expected_ = 0;
  received_ = 0;
}

}  // namespace bluetooth_hal::transport
