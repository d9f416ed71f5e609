/*
 * Round-trips messages through the encoders and decoders, then feeds the decoders damaged and
 * incomplete bytes. An encoder finishes its message in a FlatBufferBuilder held by the caller, and
 * a decoder gets a plain pointer and size. The two decoders fail differently: DecodeControlMessage
 * gives an empty result, while DecodeRestoreUartResp has no empty result and falls back to
 * RestoreState_kUnrecoverable.
 */
#include "bthal/bluetooth_hal/transport/ykw/bt_message_helper.h"

#include <gtest/gtest.h>

#include "platform/logcapture/log_capture.h"

namespace bt::fbs::helper {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the message out, since the builder's pointer is good only while the builder lives and is
// not cleared. The builder must already be finished.
Bytes Finished(const flatbuffers::FlatBufferBuilder& builder) {
  return Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

Bytes RestoreAnswer(RestoreState state) {
  flatbuffers::FlatBufferBuilder builder;
  EncodeRestoreUartResp(builder, state);
  return Finished(builder);
}

TEST(BtMessageHelperTest, EncodedMessagesDecodeToTheirFields) {
  flatbuffers::FlatBufferBuilder builder;
  // Two HCI commands back to back, each with its type byte 0x01, a little-endian opcode and a zero
  // parameter length: 0x0c03, then 0x1001.
  const Bytes commands = {0x01, 0x03, 0x0c, 0x00, 0x01, 0x01, 0x10, 0x00};
  EncodeBatchedHciCommands(builder, commands.data(), commands.size(), false);
  auto batch = DecodeControlMessage(builder.GetBufferPointer(), builder.GetSize());
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->type, Payload_BatchedHciCommands);
  EXPECT_EQ(batch->commands, commands);

  // Without Clear the previous message would stay in the buffer beside the next one.
  builder.Clear();
  EncodeSetBaudRate(builder, 6144000, 2);
  auto rate = DecodeControlMessage(builder.GetBufferPointer(), builder.GetSize());
  ASSERT_TRUE(rate);
  EXPECT_EQ(rate->type, Payload_SetBaudRate);
  EXPECT_EQ(rate->value, 6144000u);
  EXPECT_EQ(rate->rate_class, 2);

  builder.Clear();
  EncodeSetPower(builder, true, false);
  auto power = DecodeControlMessage(builder.GetBufferPointer(), builder.GetSize());
  ASSERT_TRUE(power);
  EXPECT_EQ(power->type, Payload_SetPower);
  EXPECT_TRUE(power->flag0);
  EXPECT_FALSE(power->flag1);

  builder.Clear();
  EncodeRestoreUart(builder);
  const Bytes restore = Finished(builder);
  // The union type is the root table's first field, its value the second.
  auto decoded = DecodeControlMessage(restore.data(), restore.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->type, Payload_RestoreUart);
}

// RestoreState_kUninitialized is also what an answer with no state field reads as, so this row
// alone cannot show that the field was written.
TEST(BtMessageHelperTest, RestoreAnswersDecodeToTheirState) {
  for (RestoreState state : {RestoreState_kUninitialized, RestoreState_kRecoverable,
                             RestoreState_kUnrecoverable}) {
    SCOPED_TRACE(RestoreStateName(state));
    const Bytes answer = RestoreAnswer(state);
    EXPECT_EQ(DecodeRestoreUartResp(answer.data(), answer.size()), state);
  }
}

TEST(BtMessageHelperTest, CorruptMessagesAreDroppedWithALog) {
  const Bytes good = RestoreAnswer(RestoreState_kRecoverable);
  flatbuffers::FlatBufferBuilder builder;
  EncodeSetPower(builder, true, true);
  const Bytes power = Finished(builder);

  struct Row {
    const char* name;
    Bytes bytes;
  };
  // The empty row may pass a null data pointer with size 0, so the decoders must look at the size
  // before reading.
  std::vector<Row> rows = {
      {"empty", {}},
      {"four bytes", {4, 0, 0, 0}},
      {"root offset past the end", {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
      {"truncated", Bytes(good.begin(), good.begin() + good.size() / 2)},
      {"all ones", Bytes(32, 0xFF)},
  };
  Bytes bad_vtable = good;
  // XOR with a non-zero mask guarantees a byte that differs from the good one, whatever the
  // encoder put there.
  bad_vtable[4] ^= 0x7F;  // the root table's vtable offset
  rows.push_back({"vtable offset damaged", bad_vtable});
  Bytes bad_root = good;
  bad_root[0] = static_cast<uint8_t>(good.size() + 8);
  rows.push_back({"root offset damaged", bad_root});
  // Verified, but another answer: a control message is not a restore answer.
  rows.push_back({"another message", power});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new capture for each row, so an earlier row's log cannot satisfy this row's check.
    platform::testing::LogCapture logs;
    EXPECT_EQ(DecodeRestoreUartResp(row.bytes.data(), row.bytes.size()),
              RestoreState_kUnrecoverable);
    EXPECT_FALSE(logs.Entries().empty());
    // The SetPower row is an intact control message that DecodeControlMessage would accept, so
    // only the damaged rows go through it. The log is cleared first so that the entry found comes
    // from the second decoder.
    if (std::string(row.name) != "another message") {
      logs.Clear();
      EXPECT_FALSE(DecodeControlMessage(row.bytes.data(), row.bytes.size()));
      EXPECT_TRUE(logs.Contains("Dropping a control message"));
    }
  }
}

TEST(BtMessageHelperTest, AnAnswerWithoutItsFieldIsUninitialized) {
  flatbuffers::FlatBufferBuilder builder;
  // Built by hand because EncodeRestoreUartResp takes a state. Finishing the table with nothing
  // added leaves the field absent, which is still a valid message: it reads as the default and not
  // as the corrupt-message fallback.
  RestoreUartRespBuilder answer(builder);
  const auto table = answer.Finish();
  builder.Finish(CreateResponse(builder, ResponsePayload_RestoreUartResp, table.Union()));
  const Bytes bytes = Finished(builder);
  EXPECT_EQ(DecodeRestoreUartResp(bytes.data(), bytes.size()), RestoreState_kUninitialized);
}

}  // namespace
}  // namespace bt::fbs::helper
