/*
 * Checks the time-sync command bytes and the event parser, then drives the handler against a
 * simulated controller. A handler test scripts the controller's answer with Expect before it
 * triggers the command, because the answer must be ready when the command arrives. Registration
 * results and events come back through a recording callback, which the tests poll or read. The
 * handler comes from GetHandler rather than from the fixture, so the fixture disables it in
 * teardown.
 */
#include "bluetooth_hal/extensions/ccc/bluetooth_ccc_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "bluetooth_hal/extensions/testing/extension_test.h"

namespace bluetooth_hal::extensions::ccc {
namespace {

namespace sim = platform::sim;
using Bytes = std::vector<uint8_t>;
using hci::BluetoothAddress;

// A vendor command opcode (group 0x3F). It travels low byte first, so it shows as 0x63, 0xFD in
// the expected bytes.
constexpr uint16_t kTimesync = 0xFD63;
// Six different bytes, so a wrong byte order shows. Commands and events carry them reversed, from
// 0x66 to 0x11, while the log text ends in 55:66.
const BluetoothAddress kAddress{{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};

// Records what the handler reports.
class RecordingCallback : public BluetoothCccHandlerCallback {
 public:
  using BluetoothCccHandlerCallback::BluetoothCccHandlerCallback;
  void OnEventGenerated(const CccTimestamp& timestamp, const BluetoothAddress&, CccDirection,
                        CccLmpEventId, uint8_t counter) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // One row per event in the order system time, Bluetooth time, counter; the expected rows below
    // rely on it.
    events.push_back({timestamp.system_time, timestamp.bluetooth_time, counter});
  }
  void OnRegistered(bool success) override {
    std::lock_guard<std::mutex> lock(mutex_);
    registered.push_back(success);
  }
  std::vector<bool> Registered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return registered;
  }
  // Returns a copy made under the lock, so a test can inspect it while further reports arrive.
  std::vector<std::vector<uint64_t>> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events;
  }

 private:
  std::mutex mutex_;
  std::vector<bool> registered;
  std::vector<std::vector<uint64_t>> events;
};

// Builds a vendor event (0xFF) with 23 parameter bytes: 1 + 6 address + type + direction + 8 time
// + code + toggle + 2 offset + 2 counter. With the packet type, event code and length byte in
// front, that makes 26 bytes.
Bytes TimesyncEvent(const BluetoothAddress& address, uint8_t type, uint8_t code, uint8_t toggle,
                    uint16_t offset, uint64_t bluetooth_time, uint16_t counter) {
  Bytes parameters{0xD0};
  // Last address byte first. Counting from 6 down to 1 and indexing with i - 1 keeps the unsigned
  // index from wrapping below zero.
  for (size_t i = 6; i > 0; --i) parameters.push_back(address.bytes[i - 1]);
  parameters.push_back(type);
  parameters.push_back(0);  // direction
  // Low byte first: 0x0102030405060708 goes out as 08 07 06 05 04 03 02 01.
  for (int i = 0; i < 8; ++i) parameters.push_back(static_cast<uint8_t>(bluetooth_time >> (8 * i)));
  parameters.push_back(code);
  parameters.push_back(toggle);
  parameters.push_back(static_cast<uint8_t>(offset));
  parameters.push_back(static_cast<uint8_t>(offset >> 8));
  parameters.push_back(static_cast<uint8_t>(counter));
  parameters.push_back(static_cast<uint8_t>(counter >> 8));
  return sim::HciEvent(0xFF, parameters);
}

TEST(CccCommandTest, GoldenBytesAndEventLayout) {
  using Id = CccLmpEventId;
  // The length byte counts everything after it: 1 selector + 6 address + type + one zero byte +
  // one byte per event id. Two ids give 0x0B, one id gives 0x0A.
  EXPECT_EQ(BluetoothCccTimesyncCommand::CreateAddCommand(kAddress, 1, 0,
                                                          {Id::kConnectInd, Id::kPhyUpdateInd})
                .bytes(),
            (Bytes{0x01, 0x63, 0xFD, 0x0B, 0x01, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x01, 0x00,
                   0xFF, 0x18}));
  EXPECT_EQ(BluetoothCccTimesyncCommand::CreateAddCommand(kAddress, 0, 0, {Id::kPhyUpdateInd})
                .bytes(),
            (Bytes{0x01, 0x63, 0xFD, 0x0A, 0x01, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00,
                   0x18}));
  // A remove names only the address and type, with no event ids, so its length is 1 + 6 + 1 = 8.
  EXPECT_EQ(BluetoothCccTimesyncCommand::CreateRemoveCommand(kAddress, 1).bytes(),
            (Bytes{0x01, 0x63, 0xFD, 0x08, 0x02, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x01}));

  const Bytes valid = TimesyncEvent(kAddress, 1, 0x18, 3, 200, 0x0102030405060708, 0x1234);
  ASSERT_EQ(valid.size(), 26u);
  const BluetoothCccTimesyncEvent event{hci::HalPacket(valid)};
  ASSERT_TRUE(event.IsValid());
  EXPECT_EQ(event.GetAddress(), kAddress);
  // This is the type argument (1), not the code argument (0x18).
  EXPECT_EQ(event.GetEventId(), 1);
  EXPECT_EQ(event.GetDirection(), 0);
  EXPECT_EQ(event.GetBluetoothTime(), 0x0102030405060708u);
  EXPECT_EQ(event.GetToggleCount(), 3);
  EXPECT_EQ(event.GetTimesyncOffset(), 200);
  EXPECT_EQ(event.GetEventCounter(), 0x1234);
  // The size must match exactly: one byte less or more makes the event invalid. The getter can
  // still be called then and answers 0xFF instead of reading the packet's type.
  for (size_t size : {25u, 27u}) {
    SCOPED_TRACE(size);
    Bytes other = valid;
    other.resize(size);
    EXPECT_FALSE(BluetoothCccTimesyncEvent{hci::HalPacket(other)}.IsValid());
    EXPECT_EQ(BluetoothCccTimesyncEvent{hci::HalPacket(other)}.GetEventId(), 0xFF);
  }
}

class CccHandlerTest : public testing::ExtensionTest {
 protected:
  void SetUp() override {
    // Made before the base setup, so the directory exists for whatever that setup starts.
    root_.MakeDir("/proc/bluetooth");
    ExtensionTest::SetUp();
  }
  void TearDown() override {
    // Runs before the base teardown, while the fixture's simulated parts are still in place.
    handler_.OnBluetoothDisabled();
    ExtensionTest::TearDown();
  }
  std::shared_ptr<RecordingCallback> Callback(uint8_t type, std::vector<CccLmpEventId> ids) {
    return std::make_shared<RecordingCallback>(kAddress, type, std::move(ids));
  }
  BluetoothCccHandler& handler_ = BluetoothCccHandler::GetHandler();
};

// An add that the controller refuses, then a remove, then an add that it
// accepts: each completion answers its own command.
TEST_F(CccHandlerTest, CompletionsAnswerTheCommandsThatCausedThem) {
  auto first = Callback(1, {CccLmpEventId::kConnectInd});
  controller_.Expect(kTimesync).Reply(sim::CommandComplete(kTimesync, 0));
  ASSERT_TRUE(handler_.RegisterForLmpEvents(first));
  ASSERT_TRUE(util::testing::Eventually([&] { return first->Registered().size() == 1; }));
  EXPECT_EQ(first->Registered(), std::vector<bool>{true});

  auto second = Callback(1, {CccLmpEventId::kPhyUpdateInd});
  // The delay keeps this add unanswered while the next calls are made, so the remove meets a
  // command in flight.
  controller_.Expect(kTimesync).Reply(sim::CommandComplete(kTimesync, 0)).Delay(std::chrono::milliseconds(100));
  ASSERT_TRUE(handler_.RegisterForLmpEvents(second));
  // Waits for the pending add, then removes the first registration.
  controller_.Expect(kTimesync).Reply(sim::CommandComplete(kTimesync, 0x0C));
  EXPECT_TRUE(handler_.UnregisterLmpEventsWithType(kAddress, 1));
  auto third = Callback(2, {CccLmpEventId::kConnectInd});
  controller_.Expect(kTimesync).Reply(sim::CommandComplete(kTimesync, 0x0C));
  ASSERT_TRUE(handler_.RegisterForLmpEvents(third));
  ASSERT_TRUE(util::testing::Eventually([&] { return third->Registered().size() == 1; }));
  // The failed remove did not resolve the third add; its own failure did.
  EXPECT_EQ(second->Registered(), std::vector<bool>{true});
  // Status 0x0C is reported as false, status 0 as true.
  EXPECT_EQ(third->Registered(), std::vector<bool>{false});
  const auto received = TakeReceived();
  // Two adds, two removes and the third add. The first two registrations share address and type 1,
  // and two identical removes for that pair follow them.
  ASSERT_EQ(received.size(), 5u);
  EXPECT_EQ(received[2], BluetoothCccTimesyncCommand::CreateRemoveCommand(kAddress, 1).bytes());
  EXPECT_EQ(received[3], BluetoothCccTimesyncCommand::CreateRemoveCommand(kAddress, 1).bytes());
}

TEST_F(CccHandlerTest, RefusedRegistrationsSendNothing) {
  using Id = CccLmpEventId;
  // The list's length counts, not its distinct ids: two different ids with one repeated make 3 and
  // are refused. An empty list is refused too.
  EXPECT_FALSE(handler_.RegisterForLmpEvents(Callback(1, {Id::kConnectInd, Id::kPhyUpdateInd,
                                                          Id::kConnectInd})));
  EXPECT_TRUE(capture_.Contains("Incorrect size LMP events:3"));
  EXPECT_FALSE(handler_.RegisterForLmpEvents(Callback(1, {})));
  // Nothing is registered for this pair, so the call fails without a command. The log masks the
  // first four address bytes.
  EXPECT_FALSE(handler_.UnregisterLmpEventsWithType(kAddress, 1));
  EXPECT_TRUE(capture_.Contains("was not registered for address: XX:XX:XX:XX:55:66"));
  EXPECT_TRUE(TakeReceived().empty());
}

TEST_F(CccHandlerTest, EventsCarryTheLastNodeRecordLessTheOffset) {
  auto callback = Callback(1, {CccLmpEventId::kConnectInd});
  controller_.Expect(kTimesync).Reply(sim::CommandComplete(kTimesync, 0));
  ASSERT_TRUE(handler_.RegisterForLmpEvents(callback));
  ASSERT_TRUE(util::testing::Eventually([&] { return callback->Registered().size() == 1; }));

  struct Case {
    const char* name;
    std::string node;  // the node's records, read one by one
    uint8_t toggle;
    uint16_t offset;
    uint8_t code;
    std::vector<uint64_t> expected;  // system time, Bluetooth time, counter; empty: dropped
  };
  // The rows build on each other through the toggle count. 1000 - 200 gives 800, but an offset of
  // 1000 is not below the record's 1000, so the time stays whole. The third row repeats toggle 2
  // and is dropped. Going from 2 to 4 reads two records: "123456" padded to 20 bytes, then "78".
  // The last row's code 0x18 was never registered. The counter 0x0105 arrives as 5, its low byte.
  const Case kCases[] = {
      {"offset subtracted", "1000", 1, 200, 0xFF, {800, 77, 5}},
      {"offset too large", "1000", 2, 1000, 0xFF, {1000, 77, 5}},
      {"same toggle reads nothing", "1000", 2, 0, 0xFF, {}},
      // Two toggles: the second, shorter record alone counts.
      {"short last record", std::string("123456") + std::string(14, '\0') + "78", 4, 0, 0xFF,
       {78, 77, 5}},
      {"event id not registered", "1000", 5, 0, 0x18, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    root_.WriteFile("/proc/bluetooth/timesync", c.node);
    // Events pile up across the rows, so each row compares against the count before it.
    const size_t before = callback->Events().size();
    // The events are read right after this call without polling, so the packet must have been
    // handled when it returns.
    FromController(TimesyncEvent(kAddress, 1, c.code, c.toggle, c.offset, 77, 0x0105));
    const auto events = callback->Events();
    if (c.expected.empty()) {
      EXPECT_EQ(events.size(), before);
    } else {
      ASSERT_EQ(events.size(), before + 1);
      EXPECT_EQ(events.back(), c.expected);
    }
  }
  // Time-sync events never reach the stack.
  for (const auto& packet : stack_->Packets()) EXPECT_NE(packet[1], 0xFF);
}

}  // namespace
}  // namespace bluetooth_hal::extensions::ccc
