/*
 * Runs the registered proxy service between two fakes, one for the HCI implementation below it and
 * one for the Bluetooth stack above it. Each test looks the service up by name, opens a session
 * and then acts from either end: calls made on the service appear as text in the lower fake, and
 * callbacks fired through the saved C table appear as packets or statuses in the upper one. The
 * tests on death and on a second initialize check who owns the session afterwards.
 */
#include <aidl/android/hardware/bluetooth/BnBluetoothHciCallbacks.h>
#include <aidl/android/hardware/bluetooth/IBluetoothHci.h>
#include <android/binder_manager.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/binder/binder_testing.h"
#include "platform/hci_proxy/hci_service_c_table.h"

namespace platform::hci_proxy {
namespace {

using aidl::android::hardware::bluetooth::BnBluetoothHciCallbacks;
using aidl::android::hardware::bluetooth::IBluetoothHci;
using aidl::android::hardware::bluetooth::Status;
using Bytes = std::vector<uint8_t>;

// The HCI implementation's side: records every table call and, like the
// HCI core, refuses an initialize while a session is open (status 3, at once).
struct FakeHci {
  std::vector<std::string> calls;
  // A copy, since the table passed to initialize is valid only during that call and the tests fire
  // callbacks later.
  CCallbacks callbacks{};
  // Set by an accepted initialize and cleared by close or client death, which decides whether the
  // next initialize is refused.
  bool open = false;

  static FakeHci* Self(void* handle) { return static_cast<FakeHci*>(handle); }
  static void Record(void* handle, const char* name, const uint8_t* data, size_t len) {
    std::string text = name;
    // Bytes are written in decimal, so {0x03, 0x0c, 0x00} sent as a command is recorded as "cmd 3
    // 12 0".
    for (size_t i = 0; i < len; ++i) text += " " + std::to_string(data[i]);
    Self(handle)->calls.push_back(text);
  }
  // The entries have to be plain function pointers, so the lambdas capture nothing and find their
  // object through the handle. The fake must therefore stay at one address while the service uses
  // it.
  HciServiceCTable Table() {
    return {
        .handle = this,
        .initialize =
            [](void* h, const CCallbacks* c) {
              if (Self(h)->open) {
                Self(h)->calls.push_back("refused");
                // Answers through the table just passed in, on the calling thread and before
                // returning, which is how the proxy knows that the status belongs to the second
                // caller. The saved callbacks stay those of the open session.
                c->initialization_complete(c->handle, 3);
                return;
              }
              Self(h)->open = true;
              Self(h)->callbacks = *c;
              Self(h)->calls.push_back("initialize");
            },
        .close =
            [](void* h) {
              Self(h)->open = false;
              Self(h)->calls.push_back("close");
            },
        .send_hci_command = [](void* h, const uint8_t* d, size_t n) { Record(h, "cmd", d, n); },
        .send_acl_data = [](void* h, const uint8_t* d, size_t n) { Record(h, "acl", d, n); },
        .send_sco_data = [](void* h, const uint8_t* d, size_t n) { Record(h, "sco", d, n); },
        .send_iso_data = [](void* h, const uint8_t* d, size_t n) { Record(h, "iso", d, n); },
        .client_died =
            [](void* h) {
              // Ends the session as close does, so a later stack can initialize.
              Self(h)->open = false;
              Self(h)->calls.push_back("died");
            },
        .dump = [](void* h, int fd) { Self(h)->calls.push_back("dump " + std::to_string(fd)); },
    };
  }
};

// Stands for the stack and keeps what it receives. Packets of the four kinds share one list, so
// their relative order can be checked too; statuses are kept apart.
class FakeStack : public BnBluetoothHciCallbacks {
 public:
  ndk::ScopedAStatus aclDataReceived(const Bytes& d) override { return Add("acl", d); }
  ndk::ScopedAStatus hciEventReceived(const Bytes& d) override { return Add("event", d); }
  ndk::ScopedAStatus initializationComplete(Status status) override {
    statuses.push_back(status);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus isoDataReceived(const Bytes& d) override { return Add("iso", d); }
  ndk::ScopedAStatus scoDataReceived(const Bytes& d) override { return Add("sco", d); }
  std::vector<std::pair<std::string, Bytes>> packets;
  std::vector<Status> statuses;

 private:
  ndk::ScopedAStatus Add(const char* kind, const Bytes& d) {
    packets.emplace_back(kind, d);
    return ndk::ScopedAStatus::ok();
  }
};

class HciProxyServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    binder::ResetServiceManager();
    // Registration has to come before the lookup, because checkService does not wait for a service
    // to appear.
    __add_bluetooth_hci_service(hci_.Table());
    hal_ = IBluetoothHci::fromBinder(ndk::SpAIBinder(
        AServiceManager_checkService("android.hardware.bluetooth.IBluetoothHci/default")));
    ASSERT_NE(hal_, nullptr);
  }
  // Runs while hci_ still exists; the service holds its bare address as the table's handle.
  void TearDown() override { binder::ResetServiceManager(); }

  FakeHci hci_;
  std::shared_ptr<IBluetoothHci> hal_;
  std::shared_ptr<FakeStack> stack_ = ndk::SharedRefBase::make<FakeStack>();
};

TEST_F(HciProxyServiceTest, StackCallsReachTheTable) {
  ASSERT_TRUE(hal_->initialize(stack_).isOk());
  EXPECT_TRUE(hal_->sendHciCommand({0x03, 0x0c, 0x00}).isOk());
  EXPECT_TRUE(hal_->sendAclData({1, 2}).isOk());
  EXPECT_TRUE(hal_->sendScoData({3}).isOk());
  EXPECT_TRUE(hal_->sendIsoData({4}).isOk());
  EXPECT_EQ(hal_->dump(7, nullptr, 0), STATUS_OK);
  EXPECT_TRUE(hal_->close().isOk());
  // Comparing the whole list also proves the order and that no extra table call was made.
  EXPECT_EQ(hci_.calls, (std::vector<std::string>{"initialize", "cmd 3 12 0", "acl 1 2", "sco 3",
                                                  "iso 4", "dump 7", "close"}));
  // A null callback comes back as a binder exception and not as a status, since there is no one to
  // send a status to.
  EXPECT_EQ(hal_->initialize(nullptr).getExceptionCode(), EX_NULL_POINTER);
}

TEST_F(HciProxyServiceTest, CallbacksReachTheStack) {
  ASSERT_TRUE(hal_->initialize(stack_).isOk());
  // The saved table's handle is the service itself, so these calls enter it as the HCI side's
  // would.
  const CCallbacks& cb = hci_.callbacks;
  cb.initialization_complete(cb.handle, 0);
  cb.initialization_complete(cb.handle, 3);
  cb.initialization_complete(cb.handle, 9);  // unknown numbers stay UNKNOWN
  const uint8_t event[] = {0x0e, 0x01, 0x00};
  cb.event_received(cb.handle, event, sizeof(event));
  cb.acl_received(cb.handle, event, 1);
  cb.sco_received(cb.handle, event, 2);
  // A null pointer with length 0 still counts as a packet and arrives empty.
  cb.iso_received(cb.handle, nullptr, 0);
  EXPECT_EQ(stack_->statuses,
            (std::vector<Status>{Status::SUCCESS, Status::HARDWARE_INITIALIZATION_ERROR,
                                 Status::UNKNOWN}));
  EXPECT_EQ(
      stack_->packets,
      (std::vector<std::pair<std::string, Bytes>>{
          {"event", {0x0e, 0x01, 0x00}}, {"acl", {0x0e}}, {"sco", {0x0e, 0x01}}, {"iso", {}}}));

  // After close nothing reaches the stack any more.
  hal_->close();
  // The saved table can still be called, but the service has no client now, so the count stays at
  // the four packets from before.
  cb.event_received(cb.handle, event, sizeof(event));
  EXPECT_EQ(stack_->packets.size(), 4u);
}

TEST_F(HciProxyServiceTest, StackDeathReachesClientDied) {
  ASSERT_TRUE(hal_->initialize(stack_).isOk());
  binder::KillBinder(stack_->asBinder().get());
  // Checked right after the kill, so the death notice has to have run by the time KillBinder
  // returns.
  EXPECT_EQ(hci_.calls.back(), "died");
  const uint8_t event[] = {0x0e, 0x01, 0x00};
  // A packet that the HCI side sends late, after the death, must be dropped and not reach the old
  // stack.
  hci_.callbacks.event_received(hci_.callbacks.handle, event, sizeof(event));
  EXPECT_TRUE(stack_->packets.empty());
}

TEST_F(HciProxyServiceTest, SecondInitializeIsRefusedAndTheOpenSessionKeepsItsTraffic) {
  ASSERT_TRUE(hal_->initialize(stack_).isOk());
  auto second = ndk::SharedRefBase::make<FakeStack>();
  // The call itself succeeds even though the session is refused; the caller learns of it only
  // through the status.
  ASSERT_TRUE(hal_->initialize(second).isOk());
  EXPECT_EQ(hci_.calls.back(), "refused");
  // Exactly one status, carrying the fake's 3.
  EXPECT_EQ(second->statuses, std::vector<Status>{Status::HARDWARE_INITIALIZATION_ERROR});

  // The open session's status and packets still reach its own stack.
  const CCallbacks& cb = hci_.callbacks;
  // The second initialize has returned, so its caller is no longer parked and this status goes to
  // the session's owner.
  cb.initialization_complete(cb.handle, 0);
  const uint8_t event[] = {0x0e, 0x01, 0x00};
  cb.event_received(cb.handle, event, sizeof(event));
  EXPECT_EQ(stack_->statuses, std::vector<Status>{Status::SUCCESS});
  EXPECT_EQ(stack_->packets.size(), 1u);
  EXPECT_TRUE(second->packets.empty());
  // Still only the refusal: the success above did not reach the second stack as well.
  EXPECT_EQ(second->statuses.size(), 1u);

  // The refused caller's death does not end the open session; its own does.
  binder::KillBinder(second->asBinder().get());
  // No "died" was recorded, because a refused caller is never linked to death.
  EXPECT_EQ(hci_.calls.back(), "refused");
  binder::KillBinder(stack_->asBinder().get());
  EXPECT_EQ(hci_.calls.back(), "died");

  // Once the session has ended, a new stack is accepted.
  auto third = ndk::SharedRefBase::make<FakeStack>();
  // The death cleared both the fake's open state and the service's client, so this takes the path
  // of a first initialize.
  ASSERT_TRUE(hal_->initialize(third).isOk());
  EXPECT_EQ(hci_.calls.back(), "initialize");
  // Uses the table saved by the newest initialize, and the packet reaches the third stack.
  hci_.callbacks.event_received(hci_.callbacks.handle, event, sizeof(event));
  EXPECT_EQ(third->packets.size(), 1u);
}

}  // namespace
}  // namespace platform::hci_proxy
