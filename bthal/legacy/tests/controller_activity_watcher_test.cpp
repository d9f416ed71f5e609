/*
 * Checks the watcher that sums up controller activity, from the query it sends to the records it
 * hands out. Asking for the residency returns the totals so far and, while the watcher runs and no
 * query is open, sends a query; the answer arrives through the flow control and shows only in the
 * next ask. An answer to the watcher's own query is swallowed, others go on to the stack, captured
 * in to_stack_. A fake provider service records registrations, which may come only after the
 * watcher was started.
 */
#include "bthal/legacy/aidl/controller_activity_watcher.h"

#include <android-base/properties.h>
#include <android/binder_manager.h>
#include <gtest/gtest.h>

#include <mutex>

#include "bthal/legacy/hci/shim.h"
#include "bthal/legacy/testing/fake_coprocessor_side.h"
#include "platform/binder/binder_testing.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace android::hardware::bluetooth::activitywatcher {
namespace {

using ::aidl::android::vendor::powerstats::BnTamsorStateResidencyProvider;
using ::aidl::android::vendor::powerstats::ITamsorStateResidencyCallback;
using Bytes = std::vector<uint8_t>;

// The power-statistics service: who is registered under which entity.
class FakeProvider : public BnTamsorStateResidencyProvider {
 public:
  ndk::ScopedAStatus registerCallbackByEntityName(
      const std::string& entity, const std::shared_ptr<ITamsorStateResidencyCallback>& cb) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Names pile up across registrations while only the latest callback is kept, so a test can
    // count sessions by the names.
    entities_.push_back(entity);
    callback_ = cb;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus unregisterCallback(
      const std::shared_ptr<ITamsorStateResidencyCallback>&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = nullptr;
    return ndk::ScopedAStatus::ok();
  }
  std::vector<std::string> Entities() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entities_;
  }
  bool Registered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return callback_ != nullptr;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entities_;
  std::shared_ptr<ITamsorStateResidencyCallback> callback_;
};

struct Block {
  int32_t count;
  int32_t time;
  int64_t last;
};

// The 0xFD59 answer: four 24-byte blocks after the sub-command 1.
Bytes ActivityEvent(const std::array<Block, 4>& blocks, uint8_t status = 0) {
  // Length 101 covers the 5 bytes from the packet count to the sub-command and 4 times 24 bytes of
  // blocks; with the two header bytes the event is 103 bytes long. The opcode goes low byte first.
  Bytes e = {0x0E, 101, 0x01, 0x59, 0xFD, status, 0x01};
  for (const Block& b : blocks) {
    for (int i = 0; i < 4; ++i) e.push_back(static_cast<uint8_t>(b.count >> (8 * i)));
    for (int i = 0; i < 4; ++i) e.push_back(static_cast<uint8_t>(b.time >> (8 * i)));
    // Low byte first, sign kept: -5 becomes FB followed by seven FF.
    for (int i = 0; i < 8; ++i) e.push_back(static_cast<uint8_t>(b.last >> (8 * i)));
    // Filler brings the block to 24 bytes: 4 for the count, 4 for the time, 8 for the last entry
    // and these 8.
    e.insert(e.end(), 8, 0xEE);
  }
  return e;
}

// Time comes before count here, the other way round than in Block.
StateResidency Record(int32_t id, int64_t time, int64_t count, int64_t last) {
  return {.id = id, .totalTimeInStateMs = time, .totalStateEntryCount = count,
          .lastEntryTimestampMs = last};
}

// False comes back only after about 5 seconds without success, so a slow fetch thread does not
// fail the test at once.
bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// The watcher on the gateway of a recording co-processor side, with the
// boot-time clock at 800 ms.
class ControllerActivityWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::binder::ResetServiceManager();
    android::base::SetProperty("persist.vendor.bluetooth.uart_path_override", "ukt");
    android::base::SetProperty("sys.shutdown.requested", "");
    flow_ = hci::shim::InitializeHciHandle([this](const Bytes& e) { to_stack_.push_back(e); },
                                           nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(flow_, nullptr);
  }
  void TearDown() override {
    if (watcher_) {
      watcher_->stopWatcher();  // the provider lets go of it
      // The flow control was given a bare pointer, so it has to drop it before the watcher is
      // released and before the shim takes the flow control down.
      flow_->UnregisterEventWatcher(watcher_.get());
    }
    watcher_.reset();
    hci::shim::Deinitialize();
    platform::binder::ResetServiceManager();
  }
  void Make() {
    watcher_ = ndk::SharedRefBase::make<ControllerActivityWatcher>(
        [] { return int64_t{800}; }, std::chrono::milliseconds(5));
    watcher_->SetHciHandle(flow_);
    flow_->RegisterEventWatcher(watcher_.get());
  }
  std::vector<StateResidency> Residency() {
    std::vector<StateResidency> out;
    EXPECT_TRUE(watcher_->getStateResidency(&out).isOk());
    return out;
  }

  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  hci::testing::FakeCoprocessorSide side_;
  hci::HciFlowControl* flow_ = nullptr;
  std::vector<Bytes> to_stack_;
  std::shared_ptr<ControllerActivityWatcher> watcher_;
};

TEST_F(ControllerActivityWatcherTest, AnswersCountForTheNextAskAndOnlyItsOwnIsConsumed) {
  Make();
  watcher_->startWatcher();  // no provider yet: the period starts anyway
  // The first ask reports zeros and queries the controller.
  EXPECT_EQ(Residency(), (std::vector<StateResidency>{Record(0, 0, 0, 0), Record(1, 0, 0, 0),
                                                      Record(2, 0, 0, 0), Record(3, 0, 0, 0)}));
  // Packet type 1, opcode 0xFD59 low byte first, one parameter byte and the sub-command 1.
  ASSERT_EQ(side_.sent, (std::vector<Bytes>{{0x01, 0x59, 0xFD, 0x01, 0x01}}));
  // A query outstanding: the records, and nothing sent.
  EXPECT_EQ(Residency().size(), 4u);
  EXPECT_EQ(side_.sent.size(), 1u);
  EXPECT_TRUE(capture_.Contains("(Bluetooth: Enabled, Previous: Querying)"));

  const Bytes event =
      ActivityEvent({Block{2, 500, 100}, Block{1, 20, 0}, Block{3, 30, -5}, Block{4, 40, 300}});
  side_.DeliverEvent(event);
  EXPECT_TRUE(to_stack_.empty());
  EXPECT_TRUE(capture_.Contains("filter_hci_activities_vse: Filtered <[103]"));
  // The same answer to a query of the stack is counted and passed on.
  side_.DeliverEvent(event);
  // Both answers are in the next records: for the first block the time is 500 + 500 and the count
  // 2 + 2. Its last entry is the clock plus the block's value, 800 + 100 = 900, and does not
  // double.
  EXPECT_EQ(to_stack_, std::vector<Bytes>{event});
  EXPECT_TRUE(capture_.Contains("filter_hci_activities_vse: Unfilterd <[103]"));
  // A last entry of 0 or below leaves the period's unchanged.
  EXPECT_EQ(Residency(), (std::vector<StateResidency>{Record(0, 1000, 4, 900), Record(1, 40, 2, 0),
                                                      Record(2, 60, 6, 0),
                                                      Record(3, 80, 8, 1100)}));
  // Malformed or failed answers are passed on untouched.
  struct Case {
    const char* name;
    Bytes event;
    const char* line;
  } cases[] = {
      {"102 bytes",
       [&] {
         // Byte 1 is lowered together with the length, so the event agrees with itself and only
         // its total size is wrong.
         Bytes e(event.begin(), event.end() - 1);
         e[1] = 100;
         return e;
       }(),
       "parameters size unmatched"},
      {"short", {0x0E, 0x04, 0x01, 0x59, 0xFD, 0x00}, "Ignore shorter HCI_Command_Complete LEN 6"},
      {"failure", ActivityEvent({}, 0x0C), "Status 0xc unsucceeded"},
      {"sub-command 2", [&] { Bytes e = event; e[6] = 2; return e; }(), "Subcode 0x2 unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    to_stack_.clear();
    side_.DeliverEvent(c.event);
    EXPECT_EQ(to_stack_, std::vector<Bytes>{c.event});
    EXPECT_TRUE(capture_.Contains(c.line));
  }
  EXPECT_EQ(Residency()[0], Record(0, 1000, 4, 900));
}

TEST_F(ControllerActivityWatcherTest, RegistersWithTheProviderAndKeepsTotalsAcrossSessions) {
  auto provider = ndk::SharedRefBase::make<FakeProvider>();
  Make();
  watcher_->initialize();
  EXPECT_FALSE(watcher_->startWatcher());  // the provider comes later
  // Added only after the start has failed, so the registration has to come from the thread and not
  // from startWatcher.
  ASSERT_EQ(AServiceManager_addService(provider->asBinder().get(),
                                       ControllerActivityWatcher::kProviderInstance),
            EX_NONE);
  // The fetch thread finishes the registration.
  ASSERT_TRUE(Eventually([&] { return provider->Registered(); }));
  EXPECT_EQ(provider->Entities(), std::vector<std::string>{"Bluetooth"});

  // The ask is made for the query it sends, so the next answer is the watcher's own; the list is
  // not needed.
  Residency();
  side_.DeliverEvent(ActivityEvent({Block{1, 10, 5}, {}, {}, {}}));
  EXPECT_TRUE(watcher_->stopWatcher());
  EXPECT_FALSE(provider->Registered());
  // Bluetooth off: the totals stay and the controller is not asked.
  side_.sent.clear();
  EXPECT_EQ(Residency()[0], Record(0, 10, 1, 805));
  EXPECT_TRUE(side_.sent.empty());
  EXPECT_TRUE(capture_.Contains("(Bluetooth: Disabled, Previous: Finished)"));
  EXPECT_TRUE(watcher_->startWatcher());
  Residency();
  side_.DeliverEvent(ActivityEvent({Block{1, 10, 5}, {}, {}, {}}));
  // Time and count go on from the first session, 10 + 10 and 1 + 1, while the fixed clock gives
  // the same last entry, 800 + 5 = 805.
  EXPECT_EQ(Residency()[0], Record(0, 20, 2, 805));
  EXPECT_EQ(provider->Entities().size(), 2u);
}

}  // namespace
}  // namespace android::hardware::bluetooth::activitywatcher
