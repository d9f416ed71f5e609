#pragma once

#include <flatbuffers/flatbuffers.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "bthal/bluetooth_hal/transport/ykw/bt_message_generated.h"

// Builds and reads the control messages Bluetooth sends over the
// co-processor link. Each Encode* finishes a buffer in the caller's builder;
// every received buffer is verified before a field is read.
namespace bt::fbs::helper {

// Ring payload kinds (the payload's leading little-endian u32).
inline constexpr uint32_t kHciPacketKind = 8;
inline constexpr uint32_t kControlMessageKind = 39;
// Kinds the co-processor sends.
inline constexpr uint32_t kRxEventKind = 8;
inline constexpr uint32_t kRxAclKind = 9;
inline constexpr uint32_t kRxScoKind = 10;
inline constexpr uint32_t kRxIsoKind = 11;
inline constexpr uint32_t kRxThreadKind = 14;

void EncodeBatchedHciCommands(flatbuffers::FlatBufferBuilder& builder, const uint8_t* bytes,
                              size_t length, bool sender_flag);
void EncodeNotifyConfig(flatbuffers::FlatBufferBuilder& builder, bool passthrough,
                        bool snoop_full);
void EncodeSetPower(flatbuffers::FlatBufferBuilder& builder, bool on, bool power_by_coprocessor);
void EncodeSetLowPowerMode(flatbuffers::FlatBufferBuilder& builder, bool enable, uint8_t mode);
void EncodeSetBaudRate(flatbuffers::FlatBufferBuilder& builder, uint32_t baud_rate,
                       uint8_t rate_class);
void EncodeGetDebugDump(flatbuffers::FlatBufferBuilder& builder);
void EncodeRestoreUart(flatbuffers::FlatBufferBuilder& builder);
// The co-processor's side, for simulations and tests.
void EncodeRestoreUartResp(flatbuffers::FlatBufferBuilder& builder, RestoreState state);

// kUnrecoverable for a buffer that is short, fails verification or holds
// another answer; kUninitialized for a verified answer without the field.
RestoreState DecodeRestoreUartResp(const uint8_t* bytes, size_t length);
std::string_view RestoreStateName(RestoreState state);

// A verified control message, copied out of its buffer.
struct ControlMessage {
  Payload type = Payload_NONE;
  bool flag0 = false;  // sender_flag, passthrough, on, enable
  bool flag1 = false;  // snoop_full, power_by_coprocessor
  uint32_t value = 0;  // baud_rate, or the low-power mode
  uint8_t rate_class = 0;
  std::vector<uint8_t> commands;  // BatchedHciCommands
};

// Nothing (logged) when the buffer fails verification or names no payload.
std::optional<ControlMessage> DecodeControlMessage(const uint8_t* bytes, size_t length);

}  // namespace bt::fbs::helper
