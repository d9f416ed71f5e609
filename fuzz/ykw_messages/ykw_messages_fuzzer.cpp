// Control messages and RestoreUart answers as they arrive over the
// co-processor link: every buffer is verified before a field is read, and a
// decoded message encodes back to the same fields.
#include <cstdlib>

#include "bthal/bluetooth_hal/transport/ykw/bt_message_helper.h"

namespace fbs = bt::fbs::helper;

namespace {

void CheckRoundTrip(const fbs::ControlMessage& message) {
  flatbuffers::FlatBufferBuilder builder;
  switch (message.type) {
    case bt::fbs::Payload_BatchedHciCommands:
      fbs::EncodeBatchedHciCommands(builder, message.commands.data(), message.commands.size(),
                                    message.flag0);
      break;
    case bt::fbs::Payload_SetPower:
      fbs::EncodeSetPower(builder, message.flag0, message.flag1);
      break;
    case bt::fbs::Payload_SetBaudRate:
      fbs::EncodeSetBaudRate(builder, message.value, message.rate_class);
      break;
    default:
      return;
  }
  const auto again = fbs::DecodeControlMessage(builder.GetBufferPointer(), builder.GetSize());
  if (!again || again->type != message.type || again->commands != message.commands ||
      again->flag0 != message.flag0 || again->flag1 != message.flag1 ||
      again->value != message.value || again->rate_class != message.rate_class) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An answer too short to hold a table can never be a recoverable UART.
  const bt::fbs::RestoreState state = fbs::DecodeRestoreUartResp(data, size);
  if (size < 5 && state != bt::fbs::RestoreState_kUnrecoverable) std::abort();
  if (const auto message = fbs::DecodeControlMessage(data, size)) CheckRoundTrip(*message);
  return 0;
}
