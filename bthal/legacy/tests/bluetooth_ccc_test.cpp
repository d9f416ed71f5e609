/*
 * Checks how the CCC service turns client registrations into 0xFD63 vendor commands, and the
 * controller's time-sync events into client callbacks. The fixture runs the shim's flow control
 * over a recording co-processor side: a test reads the commands from the side's list and answers
 * them with Command Completes, and a further command stays queued until the one in flight is
 * answered. Completions the service awaits are consumed, while others land in the stack's list.
 * System time comes from a replaced device node fed by a queue of strings, which a test fills
 * before it delivers an event.
 */
#include "bthal/legacy/aidl/bluetooth_ccc.h"

#include <android-base/properties.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <mutex>

#include "bthal/legacy/hci/shim.h"
#include "bthal/legacy/testing/fake_coprocessor_side.h"
#include "platform/binder/binder_testing.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::bluetooth_ext::ccc::aidl::implementation {
namespace {

using ::aidl::vendor::zorbel::bluetooth_ext::Direction;
using ::aidl::vendor::zorbel::bluetooth_ext::Timestamp;
using Bytes = std::vector<uint8_t>;
namespace hci = android::hardware::bluetooth::hci;

// Commands and events carry the address in reverse byte order, so this one appears in the expected
// packets as 66 55 44 33 22 11.
constexpr Address kAddress = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

// Keeps the two clocks and the event id of a report as one triple; address, direction and the last
// argument are not recorded, so the tests cannot check them.
class Client : public ::aidl::vendor::zorbel::bluetooth_ext::BnBluetoothCccCallback {
 public:
  ndk::ScopedAStatus onEventGenerated(const Timestamp& stamp, const Address&, Direction,
                                      LmpEventId id, int8_t) override {
    events.push_back({stamp.systemTime, stamp.bluetoothTime, static_cast<int64_t>(id)});
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onRegistered(bool status) override {
    registered.push_back(status);
    return ndk::ScopedAStatus::ok();
  }
  std::vector<std::array<int64_t, 3>> events;
  std::vector<bool> registered;
};

// The controller's time-sync report for kAddress.
Bytes TimesyncEvent(uint8_t code, uint8_t toggle, uint16_t offset, uint64_t bluetooth_time) {
  // The length byte 23 covers the 9 bytes after it here, 8 of Bluetooth time, code, toggle, 2 of
  // offset and 2 closing bytes.
  Bytes e = {0xFF, 23, 0xD0, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x01};
  // Least significant byte first: a time of 55 becomes 0x37 followed by seven zero bytes.
  for (int i = 0; i < 8; ++i) e.push_back(static_cast<uint8_t>(bluetooth_time >> (8 * i)));
  e.push_back(code);
  e.push_back(toggle);
  e.push_back(static_cast<uint8_t>(offset));
  e.push_back(static_cast<uint8_t>(offset >> 8));
  e.push_back(0x07);
  e.push_back(0x00);
  return e;
}

Bytes CommandComplete(uint8_t status) { return {0x0E, 0x04, 0x01, 0x63, 0xFD, status}; }

// The service over a recording co-processor side, with a time-sync node
// that hands out one queued stamp per read.
class LegacyBluetoothCccTest : public ::testing::Test {
 protected:
  void SetUp() override {
    android::base::SetProperty("persist.vendor.bluetooth.uart_path_override", "ukt");
    platform::RegisterDeviceNode("/proc/bluetooth/timesync", [this](int) {
      // With the queue empty the node reads "0", which the service reports as an invalid system
      // time.
      std::string value = "0";
      {
        // The lock covers the queue and the read counter, and is released before the pipe is set
        // up.
        std::lock_guard<std::mutex> lock(mutex_);
        ++reads_;
        if (!stamps_.empty()) {
          value = stamps_.front();
          stamps_.pop_front();
        }
      }
      int fds[2];
      if (pipe(fds) != 0) return -1;
      (void)!write(fds[1], value.data(), value.size());
      // Closing the write end lets the reader see end of file after the value instead of blocking.
      close(fds[1]);
      return fds[0];
    });
    flow_ = hci::shim::InitializeHciHandle([this](const Bytes& e) { to_stack_.push_back(e); },
                                           nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(flow_, nullptr);
    BluetoothCcc::OnBluetoothEnabled(flow_);
  }
  void TearDown() override {
    // The service lets go of the flow control before the shim tears it down, and the node's
    // handler is removed because it captures this fixture.
    BluetoothCcc::OnBluetoothDisabled();
    hci::shim::Deinitialize();
    platform::RegisterDeviceNode("/proc/bluetooth/timesync", nullptr);
  }
  void Stamps(std::initializer_list<const char*> values) {
    std::lock_guard<std::mutex> lock(mutex_);
    stamps_.assign(values.begin(), values.end());
    // Restarting the counter makes `reads_` count from this set of stamps.
    reads_ = 0;
  }

  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  hci::testing::FakeCoprocessorSide side_;
  hci::HciFlowControl* flow_ = nullptr;
  std::vector<Bytes> to_stack_;
  std::mutex mutex_;
  std::deque<std::string> stamps_;
  int reads_ = 0;
  std::shared_ptr<BluetoothCcc> ccc_ = ndk::SharedRefBase::make<BluetoothCcc>();
  std::shared_ptr<Client> client_ = ndk::SharedRefBase::make<Client>();
};

TEST_F(LegacyBluetoothCccTest, CommandsAndTheirCompletionsInOrder) {
  ASSERT_TRUE(ccc_->registerForLmpEventsWithType(
                      client_, kAddress, 0,
                      {LmpEventId::LL_PHY_UPDATE_IND, LmpEventId::CONNECT_IND})
                  .isOk());
  // The length 0x0B covers the add code 0x01, six address bytes, the address type and three more
  // bytes, the last two being the event codes 0x18 and 0xFF in the order requested.
  EXPECT_EQ(side_.sent.back(), (Bytes{0x01, 0x63, 0xFD, 0x0B, 0x01, 0x66, 0x55, 0x44, 0x33, 0x22,
                                      0x11, 0x00, 0x00, 0x18, 0xFF}));
  // The add is still unanswered, so this remove waits in the queue; the next completion both ends
  // the add and lets the remove out.
  ASSERT_TRUE(ccc_->unregisterLmpEventsWithType(kAddress, 0).isOk());
  side_.DeliverEvent(CommandComplete(0x12));  // the add's
  EXPECT_EQ(side_.sent.back(),
            (Bytes{0x01, 0x63, 0xFD, 0x08, 0x02, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00}));
  side_.DeliverEvent(CommandComplete(0x00));  // the remove's: nobody to tell
  // One entry from the add's status 0x12, which counts as failure; the remove's completion adds
  // none.
  EXPECT_EQ(client_->registered, std::vector<bool>{false});
  EXPECT_TRUE(to_stack_.empty());
  // One more completion is not the service's: it reaches the stack.
  side_.DeliverEvent(CommandComplete(0x00));
  EXPECT_EQ(to_stack_.size(), 1u);
  // Nothing registered: no command.
  const size_t sent = side_.sent.size();
  EXPECT_TRUE(ccc_->unregisterLmpEvents(kAddress).isOk());
  EXPECT_EQ(side_.sent.size(), sent);
  // An empty event list is refused with this code even though the client is valid.
  EXPECT_EQ(ccc_->registerForLmpEvents(client_, kAddress, {}).getExceptionCode(), EX_NULL_POINTER);
}

TEST_F(LegacyBluetoothCccTest, PresenceAndConfidenceReportsAreOnlyLogged) {
  std::shared_ptr<::aidl::vendor::zorbel::bluetooth_ext::IBluetoothCcc> service = ccc_;
  const size_t sent = side_.sent.size();
  EXPECT_TRUE(service->startPresenceReport(client_, kAddress, 0, 1, true).isOk());
  EXPECT_TRUE(service->stopPresenceReport(kAddress, 0).isOk());
  EXPECT_TRUE(service->startConfidenceReport(client_, 0x40, {}).isOk());
  EXPECT_TRUE(service->stopConfidenceReport(0x40).isOk());
  EXPECT_EQ(side_.sent.size(), sent);
  EXPECT_TRUE(capture_.Contains("startPresenceReport: address: 11:22:33:44:55:66"));
  EXPECT_TRUE(capture_.Contains("startConfidenceReport: connection handle: 64"));
  EXPECT_TRUE(capture_.Contains("stopConfidenceReport: connection handle: 64"));
}

TEST_F(LegacyBluetoothCccTest, TimesyncReports) {
  auto replaced = ndk::SharedRefBase::make<Client>();
  ASSERT_TRUE(ccc_->registerForLmpEvents(replaced, kAddress, {LmpEventId::CONNECT_IND}).isOk());
  // The second registration takes over the address, yet each client is still told the result of
  // its own add command.
  ASSERT_TRUE(ccc_->registerForLmpEvents(client_, kAddress, {LmpEventId::CONNECT_IND}).isOk());
  side_.DeliverEvent(CommandComplete(0));
  side_.DeliverEvent(CommandComplete(0));
  EXPECT_EQ(replaced->registered, std::vector<bool>{true});
  EXPECT_EQ(client_->registered, std::vector<bool>{true});

  // The stamp minus the offset gives the reported system time: 1000 - 100 = 900.
  Stamps({"1000"});
  side_.DeliverEvent(TimesyncEvent(0xFF, 1, 100, 55));
  // Toggle 3 after 1: two reads, the second counts; a stamp under the offset stays as it is.
  Stamps({"0x999", "40"});
  side_.DeliverEvent(TimesyncEvent(0xFF, 3, 100, 56));
  EXPECT_EQ(reads_, 2);
  // The same toggle again: no stamp, dropped.
  side_.DeliverEvent(TimesyncEvent(0xFF, 3, 100, 57));
  EXPECT_TRUE(capture_.Contains("handleCccSpecificEvent: Invalid system time, drop the report."));
  // PHY update for a client that asked only for connections: consumed, no callback.
  Stamps({"2000"});
  side_.DeliverEvent(TimesyncEvent(0x18, 4, 0, 58));
  // Wrong size: not consumed.
  Bytes short_event = TimesyncEvent(0xFF, 5, 0, 59);
  short_event.pop_back();
  // The length byte is lowered along with the data, so the packet stays consistent and fails just
  // on its total size.
  short_event[1] = 22;
  side_.DeliverEvent(short_event);
  EXPECT_TRUE(capture_.Contains("handleCccSpecificEvent: packet length not correct."));

  EXPECT_TRUE(replaced->events.empty());
  // The second report keeps 40, because subtracting the offset of 100 would go below zero.
  EXPECT_EQ(client_->events, (std::vector<std::array<int64_t, 3>>{{900, 55, 0}, {40, 56, 0}}));
  // The dropped report and the unrequested PHY update are missing here, which shows that they were
  // consumed.
  EXPECT_EQ(to_stack_, std::vector<Bytes>{short_event});
}

TEST_F(LegacyBluetoothCccTest, ClientDeathRemovesItsAddresses) {
  const Address other = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(ccc_->registerForLmpEventsWithType(client_, kAddress, 0, {LmpEventId::CONNECT_IND})
                  .isOk());
  ASSERT_TRUE(ccc_->registerForLmpEventsWithType(client_, other, 0, {LmpEventId::CONNECT_IND})
                  .isOk());
  side_.DeliverEvent(CommandComplete(0));
  side_.DeliverEvent(CommandComplete(0));
  // Drops the add commands, so that the indices below count the removes.
  side_.sent.clear();
  platform::binder::KillBinder(client_->asBinder().get());
  // Each address gets a remove command with address type 1.
  ASSERT_EQ(side_.sent.size(), 1u);  // one in flight, one queued
  // The address 01..06 goes first although it was registered second, so the order is not that of
  // registration.
  EXPECT_EQ(side_.sent[0],
            (Bytes{0x01, 0x63, 0xFD, 0x08, 0x02, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x01}));
  side_.DeliverEvent(CommandComplete(0));
  ASSERT_EQ(side_.sent.size(), 2u);
  EXPECT_EQ(side_.sent[1],
            (Bytes{0x01, 0x63, 0xFD, 0x08, 0x02, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x01}));
}

}  // namespace
}  // namespace vendor::zorbel::bluetooth_ext::ccc::aidl::implementation
