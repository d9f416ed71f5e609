/*
 * Drives the binder front ends against a simulated controller and checks both the returned status
 * and the exact command bytes. A test queues the controller's reply with Expect() before the call
 * that sends the command, then waits for the packets and compares them. The CCC test goes on to
 * kill the client's binder and expects the unregistration to follow by itself.
 */
#include "bthal/bluetooth_hal/extensions/bluetooth_extension_services.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "bluetooth_hal/extensions/testing/extension_test.h"
#include "platform/binder/binder_testing.h"

namespace bluetooth_hal::extensions {
namespace {

namespace sim = platform::sim;
namespace aidl_ext = ::aidl::vendor::zorbel::bluetooth_ext;
using Bytes = std::vector<uint8_t>;

constexpr std::array<uint8_t, 6> kAddress{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

class RecordingCccCallback : public aidl_ext::BnBluetoothCccCallback {
 public:
  ::ndk::ScopedAStatus onEventGenerated(const aidl_ext::Timestamp&, const std::array<uint8_t, 6>&,
                                        aidl_ext::Direction, aidl_ext::LmpEventId,
                                        int8_t) override {
    return ::ndk::ScopedAStatus::ok();
  }
  ::ndk::ScopedAStatus onRegistered(bool status) override {
    // The result may be delivered on another thread while the test polls Registered(), so both
    // take the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    registered_.push_back(status);
    return ::ndk::ScopedAStatus::ok();
  }
  std::vector<bool> Registered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return registered_;
  }

 private:
  std::mutex mutex_;
  std::vector<bool> registered_;
};

class ExtensionServicesTest : public testing::ExtensionTest {
 protected:
  void TearDown() override {
    // The CCC handler outlives each test, so it is reset here, while the base fixture is still up.
    ccc::BluetoothCccHandler::GetHandler().OnBluetoothDisabled();
    ExtensionTest::TearDown();
  }
};

TEST_F(ExtensionServicesTest, RefusalsBecomeTheInterfaceErrors) {
  auto ext = ::ndk::SharedRefBase::make<ext::BluetoothExt>();
  bool result = true;
  // An HCI command holds its parameter length in one byte, so 255 is the limit and 256 bytes must
  // be refused.
  auto status = ext->setBluetoothCmdPacket(0xFC18, Bytes(256, 0), &result);
  EXPECT_EQ(status.getServiceSpecificError(), -22);
  EXPECT_FALSE(result);

  auto ccc = ::ndk::SharedRefBase::make<ccc::BluetoothCcc>();
  EXPECT_EQ(ccc->registerForLmpEvents(nullptr, kAddress, {aidl_ext::LmpEventId::CONNECT_IND})
                .getExceptionCode(),
            EX_NULL_POINTER);
  // No registration exists for this address, since the one above was refused.
  EXPECT_EQ(ccc->unregisterLmpEvents(kAddress).getExceptionCode(), EX_NULL_POINTER);
  // All three refusals must happen before anything reaches the controller.
  EXPECT_TRUE(TakeReceived().empty());

  auto sar = ::ndk::SharedRefBase::make<sar::BluetoothSar>();
  controller_.Expect(0xFE69).Reply(sim::CommandComplete(0xFE69, 0));
  EXPECT_TRUE(sar->setBluetoothTechBasedTxPowerCap(40, 60, 80).isOk());
  ASSERT_TRUE(WaitForMore(1));
  // The opcode goes out low byte first. Length 0x0D is 13: one leading byte plus the triple 10,
  // 15, 20 four times, each value a quarter of the cap given.
  EXPECT_EQ(TakeReceived(), (std::vector<Bytes>{{0x01, 0x69, 0xFE, 0x0D, 0x01, 10, 15, 20, 10, 15,
                                                 20, 10, 15, 20, 10, 15, 20}}));
}

// The client's death unregisters its device from the controller.
TEST_F(ExtensionServicesTest, CccClientDeathRemovesItsRegistration) {
  auto ccc = ::ndk::SharedRefBase::make<ccc::BluetoothCcc>();
  auto callback = ::ndk::SharedRefBase::make<RecordingCccCallback>();
  const ::ndk::SpAIBinder client = callback->asBinder();  // the client's end stays alive
  controller_.Expect(0xFD63).Reply(sim::CommandComplete(0xFD63, 0));
  ASSERT_TRUE(ccc->registerForLmpEventsWithType(callback, kAddress, 0,
                                                {aidl_ext::LmpEventId::LL_PHY_UPDATE_IND})
                  .isOk());
  // The outcome arrives through the callback after the register call has returned, so it is
  // polled.
  ASSERT_TRUE(util::testing::Eventually([&] { return callback->Registered().size() == 1; }));
  EXPECT_EQ(callback->Registered(), std::vector<bool>{true});

  controller_.Expect(0xFD63).Reply(sim::CommandComplete(0xFD63, 0));
  platform::binder::KillBinder(client.get());
  ASSERT_TRUE(WaitForMore(2));
  // Both commands carry the address reversed, 0x66 first. The registration has 10 parameter bytes
  // and starts with 0x01; the removal has 8 and starts with 0x02.
  EXPECT_EQ(TakeReceived(),
            (std::vector<Bytes>{
                {0x01, 0x63, 0xFD, 0x0A, 0x01, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x18},
                {0x01, 0x63, 0xFD, 0x08, 0x02, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00}}));
  EXPECT_TRUE(capture_.Contains("BluetoothCccDeathRecipient::serviceDied"));
}

}  // namespace
}  // namespace bluetooth_hal::extensions
