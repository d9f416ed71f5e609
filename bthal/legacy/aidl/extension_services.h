#pragma once

#include <aidl/vendor/zorbel/bluetooth_ext/IBTChannelAvoidance.h>
#include <aidl/vendor/zorbel/bluetooth_ext/IBluetoothExt.h>
#include <aidl/vendor/zorbel/bluetooth_ext/IBluetoothSar.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bthal/legacy/hci/hci_flow_control.h"

namespace vendor::zorbel::bluetooth_ext {

using android::hardware::bluetooth::hci::HciEventWatcher;
using android::hardware::bluetooth::hci::HciFlowControl;

// "[n]{b0, b1, ...}": the text form of event bytes in the extension logs.
std::string EventText(const std::vector<uint8_t>& bytes);

// A service that sends one vendor command at a time and consumes the
// Command Completes of its own sends (counted) while Bluetooth is enabled.
// One process-wide state per service: the gateway, the pending count and
// the watcher registered with the gateway.
class PendingCommandWatcher : public HciEventWatcher {
 public:
  // `label` begins the reply log lines.
  PendingCommandWatcher(std::string name, uint16_t opcode, bool log = true,
                        std::string label = "OnEventReceive")
      : HciEventWatcher(std::move(name), 0x0E, opcode, /*post=*/false, log),
        label_(std::move(label)) {}

  void Enable(HciFlowControl* gateway);
  void Disable();
  HciFlowControl* Gateway() const { return gateway_.load(); }
  uint32_t Pending() const { return pending_.load(); }
  // Records (unless `capture` is false) and sends a command; counts it only
  // once it was handed over.
  bool SendCommand(const std::vector<uint8_t>& command, bool capture = true);
  // Counts down one outstanding command; false when none was outstanding.
  bool ConsumePending();

  bool OnEventReceive(const std::vector<uint8_t>& event) override;
  void OnEventPost(const std::vector<uint8_t>&) override {}

 private:
  std::atomic<HciFlowControl*> gateway_{nullptr};
  const std::string label_;
  std::atomic<uint32_t> pending_{0};
};

namespace bt_channel_avoidance::aidl::implementation {

class BTChannelAvoidance : public ::aidl::vendor::zorbel::bluetooth_ext::BnBTChannelAvoidance {
 public:
  static void OnBluetoothEnabled(HciFlowControl* gateway);
  static void OnBluetoothDisabled();
  static PendingCommandWatcher& State();

  ndk::ScopedAStatus setBluetoothChannelStatus(const std::array<uint8_t, 10>& channel_map) override;
};

}  // namespace bt_channel_avoidance::aidl::implementation

namespace sar::aidl::implementation {

uint8_t scopeCap(uint8_t cap, bool high_resolution);
std::vector<uint8_t> buildCommand(const std::array<uint8_t, 3>& chain0,
                                  const std::array<uint8_t, 3>& chain1,
                                  const std::array<uint8_t, 6>& beamforming, bool high_resolution);

class BluetoothSar : public ::aidl::vendor::zorbel::bluetooth_ext::BnBluetoothSar {
 public:
  static void OnBluetoothEnabled(HciFlowControl* gateway);
  static void OnBluetoothDisabled();
  static PendingCommandWatcher& State();

  ndk::ScopedAStatus setBluetoothTxPowerCap(int8_t cap) override;
  ndk::ScopedAStatus setBluetoothTechBasedTxPowerCap(int8_t br, int8_t edr, int8_t ble) override;
  ndk::ScopedAStatus setBluetoothModeBasedTxPowerCap(
      const std::array<uint8_t, 3>& chain0, const std::array<uint8_t, 3>& chain1,
      const std::array<uint8_t, 6>& beamforming) override;
  ndk::ScopedAStatus setBluetoothModeBasedTxPowerCapPlusHR(
      const std::array<uint8_t, 4>& chain0, const std::array<uint8_t, 4>& chain1,
      const std::array<uint8_t, 8>& beamforming) override;

 private:
  ndk::ScopedAStatus Send(const std::vector<uint8_t>& command);
  template <size_t N>
  ndk::ScopedAStatus ModeBased(const char* function, const std::array<uint8_t, N>& chain0,
                               const std::array<uint8_t, N>& chain1,
                               const std::array<uint8_t, 2 * N>& beamforming,
                               const std::function<std::vector<uint8_t>()>& build);
};

}  // namespace sar::aidl::implementation

namespace ext::aidl::implementation {

// Injects any HCI command and waits up to 2 s for its Command Complete.
// Completions go to the injections of their opcode in the order they were
// sent.
class BluetoothHciInject : public ::aidl::vendor::zorbel::bluetooth_ext::BnBluetoothExt {
 public:
  static void OnBluetoothEnabled(HciFlowControl* gateway);
  static void OnBluetoothDisabled();
  static void SetTimeoutForTesting(std::chrono::milliseconds timeout);

  ndk::ScopedAStatus setBluetoothCmdPacket(char16_t opcode, const std::vector<uint8_t>& params,
                                           bool* result) override;
};

}  // namespace ext::aidl::implementation

}  // namespace vendor::zorbel::bluetooth_ext
