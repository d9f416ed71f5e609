// Converts control messages to FlatBuffers and back. Requests are wrapped in a Message root and
// answers in a Response root, each with a union tag that names the inner table. The encoders write
// the inner table first and finish the buffer last, so a builder has to be cleared before it is
// used for another message. The decoders check the length, run the verifier and only then read
// fields, and their results do not point into the received bytes.
#define LOG_TAG "bluetooth_hal.transport.ykw"

#include "bthal/bluetooth_hal/transport/ykw/bt_message_helper.h"

#include <android-base/logging.h>

namespace bt::fbs::helper {
namespace {

// These bound the verifier's work: a buffer nested deeper than 64 levels or with more than a
// million tables fails verification.
constexpr size_t kMaxDepth = 64;
constexpr size_t kMaxTables = 1000000;
// The smallest buffer that can hold a root offset and a table.
constexpr size_t kMinBufferSize = 5;

// Union() drops the table's type, so nothing checks that the tag and the table agree; each caller
// must pass a matching pair.
template <typename Table>
void FinishMessage(flatbuffers::FlatBufferBuilder& builder, Payload type,
                   flatbuffers::Offset<Table> table) {
  builder.Finish(CreateMessage(builder, type, table.Union()));
}

}  // namespace

void EncodeBatchedHciCommands(flatbuffers::FlatBufferBuilder& builder, const uint8_t* bytes,
                              size_t length, bool sender_flag) {
  // The vector has to be complete before the table that refers to it is started, since FlatBuffers
  // does not allow one to be built inside the other. The bytes are copied into the builder, so the
  // caller's array is not needed afterwards.
  const auto commands = builder.CreateVector(bytes, length);
  FinishMessage(builder, Payload_BatchedHciCommands,
                CreateBatchedHciCommands(builder, sender_flag, commands));
}

void EncodeNotifyConfig(flatbuffers::FlatBufferBuilder& builder, bool passthrough,
                        bool snoop_full) {
  FinishMessage(builder, Payload_NotifyConfig,
                CreateNotifyConfig(builder, passthrough, snoop_full));
}

void EncodeSetPower(flatbuffers::FlatBufferBuilder& builder, bool on, bool power_by_coprocessor) {
  FinishMessage(builder, Payload_SetPower, CreateSetPower(builder, on, power_by_coprocessor));
}

void EncodeSetLowPowerMode(flatbuffers::FlatBufferBuilder& builder, bool enable, uint8_t mode) {
  FinishMessage(builder, Payload_SetLowPowerMode, CreateSetLowPowerMode(builder, enable, mode));
}

void EncodeSetBaudRate(flatbuffers::FlatBufferBuilder& builder, uint32_t baud_rate,
                       uint8_t rate_class) {
  FinishMessage(builder, Payload_SetBaudRate, CreateSetBaudRate(builder, baud_rate, rate_class));
}

void EncodeGetDebugDump(flatbuffers::FlatBufferBuilder& builder) {
  // No field value is passed; the union tag alone carries the request.
  FinishMessage(builder, Payload_GetDebugDump, CreateGetDebugDump(builder));
}

void EncodeRestoreUart(flatbuffers::FlatBufferBuilder& builder) {
  FinishMessage(builder, Payload_RestoreUart, CreateRestoreUart(builder));
}

void EncodeRestoreUartResp(flatbuffers::FlatBufferBuilder& builder, RestoreState state) {
  // FlatBuffers normally leaves out a field that equals its default, so kUninitialized is sent as
  // an absent field and still reads back correctly.
  const auto answer = CreateRestoreUartResp(builder, state);
  builder.Finish(CreateResponse(builder, ResponsePayload_RestoreUartResp, answer.Union()));
}

// A failure gives the same value that a valid answer may carry, so only the log tells a damaged
// buffer from a co-processor that reports kUnrecoverable.
RestoreState DecodeRestoreUartResp(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length < kMinBufferSize) {
    LOG(ERROR) << __func__ << ": Response too short (" << length << " bytes).";
    return RestoreState_kUnrecoverable;
  }
  flatbuffers::Verifier verifier(bytes, length, kMaxDepth, kMaxTables);
  // The null argument means no file identifier is expected, which matches the encoders, as they
  // finish their buffers without one.
  if (!verifier.VerifyBuffer<Response>(nullptr)) {
    LOG(ERROR) << __func__ << ": Dropping a response that fails verification.";
    return RestoreState_kUnrecoverable;
  }
  const Response* response = flatbuffers::GetRoot<Response>(bytes);
  if (response->payload_type() != ResponsePayload_RestoreUartResp) {
    LOG(ERROR) << __func__ << ": Unexpected response type "
               << static_cast<int>(response->payload_type());
    return RestoreState_kUnrecoverable;
  }
  const RestoreUartResp* answer = response->payload_as_RestoreUartResp();
  // The verifier accepts a union tag whose table is absent, so the pointer can be null even though
  // the type matched.
  if (answer == nullptr) return RestoreState_kUnrecoverable;
  // An absent field reads as its default, kUninitialized.
  return answer->restoreState();
}

std::string_view RestoreStateName(RestoreState state) {
  switch (state) {
    case RestoreState_kUninitialized:
      return "kUninitialized";
    case RestoreState_kRecoverable:
      return "kRecoverable";
    case RestoreState_kUnrecoverable:
      return "kUnrecoverable";
  }
  // Reached for a number outside the enum, which a received message can hold because the verifier
  // checks where a field lies, not its value.
  return "unknown";
}

std::optional<ControlMessage> DecodeControlMessage(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length < kMinBufferSize) {
    LOG(ERROR) << __func__ << ": Dropping a control message of " << length << " bytes.";
    return std::nullopt;
  }
  flatbuffers::Verifier verifier(bytes, length, kMaxDepth, kMaxTables);
  if (!verifier.VerifyBuffer<Message>(nullptr)) {
    LOG(ERROR) << __func__ << ": Dropping a control message that fails verification.";
    return std::nullopt;
  }
  const Message* message = flatbuffers::GetRoot<Message>(bytes);
  // Fields that the message type does not use keep their defaults, so a reader must look at type
  // first.
  ControlMessage out;
  out.type = message->payload_type();
  // A union type without its table is as broken as a damaged table.
  if (out.type != Payload_NONE && message->payload() == nullptr) {
    LOG(ERROR) << __func__ << ": Dropping a control message without its table.";
    return std::nullopt;
  }
  switch (out.type) {
    case Payload_BatchedHciCommands: {
      // The payload_as_ calls return null when the tag differs. Here the case label fixes the tag
      // and the check above ruled out a missing table, so the result can be used directly.
      const auto* table = message->payload_as_BatchedHciCommands();
      out.flag0 = table->sender_flag();
      // A vector field may be absent from a verified table; commands then stays empty, as it does
      // for a vector of length zero.
      if (table->commands() != nullptr)
        out.commands.assign(table->commands()->begin(), table->commands()->end());
      break;
    }
    case Payload_NotifyConfig:
      out.flag0 = message->payload_as_NotifyConfig()->passthrough();
      out.flag1 = message->payload_as_NotifyConfig()->snoop_full();
      break;
    case Payload_SetPower:
      // For example, EncodeSetPower with on true and power_by_coprocessor false comes back as
      // flag0 true and flag1 false.
      out.flag0 = message->payload_as_SetPower()->on();
      out.flag1 = message->payload_as_SetPower()->power_by_coprocessor();
      break;
    case Payload_SetLowPowerMode:
      out.flag0 = message->payload_as_SetLowPowerMode()->enable();
      // The 8-bit mode shares the 32-bit slot that SetBaudRate uses for its rate.
      out.value = message->payload_as_SetLowPowerMode()->mode();
      break;
    case Payload_SetBaudRate:
      out.value = message->payload_as_SetBaudRate()->baud_rate();
      out.rate_class = message->payload_as_SetBaudRate()->rate_class();
      break;
    case Payload_GetDebugDump:
    case Payload_RestoreUart:
      break;
    // Payload_NONE passes the table check above and ends here, as does a tag unknown to this
    // schema, which the verifier lets through.
    default:
      LOG(ERROR) << __func__ << ": Dropping a control message of unknown type "
                 << static_cast<int>(out.type);
      return std::nullopt;
  }
  return out;
}

}  // namespace bt::fbs::helper
