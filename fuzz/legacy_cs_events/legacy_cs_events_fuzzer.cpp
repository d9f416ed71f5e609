// Controller events through the legacy stack's flow control while the
// legacy channel-sounding service listens: LE Meta subevents (fake
// notifications for a one-sided PCT session on handle 0x0040) and the
// Command Completes of its mode-0 and calibration commands. Model: every
// notification is 24 bytes for handle 0x0040 and carries the counter of the
// subevent that caused it.

#include <android-base/properties.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bthal/legacy/aidl/bluetooth_channel_sounding.h"
#include "bthal/legacy/hci/shim.h"
#include "bthal/legacy/testing/fake_coprocessor_side.h"
#include "fuzz/support/fuzz_support.h"

namespace {

namespace hci = android::hardware::bluetooth::hci;
namespace ranging = ::aidl::android::hardware::bluetooth::ranging;
using android::hardware::bluetooth::ranging::aidl::implementation::BluetoothChannelSounding;

std::vector<std::vector<uint8_t>> g_notifications;

class Callback : public ranging::BnBluetoothChannelSoundingSessionCallback {
 public:
  ndk::ScopedAStatus onOpened(ranging::Reason) override { return ndk::ScopedAStatus::ok(); }
  ndk::ScopedAStatus onOpenFailed(ranging::Reason) override { return ndk::ScopedAStatus::ok(); }
  ndk::ScopedAStatus onResult(const ranging::RangingResult&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onClose(ranging::Reason) override { return ndk::ScopedAStatus::ok(); }
  ndk::ScopedAStatus onCloseFailed(ranging::Reason) override { return ndk::ScopedAStatus::ok(); }
};

hci::testing::FakeCoprocessorSide* Setup() {
  static hci::testing::FakeCoprocessorSide* side = [] {
    hal::fuzz::Root().MakeDir("/data/vendor/bluetooth");
    auto* fake = new hci::testing::FakeCoprocessorSide();
    android::base::SetProperty("persist.vendor.bluetooth.uart_path_override", "ukt");
    android::base::SetProperty("ro.product.name", "talrik");
    hci::HciFlowControl* flow = hci::shim::InitializeHciHandle(
        [](const std::vector<uint8_t>&) {}, nullptr, nullptr, nullptr, nullptr);
    BluetoothChannelSounding::OnBluetoothEnabled(
        flow, [](const std::vector<uint8_t>& acl) { g_notifications.push_back(acl); });
    static auto service = ndk::SharedRefBase::make<BluetoothChannelSounding>();
    ranging::VendorSpecificDataList ignored;
    service->getVendorSpecificData(&ignored);
    ranging::BluetoothChannelSoundingParameters params;
    params.aclHandle = 0x0040;
    params.vendorSpecificData = std::vector<std::optional<ranging::VendorSpecificData>>{
        ranging::VendorSpecificData{{static_cast<int64_t>(0x00100000018F0000),
                                     static_cast<int64_t>(0xF1359C5F80000080)},
                                    {0x00, 0x03, 0x00, 0x00, 0x00}},
        ranging::VendorSpecificData{{static_cast<int64_t>(0x00100000028F0000),
                                     static_cast<int64_t>(0xF1359C5F80000080)},
                                    {0x01}}};
    static std::shared_ptr<ranging::IBluetoothChannelSoundingSession> session;
    service->openSession(params, ndk::SharedRefBase::make<Callback>(), &session);
    return fake;
  }();
  return side;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  hci::testing::FakeCoprocessorSide* side = Setup();
  std::vector<uint8_t> event(data, data + std::min<size_t>(size, 257));
  // A well-formed event: the flow control reports malformed ones (and
  // command events too short for their opcode) as fatal.
  event[1] = static_cast<uint8_t>(event.size() - 2);
  const size_t opcode_end = event[0] == 0x0E ? 5 : event[0] == 0x0F ? 6 : event[0] == 0x19 ? 4 : 0;
  if (event.size() < opcode_end) return 0;
  g_notifications.clear();
  side->DeliverEvent(event);
  for (const auto& notification : g_notifications) {
    if (notification.size() != 24 || notification[0] != 0x40 || notification[1] != 0x20 ||
        event.size() < 10 || notification[12] != event[8] ||
        notification[13] != ((event[9] & 0x0F) | 0x10)) {
      std::abort();
    }
  }
  return 0;
}
