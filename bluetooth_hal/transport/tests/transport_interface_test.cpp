/*
 * Checks the process-wide transport registry behind TransportInterface's static functions: which
 * transport a configured priority list or an explicit request yields, when a vendor factory is
 * accepted, and how state changes reach subscribers. Factories hand back fakes that report
 * whatever type they were built with, and captured log lines show which branch the registry took.
 * The registry outlives a single test, so the fixture drops the current transport before and after
 * each one. The fakes' static counter is not reset, so tests compare it with a value read
 * beforehand. One further test checks PowerManager against rfkill nodes in a temporary root.
 */
#include "bluetooth_hal/transport/transport_interface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "platform/logcapture/log_capture.h"
#include "bluetooth_hal/transport/power_manager.h"
#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"

namespace bluetooth_hal::transport {
namespace {

// Registration accepts both of these values in the tests below, while it refuses 99 and 200.
constexpr auto kVendor100 = static_cast<TransportType>(100);
constexpr auto kVendor150 = static_cast<TransportType>(150);

// Reports the type it was given, which need not be the type its factory is registered under; that
// gap lets a test build a mismatch.
class FakeTransport : public TransportInterface {
 public:
  explicit FakeTransport(TransportType type) : type_(type) {}
  bool Initialize(TransportInterfaceCallback*) override { return true; }
  void Cleanup() override { ++cleanups; }
  bool IsTransportActive() const override { return true; }
  bool Send(const hci::HalPacket&) override { return true; }
  TransportType GetInstanceTransportType() const override { return type_; }
  // Static, so the count can still be read after the registry has destroyed the transport.
  static inline int cleanups = 0;

 private:
  TransportType type_;
};

// Stops a reader thread in Cleanup() that needs the registry, as the UART
// transport's reader does through the router.
class JoiningTransport : public FakeTransport {
 public:
  using FakeTransport::FakeTransport;
  // The join keeps Cleanup() from returning until the reader has got its answer. If the caller
  // held a lock that GetTransportType() needs, the two would wait on each other for good. The join
  // also makes type_seen readable without a lock afterwards.
  void Cleanup() override {
    std::thread reader([] { type_seen = TransportInterface::GetTransportType(); });
    reader.join();
    FakeTransport::Cleanup();
  }
  // Starts at a value the test does not expect, so the kUnknown seen later can only come from the
  // reader.
  static inline TransportType type_seen = TransportType::kUartH4;
};

class TransportInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { TransportInterface::CleanupTransport(); }
  void TearDown() override { TransportInterface::CleanupTransport(); }
  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
};

// Type 100 heads the list but has no factory, so the registry logs an error and goes on to entry
// 1, which gives the UART. This needs type 100 to be unregistered when the test runs; the tests
// that register it stand further down.
TEST_F(TransportInterfaceTest, PriorityWithoutVendorFactoryEndsOnUart) {
  ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
      R"({"transport_type_priority": [100, 1]})"));
  TransportInterface* transport = TransportInterface::GetTransport();
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(transport->GetInstanceTransportType(), TransportType::kUartH4);
  EXPECT_EQ(TransportInterface::GetTransportType(), TransportType::kUartH4);
  EXPECT_TRUE(capture_.Contains("Vendor factory for type 100 not found or returned null.",
                                android::base::ERROR));
  EXPECT_EQ(TransportInterface::GetTransport(), transport);  // created once
}

TEST_F(TransportInterfaceTest, VendorFactories) {
  // The built type is captured apart from the registered one, so factory_of(kVendor150) can also
  // be filed under type 100.
  auto factory_of = [](TransportType type) {
    return [type] { return std::make_unique<FakeTransport>(type); };
  };
  // The factory itself is valid in these two calls, so only the type number can be the cause of
  // the refusal.
  EXPECT_FALSE(TransportInterface::RegisterVendorTransport(static_cast<TransportType>(99),
                                                           factory_of(kVendor150)));
  EXPECT_FALSE(TransportInterface::RegisterVendorTransport(static_cast<TransportType>(200),
                                                           factory_of(kVendor150)));
  EXPECT_FALSE(TransportInterface::RegisterVendorTransport(kVendor150, nullptr));
  EXPECT_TRUE(TransportInterface::RegisterVendorTransport(kVendor150, factory_of(kVendor150)));
  // Registering again replaces the first factory, which is allowed because no transport of type
  // 150 is running yet.
  EXPECT_TRUE(TransportInterface::RegisterVendorTransport(kVendor150, factory_of(kVendor150)));
  EXPECT_TRUE(capture_.Contains("Vendor transport factory already registered for type: 150. "
                                "Overwriting."));

  // Once type 150 is the running transport, the same registration call that just overwrote a
  // factory is refused.
  EXPECT_TRUE(TransportInterface::UpdateTransportType(kVendor150));
  EXPECT_EQ(TransportInterface::GetTransport()->GetInstanceTransportType(), kVendor150);
  EXPECT_FALSE(TransportInterface::RegisterVendorTransport(kVendor150, factory_of(kVendor150)));
  EXPECT_TRUE(capture_.Contains("Current vendor transport is active for type 150, close it first."));

  // A factory that builds the wrong type is refused; the current one stays.
  EXPECT_TRUE(TransportInterface::RegisterVendorTransport(kVendor100, factory_of(kVendor150)));
  EXPECT_FALSE(TransportInterface::UpdateTransportType(kVendor100));
  EXPECT_TRUE(capture_.Contains(
      "Vendor factory for type 100 returned mismatched transport type: 150"));
  EXPECT_EQ(TransportInterface::GetTransportType(), kVendor150);

  // Switching type cleans the old transport up.
  const int cleanups = FakeTransport::cleanups;
  // kUnknown is not an error to the caller: the request falls back to the UART and still returns
  // true.
  EXPECT_TRUE(TransportInterface::UpdateTransportType(TransportType::kUnknown));
  EXPECT_TRUE(capture_.Contains("Requested unhandled or kUnknown type: 1000.  Defaulting to kUartH4."));
  EXPECT_EQ(TransportInterface::GetTransportType(), TransportType::kUartH4);
  // The count was read after the refused switch, so only the clean-up of the active type 150 fake
  // falls into the difference.
  EXPECT_EQ(FakeTransport::cleanups, cleanups + 1);
}

// Cleanup() joins the transport's reader thread, which may need the registry
// (through the router); the registry lock is not held meanwhile.
TEST_F(TransportInterfaceTest, CleanupDoesNotHoldTheRegistryWhileTheTransportStops) {
  ASSERT_TRUE(TransportInterface::RegisterVendorTransport(
      kVendor100, [] { return std::make_unique<JoiningTransport>(kVendor100); }));
  ASSERT_TRUE(TransportInterface::UpdateTransportType(kVendor100));
  const int cleanups = FakeTransport::cleanups;

  // Running the clean-up on its own thread lets the test put a five-second limit on it; the future
  // becomes ready only if the joined reader got through the registry.
  auto done = std::async(std::launch::async, [] { TransportInterface::CleanupTransport(); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(FakeTransport::cleanups, cleanups + 1);
  // The reader ran inside Cleanup() and already saw kUnknown, so the registry lets go of a
  // transport before it stops it.
  EXPECT_EQ(JoiningTransport::type_seen, TransportType::kUnknown);
  EXPECT_EQ(TransportInterface::GetTransportType(), TransportType::kUnknown);
}

// With only a wlan switch present, PowerControl() treats power as handled elsewhere: it returns
// true and leaves the foreign switch's state as it was seeded.
TEST_F(TransportInterfaceTest, PowerControlWithoutBluetoothRfkillWritesNothing) {
  root_.WriteFile("/sys/class/rfkill/rfkill0/type", "wlan\n");
  root_.WriteFile("/sys/class/rfkill/rfkill0/state", "");
  PowerManager power;
  EXPECT_TRUE(power.PowerControl(true));
  EXPECT_TRUE(capture_.Contains("Power sequence is not controlled by Bluetooth HAL."));
  std::string state;
  ASSERT_TRUE(platform::ReadPathToString("/sys/class/rfkill/rfkill0/state", &state));
  EXPECT_EQ(state, "");
}

// Keeps the states in order of arrival instead of a bare count, so a repeated, lost or swapped
// state shows up in the comparison.
class CountingSubscriber : public Subscriber {
 public:
  void NotifyHalStateChange(HalState state) override { states.push_back(state); }
  std::vector<HalState> states;
};

TEST_F(TransportInterfaceTest, StateChangesReachSubscribersOnce) {
  CountingSubscriber first, second;
  // The registry refers to the subscriber object itself, so both must be unsubscribed before they
  // go out of scope at the end of the test.
  TransportInterface::Subscribe(first);
  TransportInterface::Subscribe(first);  // no duplicates
  TransportInterface::Subscribe(second);
  // The second kFirmwareReady repeats the current state and is dropped. `second` leaves before
  // kBtChipReady, so it ends with one state and `first` with two.
  TransportInterface::NotifyHalStateChange(HalState::kFirmwareReady);
  TransportInterface::NotifyHalStateChange(HalState::kFirmwareReady);
  TransportInterface::Unsubscribe(second);
  TransportInterface::NotifyHalStateChange(HalState::kBtChipReady);
  TransportInterface::Unsubscribe(first);
  EXPECT_EQ(first.states, (std::vector<HalState>{HalState::kFirmwareReady, HalState::kBtChipReady}));
  EXPECT_EQ(second.states, std::vector<HalState>{HalState::kFirmwareReady});
}

}  // namespace
}  // namespace bluetooth_hal::transport
