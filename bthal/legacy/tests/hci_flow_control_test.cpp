/*
 * Drives HciFlowControl from both ends: tests send commands as the stack would, and a fake
 * co-processor side records writes and injects events. A command goes out at once if none is in
 * flight and otherwise waits in a queue until a matching completion or status event with credits
 * releases it. Events pass registered watchers, which may keep them from the stack, but they still
 * drive the queue. Halting, refused batches and malformed events are covered too.
 */
#include "bthal/legacy/hci/hci_flow_control.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>

#include "bluetooth_hal/debug/testing/child_process.h"
#include "bthal/legacy/hci/shim.h"
#include "bthal/legacy/testing/fake_coprocessor_side.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace android::hardware::bluetooth::hci {
namespace {

using Bytes = std::vector<uint8_t>;

// The opcode is little-endian and the parameter length zero, so 0x0C03 becomes 03 0C 00. The H4
// type is left out because Send takes it as a separate argument.
Bytes Command(uint16_t opcode) { return {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8), 0}; }
Bytes H4Command(uint16_t opcode) { return {0x01, static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8), 0}; }
Bytes CommandComplete(uint16_t opcode, uint8_t credits = 1) {
  return {0x0E, 0x04, credits, static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8), 0x00};
}
// Status comes before the credits here, so the opcode sits at bytes 4 and 5, one later than in a
// command complete.
Bytes CommandStatus(uint16_t opcode) {
  return {0x0F, 0x04, 0x00, 0x01, static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8)};
}

// Keeps received and posted events apart so that tests can tell the two calls from each other.
// Returning true from OnEventReceive consumes the event, which keeps it from the stack.
class RecordingWatcher : public HciEventWatcher {
 public:
  RecordingWatcher(uint8_t code, uint16_t opcode, bool consume, bool post)
      : HciEventWatcher("recorder", code, opcode, post, true), consume_(consume) {}
  bool OnEventReceive(const Bytes& event) override {
    received.push_back(event);
    return consume_;
  }
  void OnEventPost(const Bytes& event) override { posted.push_back(event); }
  std::vector<Bytes> received, posted;

 private:
  bool consume_;
};

// The flow control over a recording co-processor side: what the transport
// was asked to write, and what reached the stack.
class HciFlowControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    android::base::SetProperty("persist.vendor.bluetooth.uart_path_override", "ukt");
    flow_ = shim::InitializeHciHandle([this](const Bytes& event) { to_stack_.push_back(event); },
                                      nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(flow_, nullptr);
  }
  void TearDown() override { shim::Deinitialize(); }

  // The local buffer is gone once this returns, so a queued command can come out intact later only
  // if the flow control has copied its bytes.
  size_t Send(uint16_t opcode) {
    const Bytes command = Command(opcode);
    return flow_->Send(1, command.data(), command.size());
  }

  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  testing::FakeCoprocessorSide side_;
  // Borrowed from the shim: TearDown calls Deinitialize instead of deleting it, and it must not be
  // used after that.
  HciFlowControl* flow_ = nullptr;
  std::vector<Bytes> to_stack_;
};

TEST_F(HciFlowControlTest, OneCommandInFlight) {
  EXPECT_EQ(Send(0x0C03), 4u);  // written: the H4 byte counts
  EXPECT_EQ(Send(0x1001), 3u);  // queued
  EXPECT_EQ(Send(0x1002), 3u);
  EXPECT_EQ(side_.sent, std::vector<Bytes>{H4Command(0x0C03)});
  EXPECT_TRUE(flow_->IsBusy());

  // A completion for a command that is still queued must not release anything, or two commands
  // would be in flight at once.
  side_.DeliverEvent(CommandComplete(0x1001));  // not the one in flight
  EXPECT_EQ(side_.sent.size(), 1u);
  EXPECT_TRUE(capture_.Contains("HciEventPostProcess: HCI CMD Frame and Event not matched"));
  side_.DeliverEvent(CommandComplete(0x0C03));
  ASSERT_EQ(side_.sent.size(), 2u);
  EXPECT_EQ(side_.sent[1], H4Command(0x1001));
  // A command status frees the slot just as a command complete does.
  side_.DeliverEvent(CommandStatus(0x1001));
  ASSERT_EQ(side_.sent.size(), 3u);
  EXPECT_EQ(side_.sent[2], H4Command(0x1002));
  side_.DeliverEvent(CommandComplete(0x1002));
  EXPECT_FALSE(flow_->IsBusy());
  EXPECT_EQ(to_stack_.size(), 4u);  // every event reached the stack
}

TEST_F(HciFlowControlTest, NoCreditsHoldTheNextCommand) {
  Send(0x0C03);
  Send(0x1001);
  // The completion matches, but zero credits mean the controller cannot take another command, so
  // 0x1001 stays queued.
  side_.DeliverEvent(CommandComplete(0x0C03, /*credits=*/0));
  EXPECT_EQ(side_.sent.size(), 1u);
  // Opcode 0x0000 belongs to no command. The controller uses such an event just to hand out
  // credits, and the credit alone must restart the queue.
  side_.DeliverEvent(CommandComplete(0x0000, /*credits=*/1));
  ASSERT_EQ(side_.sent.size(), 2u);
  EXPECT_EQ(side_.sent[1], H4Command(0x1001));
}

TEST_F(HciFlowControlTest, ConsumedEventsStillReachPostWatchersAndDriveTheQueue) {
  RecordingWatcher vendor(0xFF, 0, /*consume=*/true, /*post=*/true);
  RecordingWatcher complete(0x0E, 0x0C03, /*consume=*/true, /*post=*/false);
  // Has the same event code as the watcher above but another opcode, so it must stay empty when
  // 0x0C03 completes.
  RecordingWatcher other_opcode(0x0E, 0x1001, /*consume=*/false, /*post=*/false);
  flow_->RegisterEventWatcher(&vendor);
  flow_->RegisterEventWatcher(&complete);
  flow_->RegisterEventWatcher(&other_opcode);
  Send(0x0C03);
  Send(0x1001);
  side_.DeliverEvent({0xFF, 0x02, 0x58, 0x01});
  side_.DeliverEvent(CommandComplete(0x0C03));
  EXPECT_TRUE(to_stack_.empty());
  EXPECT_EQ(vendor.received.size(), 1u);
  EXPECT_EQ(vendor.posted.size(), 1u);
  EXPECT_EQ(complete.received.size(), 1u);
  EXPECT_TRUE(other_opcode.received.empty());
  ASSERT_EQ(side_.sent.size(), 2u);  // the consumed completion released the next command
  // The watchers are local objects registered by pointer, and flow_ outlives them until TearDown,
  // so they have to be removed before this scope ends.
  flow_->UnregisterEventWatcher(&vendor);
  flow_->UnregisterEventWatcher(&complete);
  flow_->UnregisterEventWatcher(&other_opcode);
  side_.DeliverEvent({0xFF, 0x02, 0x58, 0x01});
  EXPECT_EQ(to_stack_.size(), 1u);
}

TEST_F(HciFlowControlTest, HaltStopsTraffic) {
  flow_->Halt();
  EXPECT_EQ(Send(0x0C03), 0u);
  EXPECT_TRUE(capture_.Contains("Send: called after being halted!", android::base::WARNING));
  flow_->Halt();
  EXPECT_TRUE(capture_.Contains("Halt: called after being halted!"));
  side_.DeliverEvent(CommandComplete(0x0C03));
  EXPECT_EQ(to_stack_.size(), 1u);  // events still reach the stack
  EXPECT_TRUE(side_.sent.empty());
  EXPECT_EQ(flow_->Send(1, nullptr, 3), 0u);
}

TEST_F(HciFlowControlTest, RefusedBatchFallsBackToSinglePacketsForGood) {
  side_.accept_batches = false;
  const Bytes batch = {0x01, 0x4C, 0xFC, 0x02, 0xAA, 0xBB, 0x01, 0x4C, 0xFC, 0x00};
  // The refused batch is split by each packet's own length byte: 4 + 2 = 6 bytes, then 4 + 0 = 4.
  // The result is still the full 10. Both packets go out without a completion in between.
  EXPECT_EQ(flow_->SendBatch(batch.data(), batch.size()), batch.size());
  EXPECT_EQ(side_.sent, (std::vector<Bytes>{{0x01, 0x4C, 0xFC, 0x02, 0xAA, 0xBB},
                                            {0x01, 0x4C, 0xFC, 0x00}}));
  side_.accept_batches = true;
  flow_->SendBatch(batch.data(), batch.size());
  EXPECT_TRUE(side_.batches.empty());  // the transport is not asked again
  EXPECT_EQ(side_.sent.size(), 4u);
}

TEST_F(HciFlowControlTest, MalformedEventIsReportedAndOfferedToNobody) {
  const auto result = bluetooth_hal::debug::testing::RunInChild([&] {
    // The length byte promises 9 parameter bytes but 3 follow.
    side_.DeliverEvent({0x0E, 0x09, 0x01, 0x03, 0x0C});
    fprintf(stderr, "still running\n");
  });
  EXPECT_TRUE(result.KilledBy(SIGKILL)) << result.output;
  EXPECT_NE(result.output.find("Invalid / un-reassembled HCI event: 0e 09 01 03 0c"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("still running"), std::string::npos);
}

TEST(HciEventOpcodeTest, CarriedOpcodes) {
  EXPECT_EQ(hci_event_extract_command_opcode(CommandComplete(0x0C03)), 0x0C03);
  EXPECT_EQ(hci_event_extract_command_opcode(CommandStatus(0xFC18)), 0xFC18);
  // This event carries the command itself, so the opcode comes right after the length, at bytes 2
  // and 3. The disconnection event below carries none and gives 0.
  EXPECT_EQ(hci_event_extract_command_opcode({0x19, 0x03, 0x01, 0x10, 0x00}), 0x1001);
  EXPECT_EQ(hci_event_extract_command_opcode({0x05, 0x04, 0, 1, 0, 0x16}), 0);
}

}  // namespace
}  // namespace android::hardware::bluetooth::hci
