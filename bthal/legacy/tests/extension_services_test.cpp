/*
 * Drives the channel avoidance, SAR and command injection services as a client would and checks
 * the exact bytes that reach a fake co-processor side. A service can send once OnBluetoothEnabled
 * has given it the flow control, and stops when OnBluetoothDisabled takes it back. The test plays
 * the controller: it answers the command in flight, which also lets the next one be written.
 * Completions of a service's own commands are kept from the stack, and the others end up in
 * to_stack_, so that vector shows who took an event.
 */
#include "bthal/legacy/aidl/extension_services.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <thread>

#include "bthal/legacy/conf/config.h"
#include "bthal/legacy/hci/shim.h"
#include "bthal/legacy/testing/fake_coprocessor_side.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::bluetooth_ext {
namespace {

using Bytes = std::vector<uint8_t>;
using bt_channel_avoidance::aidl::implementation::BTChannelAvoidance;
using ext::aidl::implementation::BluetoothHciInject;
using sar::aidl::implementation::BluetoothSar;
namespace hci = android::hardware::bluetooth::hci;
namespace conf = android::hardware::bluetooth::conf;

// Opcodes go out low byte first, so 0x0C3F becomes 3F 0C. The 0x01 before them is the number of
// commands the controller will accept next, which lets a waiting command go.
Bytes CommandComplete(uint16_t opcode, uint8_t status = 0) {
  return {0x0E, 0x04, 0x01, static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
          status};
}
// Unlike Command Complete, this event carries its status before the command count and the opcode,
// and its status says only that the command was taken up, not how it ended.
Bytes CommandStatus(uint16_t opcode) {
  return {0x0F, 0x04, 0x00, 0x01, static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8)};
}
// The three-value SAR command with every cap `cap` (mode 1; 5 with high resolution).
Bytes SarAll(uint8_t cap) {
  // Length 0x0D is the mode byte plus twelve caps. The mode here is 1; a high resolution case
  // replaces it in its expected bytes.
  Bytes bytes = {0x01, 0x69, 0xFE, 0x0D, 0x01};
  bytes.insert(bytes.end(), 12, cap);
  return bytes;
}

// The services over the flow control of a recording co-processor side.
class LegacyExtensionServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    android::base::SetProperty("persist.vendor.bluetooth.uart_path_override", "ukt");
    // Tests change the shared configuration in place, so a full copy is taken to restore it in
    // TearDown.
    saved_ = conf::Config::Get();
    flow_ = hci::shim::InitializeHciHandle([this](const Bytes& e) { to_stack_.push_back(e); },
                                           nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(flow_, nullptr);
  }
  void TearDown() override {
    // The services let go of the flow control before the shim that supplied it is shut down.
    Disable();
    hci::shim::Deinitialize();
    conf::Config::Get() = saved_;
  }
  void Enable() {
    // The gateway is handed over through static calls, so it reaches the service objects that the
    // fixture has already built.
    BTChannelAvoidance::OnBluetoothEnabled(flow_);
    BluetoothSar::OnBluetoothEnabled(flow_);
    BluetoothHciInject::OnBluetoothEnabled(flow_);
  }
  void Disable() {
    BTChannelAvoidance::OnBluetoothDisabled();
    BluetoothSar::OnBluetoothDisabled();
    BluetoothHciInject::OnBluetoothDisabled();
  }
  // Answers the command in flight so the next one is written.
  void Answer(uint16_t opcode, uint8_t status = 0) {
    side_.DeliverEvent(CommandComplete(opcode, status));
  }

  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  hci::testing::FakeCoprocessorSide side_;
  conf::Config saved_;
  hci::HciFlowControl* flow_ = nullptr;
  // Receives the events that no service kept for itself.
  std::vector<Bytes> to_stack_;
  // Binder objects need the reference count that SharedRefBase::make sets up; a plain
  // std::make_shared would not do.
  std::shared_ptr<BluetoothSar> sar_ = ndk::SharedRefBase::make<BluetoothSar>();
  std::shared_ptr<BTChannelAvoidance> avoidance_ =
      ndk::SharedRefBase::make<BTChannelAvoidance>();
  std::shared_ptr<BluetoothHciInject> inject_ = ndk::SharedRefBase::make<BluetoothHciInject>();
};

TEST_F(LegacyExtensionServicesTest, EveryOperationBeforeEnableFailsAndSendsNothing) {
  // Starts as true so that a write of false by the refused injection would be noticed.
  bool result = true;
  EXPECT_EQ(avoidance_->setBluetoothChannelStatus({}).getServiceSpecificError(), -22);
  EXPECT_EQ(sar_->setBluetoothTxPowerCap(10).getServiceSpecificError(), -22);
  EXPECT_EQ(sar_->setBluetoothTechBasedTxPowerCap(1, 2, 3).getServiceSpecificError(), -22);
  EXPECT_EQ(sar_->setBluetoothModeBasedTxPowerCap({}, {}, {}).getServiceSpecificError(), -22);
  EXPECT_EQ(sar_->setBluetoothModeBasedTxPowerCapPlusHR({}, {}, {}).getServiceSpecificError(),
            -22);
  EXPECT_EQ(inject_->setBluetoothCmdPacket(0xFC01, {1}, &result).getServiceSpecificError(), -22);
  EXPECT_TRUE(result);  // untouched
  EXPECT_TRUE(side_.sent.empty());
}

TEST_F(LegacyExtensionServicesTest, SarCommandBytes) {
  // A cap is limited to 80 and then divided by 4 unless high resolution is on: 100 becomes 80 and
  // is sent as 20 (0x14), or as 80 (0x50) in high resolution. Division drops the remainder, so 3
  // is sent as 0. A cap of -1 turns into 255 as a byte and is therefore limited to 80 too.
  struct Case {
    const char* name;
    bool high_resolution;
    bool ble_non_connection;
    std::function<void(BluetoothSar&)> call;
    Bytes expected;
  } cases[] = {
      {"cap 100", false, false, [](BluetoothSar& s) { s.setBluetoothTxPowerCap(100); },
       SarAll(0x14)},
      {"cap 100 high resolution", true, false,
       [](BluetoothSar& s) { s.setBluetoothTxPowerCap(100); }, SarAll(0x50)},
      {"cap -1", false, false, [](BluetoothSar& s) { s.setBluetoothTxPowerCap(-1); },
       SarAll(0x14)},
      {"cap 3", false, false, [](BluetoothSar& s) { s.setBluetoothTxPowerCap(3); },
       SarAll(0x00)},
      {"tech based", false, false,
       [](BluetoothSar& s) { s.setBluetoothTechBasedTxPowerCap(8, 12, 16); },
       {0x01, 0x69, 0xFE, 0x0D, 0x01, 2, 3, 4, 2, 3, 4, 2, 3, 4, 2, 3, 4}},
      {"plus HR, BLE non-connection", false, true,
       [](BluetoothSar& s) {
         // The caps rise in steps of 4, so after division they are 1 to 16 and a swapped pair
         // would show. Length 0x12 is two leading bytes plus these sixteen.
         s.setBluetoothModeBasedTxPowerCapPlusHR({4, 8, 12, 16}, {20, 24, 28, 32},
                                                 {36, 40, 44, 48, 52, 56, 60, 64});
       },
       {0x01, 0x69, 0xFE, 0x12, 0x0F, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
        16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    conf::Config::Get().SarBackOffHighResolution = c.high_resolution;
    conf::Config::Get().SarBleNonConnection = c.ble_non_connection;
    Enable();
    side_.sent.clear();
    c.call(*sar_);
    ASSERT_EQ(side_.sent.size(), 1u);
    Bytes expected = c.expected;
    // Index 4 is the mode, after the packet type, two opcode bytes and the length.
    if (c.high_resolution) expected[4] = 0x05;
    EXPECT_EQ(side_.sent[0], expected);
    // Frees the link for the next case and settles the pending command, so this completion does
    // not reach the stack.
    Answer(0xFE69);
    Disable();
  }
  EXPECT_TRUE(to_stack_.empty());  // every completion was the service's own
  EXPECT_TRUE(capture_.Contains("scopeCap: cap 255 is greater than 80, set to 80"));
  EXPECT_TRUE(capture_.Contains("setBluetoothTxPowerCap: 0 Cap=-1"));
}

TEST_F(LegacyExtensionServicesTest, OnlyCompletionsOfSentCommandsAreConsumed) {
  Enable();
  // The zero at index 2 separates two behaviours: the log line prints the map as text and stops
  // after "ab", while the command carries all ten bytes.
  const std::array<uint8_t, 10> map = {'a', 'b', 0, 'c', 4, 5, 6, 7, 8, 9};
  // A completion nobody of this service waits for goes to the stack.
  side_.DeliverEvent(CommandComplete(0x0C3F));
  ASSERT_EQ(to_stack_.size(), 1u);
  ASSERT_TRUE(avoidance_->setBluetoothChannelStatus(map).isOk());
  EXPECT_EQ(side_.sent.back(), (Bytes{0x01, 0x3F, 0x0C, 0x0A, 'a', 'b', 0, 'c', 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(capture_.Contains("setBluetoothChannelStatus: Channel Map <ab>"));
  Answer(0x0C3F);
  EXPECT_EQ(to_stack_.size(), 1u);
  // A command left unanswered when Bluetooth goes off is forgotten.
  ASSERT_TRUE(avoidance_->setBluetoothChannelStatus(map).isOk());
  // Going through off and on drops the pending command, so the late completion below counts as
  // someone else's and raises the stack's total to 2.
  Disable();
  Enable();
  side_.DeliverEvent(CommandComplete(0x0C3F));
  EXPECT_EQ(to_stack_.size(), 2u);
  // A short completion never reads past its end.
  ASSERT_TRUE(sar_->setBluetoothTxPowerCap(1).isOk());
  // This event ends after the opcode and has no status byte. It still settles the SAR command, as
  // the stack's total stays at 2.
  side_.DeliverEvent({0x0E, 0x03, 0x01, 0x69, 0xFE});
  EXPECT_EQ(to_stack_.size(), 2u);
}

TEST_F(LegacyExtensionServicesTest, InjectionRefusesTooManyBytesAndMatchesCompletionsInOrder) {
  Enable();
  bool result = false;
  // The command's length field is a single byte, so 300 parameters cannot be expressed and the
  // call is refused before anything is written.
  EXPECT_EQ(inject_->setBluetoothCmdPacket(0xFC01, Bytes(300, 7), &result).getExceptionCode(),
            EX_ILLEGAL_ARGUMENT);
  EXPECT_TRUE(side_.sent.empty());

  // Two injections of one opcode: the first answer is the first one's.
  bool first = false, second = true;
  // The call blocks until its completion arrives, so it needs its own thread while the test plays
  // the controller. Waiting for the packet makes sure 0xAA is ahead of 0xBB.
  std::thread a([&] { EXPECT_TRUE(inject_->setBluetoothCmdPacket(0xFC01, {0xAA}, &first).isOk()); });
  ASSERT_TRUE(side_.WaitForSent(1));
  // The second command cannot be written while the first is unanswered, so waiting for a sent
  // packet would not work. The log line shows it was submitted: 1, 252, 1, 187 are the opcode
  // bytes 01 FC, the length and 0xBB in decimal.
  std::thread b([&] { EXPECT_TRUE(inject_->setBluetoothCmdPacket(0xFC01, {0xBB}, &second).isOk()); });
  while (!capture_.Contains("inject hci_cmd: [4]{1, 252, 1, 187}")) std::this_thread::yield();
  Answer(0xFC01, 0x00);
  a.join();
  ASSERT_TRUE(side_.WaitForSent(2));
  ASSERT_EQ(side_.sent.size(), 2u);
  EXPECT_EQ(side_.sent[1], (Bytes{0x01, 0x01, 0xFC, 0x01, 0xBB}));
  // A non-zero status still ends the wait, but gives the caller false and an error line in the
  // log.
  Answer(0xFC01, 0x12);
  b.join();
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_TRUE(to_stack_.empty());
  EXPECT_TRUE(capture_.Contains("setBluetoothCmdPacket: 0xfc01 LEN 0x01 Result 0x12",
                                android::base::ERROR));
}

// A Command Status does not count as the answer. The caller waits out its time limit and gets
// false, with 0x03 logged as the result although no completion arrived.
TEST_F(LegacyExtensionServicesTest, InjectionAnsweredOnlyByCommandStatusTimesOut) {
  Enable();
  BluetoothHciInject::SetTimeoutForTesting(std::chrono::milliseconds(50));
  bool result = true;
  std::thread call([&] { inject_->setBluetoothCmdPacket(0x0405, {1, 2}, &result); });
  ASSERT_TRUE(side_.WaitForSent(1));
  side_.DeliverEvent(CommandStatus(0x0405));
  call.join();
  // The limit is shared by all injections, so the two seconds are put back for later tests.
  BluetoothHciInject::SetTimeoutForTesting(std::chrono::seconds(2));
  EXPECT_FALSE(result);
  EXPECT_TRUE(capture_.Contains("setBluetoothCmdPacket: 0x0405 LEN 0x02 Result 0x03"));
}

}  // namespace
}  // namespace vendor::zorbel::bluetooth_ext
