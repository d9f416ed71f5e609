#pragma once

#include "bluetooth_hal/transport/power_manager.h"
#include "bluetooth_hal/transport/transport_interface.h"
#include "bthal/hci/ykw_ap_transport_helper.h"

namespace bluetooth_hal::transport {

// Transport type 100: HCI over the co-processor link. Owns no ring itself; it
// drives the process-wide YkwApTransportHelper, which owns the ring transport
// and delivers received packets on its receive loop. Send runs on the
// router's TX thread, NotifyHalStateChange on the thread that changes the HAL
// state; no lock of its own (the helper's locking covers it).
class TransportYkw : public TransportInterface, public Subscriber {
 public:
  using Helper = android::hardware::bluetooth::hci::YkwApTransportHelper;

  TransportYkw();
  // Tests: another helper.
  explicit TransportYkw(Helper& helper);
  ~TransportYkw() override;

  bool Initialize(TransportInterfaceCallback* callback) override;
  void Cleanup() override;
  bool IsTransportActive() const override { return active_; }
  bool Send(const hci::HalPacket& packet) override;
  TransportType GetInstanceTransportType() const override { return kType; }
  void NotifyHalStateChange(HalState state) override;

  static constexpr TransportType kType = static_cast<TransportType>(100);

 private:
  void OnPacketReady(const hci::HalPacket& packet);
  // The rfkill switch; true when there is none to switch.
  bool PowerSwitch(bool on);

  Helper& helper_;
  TransportInterfaceCallback* callback_ = nullptr;
  bool active_ = false;
  bool low_power_mode_supported_ = false;
  PowerManager power_;
};

}  // namespace bluetooth_hal::transport
