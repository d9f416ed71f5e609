/*
 * Checks the EWP, powered-off finder and CCO services by comparing the commands they write with
 * expected bytes and by answering them as the controller would. Each service keeps track of its
 * unanswered commands: a completion that belongs to one is consumed, and other completions go on
 * to the stack. Some answers trigger a further step, such as ending the process once the finder
 * has started or telling a CCO client the outcome. Gateways and finder state are held statically,
 * so TearDown has to clear them before the link closes. The finder's process kill is replaced by a
 * counter, which lets the test outlive it.
 */
#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <functional>

#include "bthal/legacy/aidl/bluetooth_cco.h"
#include "bthal/legacy/aidl/bluetooth_ewp.h"
#include "bthal/legacy/aidl/bluetooth_finder.h"
#include "bthal/legacy/hci/shim.h"
#include "bthal/legacy/testing/fake_coprocessor_side.h"
#include "platform/binder/binder_testing.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::bluetooth_ext {
namespace {

using ::aidl::android::hardware::bluetooth::finder::Eid;
using ::aidl::vendor::zorbel::bluetooth_ext::BnBluetoothCcoCallback;
using android::hardware::bluetooth::finder::aidl::implementation::BluetoothFinderAOSP;
using Bytes = std::vector<uint8_t>;
using cco::aidl::implementation::BluetoothCco;
using cco::aidl::implementation::ConnIntervalAction;
using ewp::aidl::implementation::BluetoothEwp;
using finder::aidl::implementation::BluetoothFinder;
namespace hci = android::hardware::bluetooth::hci;

// A Command Complete echoing `subcommand` (none when negative) after the status.
Bytes Complete(uint16_t opcode, uint8_t status, int subcommand = -1, const Bytes& more = {}) {
  // The length stays 4 until all bytes are in place and is then set to the size less the two
  // header bytes. With sub-command 1 and four more bytes the event has 11 bytes and the length
  // becomes 9.
  Bytes e = {0x0E, 0x04, 0x01, static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
             status};
  if (subcommand >= 0) e.push_back(static_cast<uint8_t>(subcommand));
  e.insert(e.end(), more.begin(), more.end());
  e[1] = static_cast<uint8_t>(e.size() - 2);
  return e;
}

// Keys whose bytes count up from `first`.
Bytes KeyBytes(size_t count, uint8_t first = 0) {
  Bytes keys(count);
  // Values wrap after 255, so in a 500-byte block the byte at index 256 is 0 again.
  for (size_t i = 0; i < count; ++i) keys[i] = static_cast<uint8_t>(first + i);
  return keys;
}

// Stands in for a registered client and keeps the reported results in order, so tests can check
// how many calls came as well as their values.
class CcoClient : public BnBluetoothCcoCallback {
 public:
  ndk::ScopedAStatus onCcoStatus(bool status) override {
    statuses.push_back(status);
    return ndk::ScopedAStatus::ok();
  }
  std::vector<bool> statuses;
};

// The services over the flow control of a recording co-processor side; the
// test answers each command so the next one is written.
class FinderEwpCcoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    android::base::SetProperty("persist.vendor.bluetooth.uart_path_override", "ukt");
    flow_ = hci::shim::InitializeHciHandle([this](const Bytes& e) { to_stack_.push_back(e); },
                                           nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(flow_, nullptr);
    // Without this the answer to the finder's start command would end the test process itself.
    PoweredOffFinder::SetKillForTesting([this] { ++kills_; });
  }
  void TearDown() override {
    BluetoothEwp::OnBluetoothDisabled();
    BluetoothCco::OnBluetoothDisabled();
    // Finder state lives beyond the service objects and remembers that powered off mode was tried,
    // so a later test would be refused without the reset.
    BluetoothFinder::State().ResetForTesting();
    BluetoothFinderAOSP::State().ResetForTesting();
    // The counter lambda points at this fixture and must not stay behind when the fixture goes
    // away.
    PoweredOffFinder::SetKillForTesting(nullptr);
    hci::shim::Deinitialize();
  }
  // The packets written so far, without the H4 type byte; forgets them.
  std::vector<Bytes> Sent() {
    std::vector<Bytes> sent;
    for (const Bytes& p : side_.sent) sent.emplace_back(p.begin() + 1, p.end());
    side_.sent.clear();
    return sent;
  }
  // Answers every command in turn; returns them in the order written.
  std::vector<Bytes> AnswerAll(const std::function<Bytes(const Bytes&)>& answer) {
    std::vector<Bytes> all;
    // Delivering an answer can make the gateway write the next command into the same vector. The
    // loop therefore goes by index, reads the size afresh on each pass and copies the command
    // before answering it.
    for (size_t i = 0; i < side_.sent.size(); ++i) {
      Bytes command(side_.sent[i].begin() + 1, side_.sent[i].end());
      all.push_back(command);
      side_.DeliverEvent(answer(command));
    }
    side_.sent.clear();
    return all;
  }

  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  hci::testing::FakeCoprocessorSide side_;
  // Handed to the services by the tests; null until SetUp has opened the link.
  hci::HciFlowControl* flow_ = nullptr;
  std::vector<Bytes> to_stack_;
  int kills_ = 0;
};

// Before a gateway is set both calls fail and write nothing. Afterwards each command is expected
// to be matched by one completion, and a completion beyond that belongs to the stack.
TEST_F(FinderEwpCcoTest, EwpCommandBytesAndPendingCount) {
  auto ewp = ndk::SharedRefBase::make<BluetoothEwp>();
  EXPECT_EQ(ewp->enableEwp(0x1234).getServiceSpecificError(), -22);
  EXPECT_EQ(ewp->disableEwp().getServiceSpecificError(), -22);
  EXPECT_TRUE(side_.sent.empty());
  EXPECT_TRUE(capture_.Contains("enableEwp: Unable to enable EWP logging."));

  BluetoothEwp::OnBluetoothEnabled(flow_);
  struct Case {
    const char* name;
    // Enable and disable share one layout: the fifth byte switches, and the last two carry the
    // argument low byte first, so 0x1234 ends in 34 12. Disable sends zeros there.
    std::function<ndk::ScopedAStatus()> call;
    Bytes expected;
  } cases[] = {
      {"enable 0x1234", [&] { return ewp->enableEwp(0x1234); },
       {0x20, 0xFE, 0x06, 0x14, 0x01, 0xFF, 0x00, 0x34, 0x12}},
      {"disable", [&] { return ewp->disableEwp(); },
       {0x20, 0xFE, 0x06, 0x14, 0x00, 0xFF, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.call().isOk());
    EXPECT_EQ(Sent(), std::vector<Bytes>{c.expected});
    // Answering inside the loop settles the command before the next call, so the pending count is
    // back at zero when the loop ends.
    side_.DeliverEvent(Complete(0xFE20, 0x00));
  }
  EXPECT_TRUE(to_stack_.empty());  // both answers were EWP's own
  EXPECT_TRUE(capture_.Contains("OnEventReceive: (1) Recv Success Opcode=0xfe20, Status=0x00"));
  // No command outstanding: the completion is the stack's.
  side_.DeliverEvent(Complete(0xFE20, 0x0C));
  // The failing status makes the log line a warning, but does not change who owns the event.
  EXPECT_EQ(to_stack_.size(), 1u);
  EXPECT_TRUE(capture_.Contains("Recv Failure Opcode=0xfe20, Status=0x0c", android::base::WARNING));
  // A command left unanswered when Bluetooth goes off is forgotten.
  ASSERT_TRUE(ewp->disableEwp().isOk());
  // Withdrawing the gateway clears the count, so after the restart the late answer goes to the
  // stack as the second event.
  BluetoothEwp::OnBluetoothDisabled();
  BluetoothEwp::OnBluetoothEnabled(flow_);
  side_.DeliverEvent(Complete(0xFE20, 0x00));
  EXPECT_EQ(to_stack_.size(), 2u);
}

TEST_F(FinderEwpCcoTest, PoweredOffModeSendsKeyBatchesThenStart) {
  const Bytes start = {0x62, 0xFD, 0x09, 0x02, 0x40, 0x06, 0x0A, 0x00, 0x04, 0x00, 0x00, 0x50};
  // The length covers the sub-command, the index, the key count and the keys. The index is that of
  // the first key in the batch, counted over all keys: twelve keys make 240 bytes, length 243 and
  // count 12, and the next batch starts at index 12.
  const auto keys_command = [](uint8_t index, const Bytes& keys) {
    Bytes c = {0x62, 0xFD, static_cast<uint8_t>(keys.size() + 3), 0x01, index,
               static_cast<uint8_t>(keys.size() / 20)};
    c.insert(c.end(), keys.begin(), keys.end());
    return c;
  };
  // Twenty-five keys of 20 bytes split into batches of 12, 12 and 1. A thirteenth key in one batch
  // would make the length 263, more than its single byte can hold.
  const Bytes platform_keys = KeyBytes(25 * 20);
  const Bytes vendor_keys = KeyBytes(250, 7);
  struct Case {
    const char* name;
    bool aosp;
    std::vector<Bytes> expected;
  } cases[] = {
      {"25 platform keys",
       true,
       {keys_command(0, Bytes(platform_keys.begin(), platform_keys.begin() + 240)),
        keys_command(12, Bytes(platform_keys.begin() + 240, platform_keys.begin() + 480)),
        keys_command(24, Bytes(platform_keys.begin() + 480, platform_keys.end())), start}},
      {"250 vendor key bytes",
       false,
       {keys_command(0, Bytes(vendor_keys.begin(), vendor_keys.begin() + 240)),
        {0x62, 0xFD, 0x03, 0x01, 0x0C, 0x00},
        start}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kills_ = 0;
    // Both services get the gateway in every pass, although a case uses one of them, so the other
    // also sees completions with the same opcode and must not act on them.
    BluetoothFinder::OnBluetoothEnabled(flow_);
    BluetoothFinderAOSP::OnBluetoothEnabled(flow_);
    bool entered = false;
    if (c.aosp) {
      auto finder = ndk::SharedRefBase::make<BluetoothFinderAOSP>();
      std::vector<Eid> eids(25);
      // Cuts the flat block into 20-byte identifiers, so key k begins at byte 20 * k, as the
      // expected batches assume.
      for (size_t k = 0; k < eids.size(); ++k)
        std::copy_n(platform_keys.begin() + 20 * k, 20, eids[k].bytes.begin());
      ASSERT_TRUE(finder->setPoweredOffFinderMode(true).isOk());
      ASSERT_TRUE(finder->sendEids(eids).isOk());
      bool mode = false;
      ASSERT_TRUE(finder->getPoweredOffFinderMode(&mode).isOk());
      EXPECT_TRUE(mode);
      entered = BluetoothFinderAOSP::enterPoweredOffMode();
    } else {
      auto finder = ndk::SharedRefBase::make<BluetoothFinder>();
      ASSERT_TRUE(finder->setPoweredOffMode(true).isOk());
      ASSERT_TRUE(finder->sendPrecomputedKeys(vendor_keys).isOk());
      entered = BluetoothFinder::enterPoweredOffMode();
    }
    EXPECT_TRUE(entered);
    // The gateway writes one at a time; the controller echoes each sub-command.
    std::vector<Bytes> written;
    // Entering the mode returns before all commands are on the wire, since each waits for the
    // previous answer. The echoed byte at index 3 is the sub-command, which tells a key batch from
    // the start.
    while (!side_.sent.empty()) {
      for (const Bytes& command :
           AnswerAll([](const Bytes& cmd) { return Complete(0xFD62, 0, cmd[3]); }))
        written.push_back(command);
    }
    EXPECT_EQ(written, c.expected);
    // All the answers report success, but just the one echoing sub-command 2 ends the process,
    // hence a single kill for three or four commands.
    EXPECT_EQ(kills_, 1);  // the start's answer ends the process
    EXPECT_TRUE(to_stack_.empty());
    // Entering is allowed once per state, so a later pass over the same service needs a reset.
    BluetoothFinder::State().ResetForTesting();
    BluetoothFinderAOSP::State().ResetForTesting();
  }
  EXPECT_TRUE(capture_.Contains("OnEventReceive: Entered powered off mode"));
}

TEST_F(FinderEwpCcoTest, PoweredOffModeFailuresAndForeignCompletions) {
  // No gateway, or no keys: the attempt fails and is the only one.
  EXPECT_FALSE(BluetoothFinderAOSP::enterPoweredOffMode());
  EXPECT_TRUE(capture_.Contains("Unable to send precomputed keys: hci_handle is nullptr"));
  // The attempt above already used up the platform finder's single try, so supplying the gateway
  // and keys now does not help; the refusal is logged as a warning.
  BluetoothFinderAOSP::OnBluetoothEnabled(flow_);
  auto finder = ndk::SharedRefBase::make<BluetoothFinderAOSP>();
  ASSERT_TRUE(finder->sendEids(std::vector<Eid>(2)).isOk());
  EXPECT_FALSE(BluetoothFinderAOSP::enterPoweredOffMode());
  EXPECT_TRUE(capture_.Contains("enterPoweredOffMode: ALready entered powered off mode",
                                android::base::WARNING));
  // The vendor finder keeps its own state, so its first attempt is still open here. It is spent on
  // the missing keys, and the attempt made after keys arrive is refused.
  BluetoothFinder::OnBluetoothEnabled(flow_);
  EXPECT_FALSE(BluetoothFinder::enterPoweredOffMode());
  EXPECT_TRUE(capture_.Contains("Unable to send precomputed keys: No key"));
  ASSERT_TRUE(ndk::SharedRefBase::make<BluetoothFinder>()->sendPrecomputedKeys(KeyBytes(20)).isOk());
  EXPECT_FALSE(BluetoothFinder::enterPoweredOffMode());
  EXPECT_TRUE(capture_.Contains("enterPoweredOffMode: Already entered powered off mode",
                                android::base::WARNING));
  EXPECT_TRUE(side_.sent.empty());
  // Turning the platform mode off forgets its keys.
  ASSERT_TRUE(finder->setPoweredOffFinderMode(false).isOk());
  EXPECT_TRUE(BluetoothFinderAOSP::State().Keys().empty());

  // A start answer with nothing outstanding is the stack's, and kills nothing.
  const Bytes started = {0x0E, 0x05, 0x01, 0x62, 0xFD, 0x00, 0x02};
  side_.DeliverEvent(started);
  EXPECT_EQ(to_stack_, std::vector<Bytes>{started});
  EXPECT_EQ(kills_, 0);
  // A six-byte answer only counts down; a gateway withdrawn forgets its count.
  BluetoothFinder::State().ResetForTesting();
  BluetoothFinder::OnBluetoothEnabled(flow_);
  // One key leads to two counted commands, the batch and the start. The single answer below leaves
  // one pending.
  ASSERT_TRUE(ndk::SharedRefBase::make<BluetoothFinder>()->sendPrecomputedKeys(KeyBytes(20)).isOk());
  ASSERT_TRUE(BluetoothFinder::enterPoweredOffMode());
  // There is no echoed sub-command to read in this answer, so it cannot be taken for the start's
  // and no kill follows.
  side_.DeliverEvent(Complete(0xFD62, 0x00));
  EXPECT_EQ(BluetoothFinder::State().Pending(), 1u);
  BluetoothFinder::OnBluetoothDisabled();
  EXPECT_EQ(BluetoothFinder::State().Pending(), 0u);
  EXPECT_EQ(kills_, 0);
}

// The first request on a fresh gateway just asks for the controller's capability, and the client
// is told false. A second request then acts on the stored capability, so a client has to ask again
// to get the link optimised.
TEST_F(FinderEwpCcoTest, CcoReadsCapabilityThenOptimisesTheLink) {
  auto cco = ndk::SharedRefBase::make<BluetoothCco>();
  auto client = ndk::SharedRefBase::make<CcoClient>();
  const std::array<uint8_t, 6> address = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  ASSERT_TRUE(cco->registerCcoCallback(client).isOk());
  // Without a gateway: -4 and false to the client.
  EXPECT_EQ(cco->enableConnIntervalOptimization(address, 1, ConnIntervalAction::ADD)
                .getExceptionCode(),
            EX_NULL_POINTER);
  EXPECT_EQ(client->statuses, std::vector<bool>{false});
  client->statuses.clear();

  // The address goes out in reverse order, 66 down to 11. The lengths count everything after them:
  // sub-command 5 with the address and two bytes makes 9, sub-command 6 with the address and one
  // byte makes 8.
  const Bytes connection = {0x0B, 0xFF, 0x09, 0x05, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x01, 0x00};
  const Bytes sniff = {0x0B, 0xFF, 0x08, 0x06, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
  struct Case {
    const char* name;
    // The first byte selects the commands: 0x08 allows the sniff command, and 0x0C, which adds bit
    // 0x04, allows the connection command as well.
    Bytes capability;
    std::vector<Bytes> sent;
    std::vector<bool> statuses;  // after the capability's false
  } cases[] = {
      {"both", {0x0C, 0x00, 0x00, 0x00}, {connection, sniff}, {true}},
      {"sniff only", {0x08, 0x00, 0x00, 0x00}, {sniff}, {false}},
      {"neither", {0x00, 0x00, 0x00, 0x00}, {}, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BluetoothCco::OnBluetoothEnabled(flow_);
    client->statuses.clear();
    ASSERT_TRUE(cco->enableConnIntervalOptimization(address, 1, ConnIntervalAction::ADD).isOk());
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x0B, 0xFF, 0x01, 0x01}}));
    // This answer, not the call before it, is what gives the client its false. It also stores the
    // four capability bytes for the next request.
    side_.DeliverEvent(Complete(0xFF0B, 0x00, 0x01, c.capability));
    EXPECT_EQ(client->statuses, std::vector<bool>{false});
    client->statuses.clear();
    ASSERT_TRUE(cco->enableConnIntervalOptimization(address, 1, ConnIntervalAction::ADD).isOk());
    EXPECT_EQ(AnswerAll([](const Bytes& cmd) { return Complete(0xFF0B, 0x00, cmd[3]); }), c.sent);
    // One result is reported per request, even when two commands were answered. Sniff alone still
    // counts as false.
    EXPECT_EQ(client->statuses, c.statuses);
    // Without this the next row would use the previous row's capability and send no read command.
    BluetoothCco::OnBluetoothDisabled();  // forgets the capability
  }
  EXPECT_TRUE(to_stack_.empty());
  EXPECT_TRUE(capture_.Contains(
      "enableConnIntervalOptimization: BT device address: <11:22:33:44:55:66>, address_type: 1, "
      "action: ADD"));
  EXPECT_TRUE(cco->unregisterCcoCallback(client).isOk());
}

TEST_F(FinderEwpCcoTest, CcoShortOrForeignAnswersAndCallbackRegistration) {
  auto cco = ndk::SharedRefBase::make<BluetoothCco>();
  auto client = ndk::SharedRefBase::make<CcoClient>();
  auto other = ndk::SharedRefBase::make<CcoClient>();
  // A null callback is refused, and so is removing one when none is registered; both give the null
  // pointer error. Once a callback is registered, removing a different one is an illegal argument
  // instead.
  EXPECT_EQ(cco->registerCcoCallback(nullptr).getExceptionCode(), EX_NULL_POINTER);
  EXPECT_EQ(cco->unregisterCcoCallback(client).getExceptionCode(), EX_NULL_POINTER);
  ASSERT_TRUE(cco->registerCcoCallback(client).isOk());
  EXPECT_EQ(cco->unregisterCcoCallback(other).getExceptionCode(), EX_ILLEGAL_ARGUMENT);

  BluetoothCco::OnBluetoothEnabled(flow_);
  // A capability answer too short for its four bytes stores nothing.
  ASSERT_TRUE(cco->enableConnIntervalOptimization({}, 0, ConnIntervalAction::REMOVE).isOk());
  // Two capability bytes arrive where four are needed. The answer still belongs to CCO and the
  // client hears false, but nothing is kept.
  side_.DeliverEvent(Complete(0xFF0B, 0x00, 0x01, {0x0C, 0x00}));
  EXPECT_EQ(client->statuses, std::vector<bool>{false});  // the registered one still hears
  EXPECT_TRUE(capture_.Contains("mismatch between capabilities and event size, skipping"));
  Sent();
  // Asking for the capability again, rather than sending an optimisation, proves that the short
  // answer left nothing stored.
  ASSERT_TRUE(cco->enableConnIntervalOptimization({}, 0, ConnIntervalAction::REMOVE).isOk());
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x0B, 0xFF, 0x01, 0x01}}));
  // The channel-sounding service's answer (sub-command 4) is not CCO's.
  const Bytes mode0 = Complete(0xFF0B, 0x00, 0x04);
  side_.DeliverEvent(mode0);
  // A six-byte answer only counts down.
  side_.DeliverEvent(Complete(0xFF0B, 0x00));
  // An answer to the stack's own command is passed on and calls nobody.
  const Bytes foreign = Complete(0xFF0B, 0x00, 0x05);
  side_.DeliverEvent(foreign);
  EXPECT_EQ(to_stack_, (std::vector<Bytes>{mode0, foreign}));
  // Still the single false from the short answer: neither the second request nor its six-byte
  // answer, which has no sub-command, calls the client.
  EXPECT_EQ(client->statuses, std::vector<bool>{false});

  // The death of a replaced callback keeps the current one; its own drops it.
  ASSERT_TRUE(cco->registerCcoCallback(other).isOk());
  ASSERT_TRUE(cco->registerCcoCallback(client).isOk());
  platform::binder::KillBinder(other->asBinder().get());
  ASSERT_TRUE(cco->unregisterCcoCallback(client).isOk());
  ASSERT_TRUE(cco->registerCcoCallback(client).isOk());
  platform::binder::KillBinder(client->asBinder().get());
  EXPECT_EQ(cco->unregisterCcoCallback(client).getExceptionCode(), EX_NULL_POINTER);
}

}  // namespace
}  // namespace vendor::zorbel::bluetooth_ext
