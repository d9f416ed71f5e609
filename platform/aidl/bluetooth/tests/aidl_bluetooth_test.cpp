/*
 * Checks the Bluetooth HCI binder interfaces and the Status enum through two small in-process
 * fakes. One fake serves the HCI side and keeps the commands it is sent, the other serves the
 * callback side and keeps the statuses it is told. The round-trip test calls the HCI through the
 * interface obtained from its binder, then reads both records directly from the fakes. The second
 * test needs no binder and looks at enum values and names only.
 */
#include <aidl/android/hardware/bluetooth/BnBluetoothHci.h>
#include <aidl/android/hardware/bluetooth/BnBluetoothHciCallbacks.h>
#include <aidl/android/hardware/bluetooth/Status.h>
#include <gtest/gtest.h>

#include <vector>

namespace aidl::android::hardware::bluetooth {
namespace {

// Accepts every call with an ok status, but keeps only HCI commands; ACL, ISO and SCO data are
// dropped.
class RecordingHci : public BnBluetoothHci {
 public:
  ndk::ScopedAStatus close() override { return ndk::ScopedAStatus::ok(); }
  ndk::ScopedAStatus initialize(const std::shared_ptr<IBluetoothHciCallbacks>& cb) override {
    // Reports success before initialize() returns, so a caller can check the callback's record
    // straight away. The callback's own status becomes the result, and cb must not be null.
    return cb->initializationComplete(Status::SUCCESS);
  }
  ndk::ScopedAStatus sendAclData(const std::vector<uint8_t>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus sendHciCommand(const std::vector<uint8_t>& command) override {
    commands.push_back(command);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus sendIsoData(const std::vector<uint8_t>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus sendScoData(const std::vector<uint8_t>&) override {
    return ndk::ScopedAStatus::ok();
  }
  // Commands in arrival order, public so that the test can compare them.
  std::vector<std::vector<uint8_t>> commands;
};

class RecordingCallbacks : public BnBluetoothHciCallbacks {
 public:
  ndk::ScopedAStatus aclDataReceived(const std::vector<uint8_t>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus hciEventReceived(const std::vector<uint8_t>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus initializationComplete(Status status) override {
    statuses.push_back(status);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus isoDataReceived(const std::vector<uint8_t>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus scoDataReceived(const std::vector<uint8_t>&) override {
    return ndk::ScopedAStatus::ok();
  }
  std::vector<Status> statuses;
};

TEST(AidlBluetoothTest, InterfacesRoundTripThroughTheirBinders) {
  auto hci = ndk::SharedRefBase::make<RecordingHci>();
  auto callbacks = ndk::SharedRefBase::make<RecordingCallbacks>();
  // Going through the binder, not the hci pointer, is what makes the later calls exercise the
  // interface lookup.
  std::shared_ptr<IBluetoothHci> remote = IBluetoothHci::fromBinder(hci->asBinder());
  ASSERT_NE(remote, nullptr);
  // A binder that serves the HCI interface must not pass as a callbacks interface.
  EXPECT_EQ(IBluetoothHciCallbacks::fromBinder(hci->asBinder()), nullptr);
  EXPECT_STREQ(IBluetoothHci::descriptor, "android.hardware.bluetooth.IBluetoothHci");

  EXPECT_TRUE(remote->initialize(callbacks).isOk());
  EXPECT_TRUE(remote->sendHciCommand({0x03, 0x0c, 0x00}).isOk());
  EXPECT_EQ(callbacks->statuses, std::vector<Status>{Status::SUCCESS});
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas into
  // several macro arguments.
  EXPECT_EQ(hci->commands, (std::vector<std::vector<uint8_t>>{{0x03, 0x0c, 0x00}}));
}

TEST(AidlBluetoothTest, StatusValuesAndNames) {
  std::vector<int32_t> values;
  for (Status status : ndk::enum_range<Status>()) values.push_back(static_cast<int32_t>(status));
  // Adding, removing or renumbering a Status value breaks this comparison, which also fixes the
  // order of enumeration.
  EXPECT_EQ(values, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(toString(Status::HARDWARE_INITIALIZATION_ERROR), "HARDWARE_INITIALIZATION_ERROR");
}

}  // namespace
}  // namespace aidl::android::hardware::bluetooth
