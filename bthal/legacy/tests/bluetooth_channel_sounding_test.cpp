/*
 * Checks the channel-sounding service: the calibration commands it sends, the sessions it opens
 * and the notifications it makes up for the stack. The fixture puts the shim's flow control over a
 * recording co-processor side, so tests answer commands by delivering Command Completes and see in
 * one list which events still reach the stack, in another which ACL packets the service injected.
 * The service reaches the flow control only between OnBluetoothEnabled and OnBluetoothDisabled, so
 * most tests call Enable() first. Product name and configuration are shared by the whole process
 * and are put back after each test.
 */
#include "bthal/legacy/aidl/bluetooth_channel_sounding.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <random>

#include "bthal/aidl/channel_sounding/testing/synthetic_raw_data.h"
#include "bthal/legacy/aidl/cs_calibration.h"
#include "bthal/legacy/conf/config.h"
#include "bthal/legacy/hci/shim.h"
#include "bthal/legacy/testing/fake_coprocessor_side.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace android::hardware::bluetooth::ranging::aidl::implementation {
namespace {

using Bytes = std::vector<uint8_t>;
using android::base::SetProperty;

constexpr ranging::Uuid kCapability{static_cast<int64_t>(0x00100000018F0000),
                                    static_cast<int64_t>(0xF1359C5F80000080)};
constexpr ranging::Uuid kCommand{static_cast<int64_t>(0x00100000028F0000),
                                 static_cast<int64_t>(0xF1359C5F80000080)};
constexpr uint16_t kHandle = 0x0040;

// The opcode goes out low byte first, so 0xFD64 becomes 64 FD; the 0x01 before it is the number of
// commands the controller will accept.
Bytes CommandComplete(uint16_t opcode, uint8_t status = 0) {
  return {0x0E, 0x04, 0x01, static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
          status};
}
// A channel-sounding subevent result (LE Meta 0x31) of `handle` and `counter`.
Bytes SubeventResult(uint16_t handle, uint16_t counter) {
  // The handle sits at offsets 3 and 4 and the counter at 8 and 9, so an event needs at least ten
  // bytes for its counter to be read.
  return {0x3E, 0x0A, 0x31, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8), 0x00,
          0x00, 0x00, static_cast<uint8_t>(counter), static_cast<uint8_t>(counter >> 8), 0x00, 0x00};
}
// Subevent 0x30 with status 0 for handle 0x0040, the one in kHandle; it marks the start of a new
// procedure for the notification test.
Bytes ProcedureEnableComplete() { return {0x3E, 0x05, 0x30, 0x00, 0x40, 0x00, 0x01}; }

// The two bytes open the capability entry and decide whether a session is given and which commands
// follow; the command entry is the same in all cases.
ranging::VendorSpecificDataList VendorData(uint8_t byte0, uint8_t byte1) {
  return std::vector<std::optional<ranging::VendorSpecificData>>{
      ranging::VendorSpecificData{kCapability, {byte0, byte1, 0x00, 0x00, 0x00}},
      ranging::VendorSpecificData{kCommand, {0x01}}};
}

// Records openings, results and closings; the two failure callbacks are accepted but leave no
// trace, so a test sees them merely as a missing entry.
class Callback : public ranging::BnBluetoothChannelSoundingSessionCallback {
 public:
  ::ndk::ScopedAStatus onOpened(ranging::Reason reason) override {
    opened.push_back(reason);
    return ::ndk::ScopedAStatus::ok();
  }
  ::ndk::ScopedAStatus onOpenFailed(ranging::Reason) override { return ::ndk::ScopedAStatus::ok(); }
  ::ndk::ScopedAStatus onResult(const ranging::RangingResult& result) override {
    results.push_back(result);
    return ::ndk::ScopedAStatus::ok();
  }
  ::ndk::ScopedAStatus onClose(ranging::Reason reason) override {
    closed.push_back(reason);
    return ::ndk::ScopedAStatus::ok();
  }
  ::ndk::ScopedAStatus onCloseFailed(ranging::Reason) override { return ::ndk::ScopedAStatus::ok(); }
  std::vector<ranging::Reason> opened, closed;
  std::vector<ranging::RangingResult> results;
};

// The service over the flow control of a recording co-processor side; the
// stack's events and the ACL packets handed to it are recorded.
class LegacyChannelSoundingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProperty("persist.vendor.bluetooth.uart_path_override", "ukt");
    SetProperty("ro.product.name", "");
    // The configuration is a process-wide object that tests overwrite, so a copy is kept and
    // written back in TearDown.
    saved_ = conf::Config::Get();
    flow_ = hci::shim::InitializeHciHandle([this](const Bytes& e) { to_stack_.push_back(e); },
                                           nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(flow_, nullptr);
  }
  void TearDown() override {
    // The service gives up its gateway before the shim destroys the flow control behind it.
    BluetoothChannelSounding::OnBluetoothDisabled();
    hci::shim::Deinitialize();
    conf::Config::Get() = saved_;
    SetProperty("ro.product.name", "");
    SetProperty("bluetooth.vendor.cs.vendor_specific_data_byte_1", "");
  }
  void Enable() {
    // The second argument is the service's way to hand ACL packets to the stack; here they are
    // collected for comparison.
    BluetoothChannelSounding::OnBluetoothEnabled(flow_, [this](const Bytes& acl) {
      acl_to_stack_.push_back(acl);
    });
  }
  // Answers every command the gateway writes until nothing more comes;
  // returns the commands (H4 type first).
  std::vector<Bytes> AnswerAll() {
    size_t answered = 0;
    // The size is read again on every turn, because delivering a completion can release a queued
    // command that is appended to the same list. Answering starts at index 0, so the list should
    // hold no commands that were answered earlier.
    while (answered < side_.sent.size()) {
      const Bytes& command = side_.sent[answered++];
      // Byte 0 is the H4 type, so the opcode is in bytes 1 and 2: 0x64 and 0xFD give 0xFD64. It is
      // computed before the call, since the list may grow during delivery and leave `command`
      // dangling.
      side_.DeliverEvent(CommandComplete(static_cast<uint16_t>(command[1] | (command[2] << 8))));
    }
    return side_.sent;
  }
  std::shared_ptr<ranging::IBluetoothChannelSoundingSession> Open(
      const ranging::VendorSpecificDataList& data, ::ndk::ScopedAStatus* status = nullptr) {
    ranging::BluetoothChannelSoundingParameters params;
    params.aclHandle = kHandle;
    // This attribute handle comes back low byte first, as 23 01, in the injected notification.
    params.realTimeProcedureDataAttHandle = 0x0123;
    params.vendorSpecificData = data;
    std::shared_ptr<ranging::IBluetoothChannelSoundingSession> session;
    // A successful status does not imply a session: one can be refused by leaving `session` null,
    // so callers check both.
    auto result = service_->openSession(params, callback_, &session);
    if (status != nullptr) *status = std::move(result);
    return session;
  }

  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  hci::testing::FakeCoprocessorSide side_;
  conf::Config saved_;
  hci::HciFlowControl* flow_ = nullptr;
  std::vector<Bytes> to_stack_;
  std::vector<Bytes> acl_to_stack_;
  std::shared_ptr<BluetoothChannelSounding> service_ =
      ndk::SharedRefBase::make<BluetoothChannelSounding>();
  std::shared_ptr<Callback> callback_ = ndk::SharedRefBase::make<Callback>();
};

// The product name is looked up first and the configured table name is the fallback. With product
// "unknown" and "CS_26_1" configured, the miss is logged and the eight commands of CS_26_1 are
// still sent; with neither found, nothing is sent.
TEST_F(LegacyChannelSoundingTest, CalibrationTableChosenByProductThenConfiguration) {
  struct Case {
    const char* product;
    const char* configured;
    // The number of commands sent once every one of them has been answered.
    size_t commands;
    Bytes first;  // the first command's leading bytes (type, opcode, length, ...)
    const char* log;
  } cases[] = {
      {"talrik_ufs", "", 12,
       {0x01, 0x64, 0xFD, 0xA4, 0x02, 0x15, 0x00, 0x00, 0x24, 0x28, 0x2B, 0x2B, 0x28, 0x22, 0x1C,
        0x13, 0x08, 0xFE, 0xF5, 0xEA, 0xDF, 0xD7},
       "Finished sending 12 commands for table: talrik_ufs"},
      {"unknown", "CS_26_1", 8, {0x01, 0x4F, 0xFD, 0xA9, 0x00, 0x00, 0x17},
       "Calibration table_name 'unknown' not found."},
      {"unknown", "", 0, {}, "Can't find calibration table name from config"},
      {"", "missing", 0, {}, "Calibration table_name 'missing' not found."},
  };
  Enable();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.product) + "/" + c.configured);
    side_.sent.clear();
    to_stack_.clear();
    SetProperty("ro.product.name", c.product);
    conf::Config::Get().CsCalibrationTableName = c.configured;
    ranging::VendorSpecificDataList out;
    // The query itself starts the calibration; it succeeds and returns no list whether or not a
    // table is found.
    EXPECT_TRUE(service_->getVendorSpecificData(&out).isOk());
    EXPECT_FALSE(out.has_value());
    const std::vector<Bytes> sent = AnswerAll();
    ASSERT_EQ(sent.size(), c.commands);
    if (!sent.empty()) {
      // Just the leading bytes are compared, so the case need not repeat a whole calibration
      // packet.
      EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), sent[0].begin()));
    }
    // Every completion was the calibration's own.
    EXPECT_TRUE(to_stack_.empty());
    EXPECT_TRUE(capture_.Contains(c.log));
  }
}

// Looks into the built tables directly. These packets start at the opcode, without the H4 type
// byte, so offset 2 is the length, 3 the kind and 4 the index.
TEST_F(LegacyChannelSoundingTest, CalibrationTablesHoldTheirSetsInOrder) {
  const auto tables = BuildCalibrationTables();
  EXPECT_EQ(tables.size(), 12u);
  const auto& full = tables.at("talrik");
  ASSERT_EQ(full.size(), 12u);
  // The indices in sending order: the first eight belong to kind 0x02 and the last four to kind
  // 0x03.
  const uint8_t indices[] = {0x15, 0x16, 0x19, 0x1A, 0x25, 0x26, 0x29, 0x2A, 0x17, 0x1B, 0x27, 0x2B};
  for (size_t i = 0; i < full.size(); ++i) {
    SCOPED_TRACE(i);
    const bool kind_a = i < 8;
    EXPECT_EQ(full[i].packet[3], kind_a ? 0x02 : 0x03);
    EXPECT_EQ(full[i].packet[4], indices[i]);
    // Three header bytes come before the parameters: the length 0xA4 seen in the first test gives
    // 3 + 164 = 167 bytes.
    EXPECT_EQ(full[i].packet.size(), 3u + full[i].packet[2]);
    EXPECT_EQ(full[i].declared_length, kind_a ? 164 : 83);
  }
  EXPECT_EQ(Bytes(full[0].packet.end() - 2, full[0].packet.end()), (Bytes{0x00, 0x00}));
  EXPECT_EQ(Bytes(full[8].packet.begin() + 5, full[8].packet.begin() + 17),
            (Bytes{0x00, 0x00, 0x00, 0x00, 0x57, 0x57, 0x57, 0x57, 0x56, 0x55, 0x54, 0x51}));
  // The fourth command is identical in both tables, although they are stored under different
  // product names.
  EXPECT_EQ(tables.at("talrik_ufs")[3].packet, full[3].packet);
  EXPECT_EQ(Bytes(tables.at("CS_25_1")[0].packet.begin() + 5,
                  tables.at("CS_25_1")[0].packet.begin() + 17),
            (Bytes{0x17, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3B, 0x38, 0x31, 0x27, 0x1B}));
  for (const char* simple : {"CS_25_1", "CS_25_5", "CS_26_1"}) {
    EXPECT_EQ(tables.at(simple).size(), 8u);
    // These tables use the other command, whose length 0xA9 gives 3 + 169 = 172 bytes.
    EXPECT_EQ(tables.at(simple)[0].packet.size(), 172u);
  }
}

// Completions are consumed only for commands actually sent and still
// awaited, per opcode; a completion meant for the stack always reaches it.
TEST_F(LegacyChannelSoundingTest, OnlyCompletionsOfSentCommandsAreConsumed) {
  SetProperty("ro.product.name", "talrik");
  ranging::VendorSpecificDataList out;
  // Bluetooth off: nothing sent, nothing counted.
  ASSERT_TRUE(service_->getVendorSpecificData(&out).isOk());
  EXPECT_TRUE(side_.sent.empty());
  Enable();
  // The request made while Bluetooth was off must leave no count; otherwise the completion
  // delivered next would be swallowed instead of reaching the stack.
  EXPECT_EQ(Calibration::Get().Pending(Calibration::kFullOpcode), 0u);
  side_.DeliverEvent(CommandComplete(Calibration::kFullOpcode));
  EXPECT_EQ(to_stack_.size(), 1u);

  // Twelve sent, none answered, Bluetooth disabled: the counts start again.
  ASSERT_TRUE(service_->getVendorSpecificData(&out).isOk());
  // All twelve are counted as soon as the request returns, before a single completion has come in.
  EXPECT_EQ(Calibration::Get().Pending(Calibration::kFullOpcode), 12u);
  BluetoothChannelSounding::OnBluetoothDisabled();
  hci::shim::Deinitialize();
  side_.sent.clear();
  to_stack_.clear();
  // Deinitialize ended the old flow control, so `flow_` has to be replaced before Enable() passes
  // it on.
  flow_ = hci::shim::InitializeHciHandle([this](const Bytes& e) { to_stack_.push_back(e); },
                                         nullptr, nullptr, nullptr, nullptr);
  Enable();
  EXPECT_EQ(Calibration::Get().Pending(Calibration::kFullOpcode), 0u);
  // If a count had survived the restart, this completion would be taken for the calibration's own
  // and the stack's list would stay empty.
  side_.DeliverEvent(CommandComplete(Calibration::kFullOpcode));
  EXPECT_EQ(to_stack_.size(), 1u);

  // The simple table's completions (0xFD4F) leave no count behind for 0xFD64.
  to_stack_.clear();
  SetProperty("ro.product.name", "CS_26_1");
  ASSERT_TRUE(service_->getVendorSpecificData(&out).isOk());
  // Answering the whole table brings its count back to zero, so the two completions below belong
  // to nobody but the stack.
  AnswerAll();
  EXPECT_TRUE(to_stack_.empty());
  side_.DeliverEvent(CommandComplete(Calibration::kFullOpcode));
  side_.DeliverEvent(CommandComplete(Calibration::kSimpleOpcode));
  EXPECT_EQ(to_stack_.size(), 2u);
}

// Capability byte 0 decides whether a session is given: 0x01 refuses it. Byte 1 decides the extra
// command: 0x03 sends one and reports success in the reply, while 0x00 sends none and replies with
// the other code. Without both vendor entries the session opens but has no replies.
TEST_F(LegacyChannelSoundingTest, SessionsFollowTheCapabilityByte) {
  struct Case {
    const char* name;
    ranging::VendorSpecificDataList data;
    bool session;
    Bytes mode0_command;  // empty: none sent
    std::optional<Bytes> command_reply;
  } cases[] = {
      {"both", VendorData(0x00, 0x03), true,
       {0x01, 0x0B, 0xFF, 0x04, 0x04, 0x40, 0x00, 0x01},
       Bytes{0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}},
      {"neither", VendorData(0x00, 0x00), true, {}, Bytes{0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02}},
      {"capability byte 0 = 1", VendorData(0x01, 0x03), false, {}, std::nullopt},
      {"no vendor data", std::nullopt, true, {}, std::nullopt},
      {"one entry", std::vector<std::optional<ranging::VendorSpecificData>>{
           ranging::VendorSpecificData{kCapability, {0x00, 0x03, 0, 0, 0}}},
       true, {}, std::nullopt},
  };
  Enable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    side_.sent.clear();
    callback_->opened.clear();
    ::ndk::ScopedAStatus status;
    auto session = Open(c.data, &status);
    EXPECT_TRUE(status.isOk());
    // A refused session still comes with an OK status, so the pointer is what tells the cases
    // apart.
    ASSERT_EQ(session != nullptr, c.session);
    EXPECT_EQ(callback_->opened.size(), c.session ? 1u : 0u);
    if (c.mode0_command.empty()) {
      EXPECT_TRUE(side_.sent.empty());
    } else {
      ASSERT_EQ(side_.sent.size(), 1u);
      EXPECT_EQ(side_.sent[0], c.mode0_command);
      // The command is awaited under its own counter, which lets its completion be told from one
      // meant for the stack.
      EXPECT_EQ(BluetoothChannelSounding::PendingMode0Replies(), 1u);
      // Its completion is consumed once; the next one is the stack's.
      side_.DeliverEvent(CommandComplete(0xFF0B));
      side_.DeliverEvent(CommandComplete(0xFF0B));
      EXPECT_EQ(to_stack_.size(), 1u);
      to_stack_.clear();
    }
    // The refusing case ends here, as there is no session to ask for replies.
    if (!session) continue;
    ranging::VendorSpecificDataList replies;
    ASSERT_TRUE(session->getVendorSpecificReplies(&replies).isOk());
    ASSERT_EQ(replies.has_value(), c.command_reply.has_value());
    if (replies.has_value()) {
      ASSERT_EQ(replies->size(), 2u);
      // The replies keep the order of the request: the capability entry first, then the command
      // entry.
      EXPECT_EQ((*replies)[0]->opaqueValue, (Bytes{0x01, 0x00, 0x00, 0x00, 0x00}));
      EXPECT_EQ((*replies)[1]->opaqueValue, *c.command_reply);
    }
  }
}

TEST_F(LegacyChannelSoundingTest, ArgumentErrors) {
  std::shared_ptr<ranging::IBluetoothChannelSoundingSession> session;
  // The null callback is what makes the call fail; the output pointer stays null.
  auto status = service_->openSession({}, nullptr, &session);
  EXPECT_EQ(status.getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(session, nullptr);
  std::optional<std::vector<ranging::SessionType>> types;
  ASSERT_TRUE(service_->getSupportedSessionTypes(&types).isOk());
  EXPECT_EQ(types->size(), 1u);
  ranging::CsSecurityLevel level;
  ASSERT_TRUE(service_->getMaxSupportedCsSecurityLevel(&level).isOk());
  EXPECT_EQ(level, ranging::CsSecurityLevel::ONE);
}

// Of the events below, the first opens the procedure and yields a notification, the repeat of
// counter 7 yields none, and the procedure-enable event permits one more. The other connection,
// the nine-byte event and the one without a subevent code yield none, which leaves two.
TEST_F(LegacyChannelSoundingTest, OneFakeNotificationPerProcedure) {
  Enable();
  ASSERT_NE(Open(VendorData(0x00, 0x01)), nullptr);
  const Bytes events[] = {
      SubeventResult(kHandle, 7), SubeventResult(kHandle, 7),  // duplicate
      ProcedureEnableComplete(),   SubeventResult(kHandle, 7),  // allowed again
      SubeventResult(0x0041, 8),                                // another connection
      {0x3E, 0x07, 0x31, 0x40, 0x00, 0x00, 0x00, 0x00, 0x09},  // too short for the counter
      {0x3E, 0x00},
  };
  for (const Bytes& event : events) side_.DeliverEvent(event);
  // An ACL packet for handle 0x0040 with 0x14 = 20 data bytes: a 4-byte L2CAP header (length 16,
  // channel 4, which is ATT) and a 0x1B notification for attribute 0x0123.
  const Bytes notification{0x40, 0x20, 0x14, 0x00, 0x10, 0x00, 0x04, 0x00, 0x1B, 0x23, 0x01, 0x03,
                           0x07, 0x10, 0xE0, 0x01, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE7, 0x00};
  EXPECT_EQ(acl_to_stack_, (std::vector<Bytes>{notification, notification}));
  // Every LE Meta event still reached the stack.
  EXPECT_EQ(to_stack_.size(), std::size(events));
  // Two sessions register the watcher once: still one notification.
  ASSERT_NE(Open(VendorData(0x00, 0x01)), nullptr);
  // A second registration of the watcher would inject two packets here and make the total four.
  side_.DeliverEvent(SubeventResult(kHandle, 10));
  EXPECT_EQ(acl_to_stack_.size(), 3u);
  // Bluetooth disabled: no more notifications.
  BluetoothChannelSounding::OnBluetoothDisabled();
  // The flow control is still running, so the event is delivered; it is the service that no longer
  // reacts to it.
  side_.DeliverEvent(SubeventResult(kHandle, 11));
  EXPECT_EQ(acl_to_stack_.size(), 3u);
}

TEST_F(LegacyChannelSoundingTest, RawDataReachesTheSharedEstimator) {
  Enable();
  // A session without vendor data is enough for ranging, as the estimator works on what
  // writeRawData passes in.
  auto session = Open(std::nullopt);
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(session->writeRawData({}).isOk());
  // Empty raw data is accepted but produces no result, so the single result further down comes
  // from the synthetic procedure.
  EXPECT_TRUE(callback_->results.empty());
  // The fixed seed makes the synthetic data the same in every run.
  std::mt19937 rng(1);
  ::bluetooth_hal::channel_sounding::synthetic::SyntheticProcedure procedure;
  procedure.distance_m = 3.0;
  ASSERT_TRUE(session->writeRawData(
                         ::bluetooth_hal::channel_sounding::synthetic::MakeRawData(procedure, rng))
                  .isOk());
  ASSERT_EQ(callback_->results.size(), 1u);
  // Checks that a distance comes out at all, not its accuracy against the 3 m put in.
  EXPECT_GE(callback_->results[0].resultMeters, 0.0);
  EXPECT_TRUE(session->close(ranging::Reason::LOCAL_STACK_REQUEST).isOk());
  EXPECT_EQ(callback_->closed.size(), 1u);
}

}  // namespace
}  // namespace android::hardware::bluetooth::ranging::aidl::implementation
