/*
 * Drives the HAL through its binder service, once over the AIDL proxy and once over the offload
 * proxy with its C callbacks, down to the simulated controller. A fake stack registers as the
 * callback object, sends packets without the indicator and records what comes back. Both paths
 * must behave alike, so they share one session routine and one list of expected services. Binder
 * deaths and failed registrations are staged through the binder test helpers, whose state is reset
 * around the fixture's tests. The last test calls the C callback adapter directly, without a
 * controller.
 */
#include <aidl/android/hardware/bluetooth/BnBluetoothHciCallbacks.h>
#include <aidl/android/hardware/bluetooth/IBluetoothHci.h>
#include <android/binder_manager.h>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci_proxy/bluetooth_hal.h"
#include "bluetooth_hal/hci_proxy/hci_proxy_aidl.h"
#include "bluetooth_hal/hci_proxy/hci_proxy_ffi.h"
#include "bluetooth_hal/hci_proxy/testing/hci_test_environment.h"
#include "platform/binder/binder_testing.h"
#include "platform/logcapture/log_capture.h"

namespace bluetooth_hal::hci {
namespace {

namespace sim = platform::sim;
using ::aidl::android::hardware::bluetooth::BnBluetoothHciCallbacks;
using ::aidl::android::hardware::bluetooth::IBluetoothHci;
using ::aidl::android::hardware::bluetooth::Status;
using testing::Eventually;
using Bytes = std::vector<uint8_t>;

constexpr char kInstance[] = "android.hardware.bluetooth.IBluetoothHci/default";
// Listed in registration order and compared as a whole, so a missing, extra or reordered service
// fails. The registration test also picks the two extension services by index 0 and 1.
const std::vector<std::string> kServices = {
    "android.hardware.bluetooth.ranging.IBluetoothChannelSounding/default",
    "android.hardware.bluetooth.finder.IBluetoothFinder/default", kInstance};

// The Bluetooth stack on the AIDL side.
class FakeStack : public BnBluetoothHciCallbacks {
 public:
  // On this interface the method called tells the packet kind, not a leading byte. The fake notes
  // the matching H4 indicator beside the bytes so that one list can hold all kinds.
  ndk::ScopedAStatus aclDataReceived(const Bytes& d) override { return Add(0x02, d); }
  ndk::ScopedAStatus hciEventReceived(const Bytes& d) override { return Add(0x04, d); }
  ndk::ScopedAStatus initializationComplete(Status status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    statuses_.push_back(status);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus isoDataReceived(const Bytes& d) override { return Add(0x05, d); }
  ndk::ScopedAStatus scoDataReceived(const Bytes& d) override { return Add(0x03, d); }

  std::vector<Status> Statuses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
  }
  std::vector<std::pair<uint8_t, Bytes>> Packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
  }

 private:
  ndk::ScopedAStatus Add(uint8_t kind, const Bytes& d) {
    std::lock_guard<std::mutex> lock(mutex_);
    packets_.emplace_back(kind, d);
    return ndk::ScopedAStatus::ok();
  }
  // Guards both lists, since callbacks can arrive while the test thread is polling.
  std::mutex mutex_;
  std::vector<Status> statuses_;
  std::vector<std::pair<uint8_t, Bytes>> packets_;
};

// Turns an H4 packet into the form used on the binder interface. The packet must hold at least the
// indicator byte.
Bytes WithoutIndicator(const Bytes& packet) { return Bytes(packet.begin() + 1, packet.end()); }
// The reverse for events only: it puts 0x04 in front so that HalPacket can parse the opcode.
HalPacket WithIndicator(const Bytes& event) {
  Bytes bytes{0x04};
  bytes.insert(bytes.end(), event.begin(), event.end());
  return HalPacket(bytes);
}

class HciProxyTest : public ::testing::Test {
 protected:
  // Clears registrations and planned failures that an earlier test may have left, before Start()
  // registers anything.
  void SetUp() override {
    ASSERT_TRUE(env_.controller.ok());
    platform::binder::ResetServiceManager();
    // Start() joins the pool; a stopped pool lets it return at once.
    platform::binder::StopThreadPool();
  }
  void TearDown() override {
    // Runs while the simulated controller still exists, because fixture members are destroyed
    // after TearDown.
    HciRouter::GetRouter().Cleanup();
    platform::binder::ResetServiceManager();
  }

  std::shared_ptr<IBluetoothHci> Service() {
    // Looks the service up without waiting for it; callers check for null before they use the
    // result.
    return IBluetoothHci::fromBinder(ndk::SpAIBinder(AServiceManager_checkService(kInstance)));
  }

  // One stack session over `hal`: start, Reset and Read Local Version, close.
  void RunSession(IBluetoothHci& hal) {
    // A fresh callback object for each session, so the counts below start at zero even when the
    // same service is used again.
    auto stack = ndk::SharedRefBase::make<FakeStack>();
    ASSERT_TRUE(hal.initialize(stack).isOk());
    ASSERT_TRUE(Eventually([&] { return !stack->Statuses().empty(); }));
    EXPECT_EQ(stack->Statuses(), std::vector<Status>{Status::SUCCESS});

    EXPECT_TRUE(hal.sendHciCommand(WithoutIndicator(sim::HciReset())).isOk());
    EXPECT_TRUE(hal.sendHciCommand(WithoutIndicator(sim::ReadLocalVersion())).isOk());
    // Two commands must give exactly two packets; an answer to the bring-up's own Reset would show
    // up here as a third.
    ASSERT_TRUE(Eventually([&] { return stack->Packets().size() == 2; }));
    const auto packets = stack->Packets();
    EXPECT_EQ(packets[0], std::make_pair(uint8_t{0x04}, WithoutIndicator(sim::CommandComplete(
                                                            sim::opcode::kReset, 0))));
    // The Reset answer is compared byte for byte, but here only the opcode matters, as the version
    // data is the controller's own. The parser needs the indicator back first.
    EXPECT_EQ(WithIndicator(packets[1].second).GetCommandOpcodeFromGeneratedEvent(),
              sim::opcode::kReadLocalVersion);

    EXPECT_TRUE(hal.close().isOk());
    EXPECT_EQ(HciRouter::GetRouter().GetHalState(), HalState::kShutdown);
  }

  testing::HciTestEnvironment env_;
  platform::testing::LogCapture capture_;
};

TEST_F(HciProxyTest, StartServesIBluetoothHciForRepeatedSessions) {
  BluetoothHal::Start();
  // The channel-sounding and finder services come first.
  EXPECT_EQ(platform::binder::RegisteredServices(), kServices);
  EXPECT_TRUE(capture_.Contains("HciProxyAidl: Starting BluetoothHci with aidl proxy."));
  auto hal = Service();
  ASSERT_NE(hal, nullptr);
  // Twice over the same service object: the first close must leave it ready for another
  // initialize.
  RunSession(*hal);
  RunSession(*hal);
}

TEST_F(HciProxyTest, StartReturnsWhenTheRegistrationFails) {
  // The failures must be planned before Start(), which does all the registering in one go.
  platform::binder::FailAddService(kInstance);
  platform::binder::FailAddService(kServices[0]);
  platform::binder::FailAddService(kServices[1]);
  BluetoothHal::Start();
  EXPECT_TRUE(capture_.Contains("Could not register as a service!", android::base::ERROR));
  // Failed extension registrations are logged and start-up goes on.
  EXPECT_TRUE(capture_.Contains("Could not register BluetoothChannelSounding as a service!",
                                android::base::ERROR, "bluetooth_hal"));
  EXPECT_TRUE(capture_.Contains("Could not register BluetoothFinder as a service!",
                                android::base::ERROR, "bluetooth_hal"));
  EXPECT_TRUE(platform::binder::RegisteredServices().empty());
}

TEST_F(HciProxyTest, SecondInitializeReportsAlreadyInitializedAndChangesNothing) {
  auto hal = ndk::SharedRefBase::make<HciProxyAidl>();
  auto stack = ndk::SharedRefBase::make<FakeStack>();
  ASSERT_TRUE(hal->initialize(stack).isOk());
  ASSERT_TRUE(Eventually([&] { return !stack->Statuses().empty(); }));
  auto intruder = ndk::SharedRefBase::make<FakeStack>();
  // The call itself succeeds even when the session is refused; the refusal travels only as a
  // status on the callback. A null callback is different and comes back as a binder exception.
  EXPECT_TRUE(hal->initialize(intruder).isOk());
  EXPECT_EQ(intruder->Statuses(), std::vector<Status>{Status::ALREADY_INITIALIZED});
  EXPECT_EQ(stack->Statuses(), std::vector<Status>{Status::SUCCESS});
  EXPECT_EQ(hal->initialize(nullptr).getExceptionCode(), EX_NULL_POINTER);

  // The first stack's session goes on; its death still closes it (the link
  // was not moved to the intruder).
  EXPECT_TRUE(hal->sendHciCommand(WithoutIndicator(sim::HciReset())).isOk());
  ASSERT_TRUE(Eventually([&] { return stack->Packets().size() == 1; }));
  EXPECT_TRUE(intruder->Packets().empty());
  // The death is handled before this call returns, so the state can be checked at once.
  platform::binder::KillBinder(stack->asBinder().get());
  EXPECT_EQ(HciRouter::GetRouter().GetHalState(), HalState::kShutdown);
  EXPECT_TRUE(hal->close().isOk());
  // Would be logged if the refused initialize had replaced the callback that the death link
  // belongs to.
  EXPECT_FALSE(capture_.Contains("Unable to unlink mismatched pointers"));
}

TEST_F(HciProxyTest, StackDeathClosesTheSessionAndCloseSkipsTheUnlink) {
  auto hal = ndk::SharedRefBase::make<HciProxyAidl>();
  auto stack = ndk::SharedRefBase::make<FakeStack>();
  ASSERT_TRUE(hal->initialize(stack).isOk());
  ASSERT_TRUE(Eventually([&] { return !stack->Statuses().empty(); }));

  platform::binder::KillBinder(stack->asBinder().get());
  EXPECT_TRUE(
      capture_.Contains("BluetoothHalDeathRecipient::serviceDied - Bluetooth service died"));
  EXPECT_TRUE(capture_.Contains("HandleServiceDied: Bluetooth service died!"));
  EXPECT_EQ(HciRouter::GetRouter().GetHalState(), HalState::kShutdown);

  // A close after the death must still succeed. The link went away with the dead binder, so there
  // is nothing left to unlink.
  EXPECT_TRUE(hal->close().isOk());
  EXPECT_TRUE(capture_.Contains("Skipping unlink call, service died."));

  // A new stack gets a working session.
  RunSession(*hal);
  // The capture is never cleared here, so this covers both the close after the death and the
  // normal unlink of the new stack's session.
  EXPECT_FALSE(capture_.Contains("Unable to unlink to death recipient"));
}

TEST_F(HciProxyTest, OffloadStartServesThroughTheProxyService) {
  BluetoothHal::StartOffloadHal();
  EXPECT_TRUE(capture_.Contains("HciProxyFfi: Starting BluetoothHci with ffi proxy."));
  // The offload start offers the same names in the same order, so clients find the service exactly
  // as on the AIDL path.
  EXPECT_EQ(platform::binder::RegisteredServices(), kServices);
  auto hal = Service();
  ASSERT_NE(hal, nullptr);
  RunSession(*hal);
  RunSession(*hal);

  // A third session, left open on purpose so that the refusal and the two deaths below act on a
  // live one.
  auto stack = ndk::SharedRefBase::make<FakeStack>();
  ASSERT_TRUE(hal->initialize(stack).isOk());
  ASSERT_TRUE(Eventually([&] { return !stack->Statuses().empty(); }));

  // A second stack is refused and the open session keeps its replies.
  auto second = ndk::SharedRefBase::make<FakeStack>();
  ASSERT_TRUE(hal->initialize(second).isOk());
  EXPECT_EQ(second->Statuses(), std::vector<Status>{Status::ALREADY_INITIALIZED});
  EXPECT_TRUE(hal->sendHciCommand(WithoutIndicator(sim::HciReset())).isOk());
  ASSERT_TRUE(Eventually([&] { return stack->Packets().size() == 1; }));
  EXPECT_TRUE(second->Packets().empty());
  // The refused stack must not own the session: its death leaves the HAL running, while the death
  // of the first stack below closes it.
  platform::binder::KillBinder(second->asBinder().get());
  EXPECT_EQ(HciRouter::GetRouter().GetHalState(), HalState::kRunning);

  // The stack's death reaches the core through the proxy's client-died entry.
  platform::binder::KillBinder(stack->asBinder().get());
  EXPECT_TRUE(capture_.Contains("HandleServiceDied: Bluetooth service died!"));
  EXPECT_EQ(HciRouter::GetRouter().GetHalState(), HalState::kShutdown);
}

// The C callbacks side of the offload path.
struct CallbackRecord {
  std::vector<int> statuses;
  // Keeps the raw pointer and length so that a null pointer can be told from an empty buffer. The
  // pointer is only compared, never read, as it may not outlive the callback.
  std::vector<std::pair<const uint8_t*, size_t>> events;
  std::vector<Bytes> acl;
};

TEST(HciProxyFfiCallbackTest, StripsTheIndicatorAndPassesShortPacketsAsNull) {
  CallbackRecord record;
  // The handle is handed back to each C function, which casts it to the record. Lambdas without
  // captures convert to plain function pointers, so the record has to come in this way.
  auto callbacks = std::make_shared<CCallbacks>(CCallbacks{
      .handle = &record,
      .initialization_complete =
          [](void* h, int status) { static_cast<CallbackRecord*>(h)->statuses.push_back(status); },
      .event_received =
          [](void* h, const uint8_t* data, size_t len) {
            static_cast<CallbackRecord*>(h)->events.emplace_back(data, len);
          },
      .acl_received =
          [](void* h, const uint8_t* data, size_t len) {
            static_cast<CallbackRecord*>(h)->acl.emplace_back(data, data + len);
          },
      .sco_received = nullptr,
      .iso_received = nullptr,
  });
  HciProxyFfiCallback callback(callbacks);
  callback.InitializationComplete(BluetoothHciStatus::kSuccess);
  callback.InitializationComplete(BluetoothHciStatus::kInitializationError);
  // Only the indicator, so nothing remains after stripping and the callback gets null and 0. The
  // three-byte ACL packet below arrives as the two bytes 0x01 0x00.
  callback.HciEventReceived(HalPacket{0x04});
  callback.AclDataReceived(HalPacket{0x02, 0x01, 0x00});
  callback.ScoDataReceived(HalPacket{0x03, 0x01});  // no SCO callback given: nothing happens
  // The second status is the platform's number for an initialization error, so the adapter
  // translates the status before passing it on.
  EXPECT_EQ(record.statuses, (std::vector<int>{0, 3}));
  ASSERT_EQ(record.events.size(), 1u);
  EXPECT_EQ(record.events[0].first, nullptr);
  EXPECT_EQ(record.events[0].second, 0u);
  EXPECT_EQ(record.acl, std::vector<Bytes>{(Bytes{0x01, 0x00})});
}

}  // namespace
}  // namespace bluetooth_hal::hci
