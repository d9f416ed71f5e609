#pragma once

#include <aidl/android/hardware/bluetooth/ranging/IBluetoothChannelSounding.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "bthal/legacy/hci/hci_flow_control.h"

namespace android::hardware::bluetooth::ranging::aidl::implementation {

namespace ranging = ::aidl::android::hardware::bluetooth::ranging;
using hci::HciFlowControl;
using SendToStack = std::function<void(const std::vector<uint8_t>&)>;

// The legacy stack's channel-sounding HAL: sends the calibration of the
// product's table, opens sessions that share one process-wide distance
// estimator, enables the mode-0 channel map (0xFF0B) and, for peers with
// one-sided phase-correction reporting, hands the stack a ranging-data
// notification after each subevent result. Binder threads call the
// operations; the watchers run on the receive thread with the flow-control
// mutex held. Without a flow control (Bluetooth off) nothing is sent.
class BluetoothChannelSounding : public ranging::BnBluetoothChannelSounding {
 public:
  BluetoothChannelSounding();

  // The legacy IBluetoothHci service hands over and withdraws the gateway;
  // `send_to_stack` takes an ACL packet without its indicator.
  static void OnBluetoothEnabled(HciFlowControl* flow_control, SendToStack send_to_stack);
  static void OnBluetoothDisabled();
  // An LE Meta event that reached the stack (event code first); true for a
  // channel-sounding subevent result or procedure-enable complete.
  static bool OnSubevent(const std::vector<uint8_t>& event);
  // The 0xFF0B commands awaiting their Command Complete.
  static uint32_t PendingMode0Replies();

  ::ndk::ScopedAStatus getVendorSpecificData(ranging::VendorSpecificDataList* out) override;
  ::ndk::ScopedAStatus getSupportedSessionTypes(
      std::optional<std::vector<ranging::SessionType>>* out) override;
  ::ndk::ScopedAStatus getMaxSupportedCsSecurityLevel(ranging::CsSecurityLevel* out) override;
  ::ndk::ScopedAStatus openSession(
      const ranging::BluetoothChannelSoundingParameters& params,
      const std::shared_ptr<ranging::IBluetoothChannelSoundingSessionCallback>& callback,
      std::shared_ptr<ranging::IBluetoothChannelSoundingSession>* out) override;
};

}  // namespace android::hardware::bluetooth::ranging::aidl::implementation
