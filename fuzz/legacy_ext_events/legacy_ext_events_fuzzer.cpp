// Controller bytes through the legacy stack's receive side while the
// extension services listen: the first byte picks the packet kind (event,
// ACL, ISO), the rest is the packet. Events pass the flow control's watchers
// (CCC time-sync reports, the services' Command Completes: SAR, EWP, CCO,
// the finders, the activity watcher) with a matching length byte; a Command
// Complete of EWP, CCO or the activity query first gets a command of its
// service outstanding, so its answer is parsed. Every packet also reaches
// the HCI service's delivery callbacks directly.

#include <cstdint>
#include <android-base/properties.h>

#include <algorithm>
#include <vector>

#include "bthal/legacy/aidl/bluetooth_ccc.h"
#include "bthal/legacy/aidl/bluetooth_cco.h"
#include "bthal/legacy/aidl/bluetooth_ewp.h"
#include "bthal/legacy/aidl/bluetooth_finder.h"
#include "bthal/legacy/aidl/controller_activity_watcher.h"
#include "bthal/legacy/aidl/bluetooth_hci.h"
#include "bthal/legacy/aidl/extension_services.h"
#include "bthal/legacy/hci/shim.h"
#include "bthal/legacy/testing/fake_coprocessor_side.h"
#include "fuzz/support/fuzz_support.h"

namespace {

namespace hci = android::hardware::bluetooth::hci;
namespace ext = vendor::zorbel::bluetooth_ext;
using android::hardware::bluetooth::aidl::velkhost::AclCallback;
using android::hardware::bluetooth::aidl::velkhost::EventCallback;
using android::hardware::bluetooth::aidl::velkhost::IsoCallback;

class Listener : public ::aidl::vendor::zorbel::bluetooth_ext::BnBluetoothCccCallback {
 public:
  ndk::ScopedAStatus onEventGenerated(const ::aidl::vendor::zorbel::bluetooth_ext::Timestamp&,
                                      const std::array<uint8_t, 6>&,
                                      ::aidl::vendor::zorbel::bluetooth_ext::Direction,
                                      ::aidl::vendor::zorbel::bluetooth_ext::LmpEventId,
                                      int8_t) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onRegistered(bool) override { return ndk::ScopedAStatus::ok(); }
};

struct Services {
  std::shared_ptr<ext::ewp::aidl::implementation::BluetoothEwp> ewp;
  std::shared_ptr<ext::cco::aidl::implementation::BluetoothCco> cco;
  std::shared_ptr<android::hardware::bluetooth::activitywatcher::ControllerActivityWatcher>
      activity;
};

hci::HciFlowControl*& Gateway() {
  static hci::HciFlowControl* gateway = nullptr;
  return gateway;
}

Services& Extensions() {
  static Services services;
  return services;
}

hci::testing::FakeCoprocessorSide* Setup() {
  static hci::testing::FakeCoprocessorSide* side = [] {
    hal::fuzz::Root().MakeDir("/data/vendor/bluetooth");
    auto* fake = new hci::testing::FakeCoprocessorSide();
    android::base::SetProperty("persist.vendor.bluetooth.uart_path_override", "ukt");
    hci::HciFlowControl* flow =
        hci::shim::InitializeHciHandle(EventCallback, AclCallback, nullptr, IsoCallback, nullptr);
    ext::ccc::aidl::implementation::BluetoothCcc::OnBluetoothEnabled(flow);
    ext::sar::aidl::implementation::BluetoothSar::OnBluetoothEnabled(flow);
    auto ccc = ndk::SharedRefBase::make<ext::ccc::aidl::implementation::BluetoothCcc>();
    static auto listener = ndk::SharedRefBase::make<Listener>();
    ccc->registerForLmpEvents(listener, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66},
                              {ext::ccc::aidl::implementation::LmpEventId::CONNECT_IND,
                               ext::ccc::aidl::implementation::LmpEventId::LL_PHY_UPDATE_IND});
    // The finder's start answer would end the process.
    ext::PoweredOffFinder::SetKillForTesting([] {});
    ext::finder::aidl::implementation::BluetoothFinder::OnBluetoothEnabled(flow);
    ext::finder::aidl::implementation::BluetoothFinder::State().SetKeys(std::vector<uint8_t>(60, 1));
    ext::finder::aidl::implementation::BluetoothFinder::enterPoweredOffMode();
    fake->DeliverEvent({0x0E, 0x05, 0x01, 0x62, 0xFD, 0x00, 0x01});
    fake->DeliverEvent({0x0E, 0x05, 0x01, 0x62, 0xFD, 0x00, 0x02});
    ext::ewp::aidl::implementation::BluetoothEwp::OnBluetoothEnabled(flow);
    ext::cco::aidl::implementation::BluetoothCco::OnBluetoothEnabled(flow);
    Services& services = Extensions();
    services.ewp = ndk::SharedRefBase::make<ext::ewp::aidl::implementation::BluetoothEwp>();
    services.cco = ndk::SharedRefBase::make<ext::cco::aidl::implementation::BluetoothCco>();
    services.activity = ndk::SharedRefBase::make<
        android::hardware::bluetooth::activitywatcher::ControllerActivityWatcher>();
    Gateway() = flow;
    services.activity->SetHciHandle(flow);
    flow->RegisterEventWatcher(services.activity.get());
    services.activity->startWatcher();  // no provider: watching all the same
    return fake;
  }();
  return side;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  hci::testing::FakeCoprocessorSide* side = Setup();
  std::vector<uint8_t> packet(data + 1, data + std::min<size_t>(size, 258));
  switch (data[0] % 3) {
    case 0:
      if (packet.size() >= 2) {
        // A well-formed event: the flow control reports malformed ones (and
        // command events too short for their opcode) as fatal.
        packet[1] = static_cast<uint8_t>(packet.size() - 2);
        const size_t opcode_end = packet[0] == 0x0E ? 5 : packet[0] == 0x0F ? 6 : packet[0] == 0x19 ? 4 : 0;
        if (packet[0] == 0x0E && packet.size() >= 5 && !Gateway()->IsBusy()) {
          // One command of the answering service outstanding (answered by this event).
          Services& services = Extensions();
          const uint16_t opcode = packet[3] | (packet[4] << 8);
          if (opcode == 0xFE20) services.ewp->disableEwp();
          if (opcode == 0xFF0B) {
            services.cco->enableConnIntervalOptimization({1, 2, 3, 4, 5, 6}, 0, {});
          }
          if (opcode == 0xFD59) {
            std::vector<android::hardware::bluetooth::activitywatcher::StateResidency> out;
            services.activity->getStateResidency(&out);
          }
        }
        if (packet.size() >= opcode_end) side->DeliverEvent(packet);
        side->sent.clear();
      }
      EventCallback(packet);
      break;
    case 1:
      AclCallback(packet);
      break;
    default:
      IsoCallback(packet);
      break;
  }
  return 0;
}
