#pragma once

#include <android-base/thread_annotations.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "bluetooth_hal/debug/debug_client.h"
#include "bluetooth_hal/hal_packet/hci_monitor.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/transport/transport_interface.h"

namespace bluetooth_hal::tamsor::debug {

// The vendor debug client: learns the controller's firmware version, writes
// the controller's SoC dump and the co-processor's dump chunks to dump
// files, writes a crash-information file with every coredump and adds the
// transport, firmware and co-processor dump sections to the HAL dump. One
// per process (Start()); monitor callbacks come on the receive path, the
// coredump and dump callbacks from the debug centre.
class TamsorBluetoothDebug {
 public:
  static void Start();
};

class TamsorBluetoothDebugImpl : public hci::HciRouterClient,
                                 public ::bluetooth_hal::debug::DebugClient,
                                 public transport::Subscriber {
 public:
  // Beyond this the co-processor dump is dropped rather than grown further.
  static constexpr size_t kMaxChreDumpBytes = 4 * 1024 * 1024;

  TamsorBluetoothDebugImpl();
  ~TamsorBluetoothDebugImpl() override;

  void OnCommandCallback(const hci::HalPacket&) override {}
  void OnMonitorPacketCallback(hci::MonitorMode mode, const hci::HalPacket& packet) override;
  void OnBluetoothChipReady() override {}
  void OnBluetoothChipClosed() override {}
  void OnBluetoothEnabled() override;
  void OnBluetoothDisabled() override;

  void OnGenerateCoredump(::bluetooth_hal::debug::CoredumpErrorCode code,
                          uint8_t vendor_error) override;
  std::vector<::bluetooth_hal::debug::Coredump> Dump() override;

  // Keeps the transport type for the centre's callbacks, which run under the
  // centre's lock and so never ask the transport registry (whose holders log
  // through the centre).
  void NotifyHalStateChange(HalState state) override;

 private:
  void GenerateTamsorCrashInfo(::bluetooth_hal::debug::CoredumpErrorCode code,
                               uint8_t vendor_error);

  std::atomic<int> transport_type_;
  const hci::HciMonitor firmware_version_monitor_;
  const std::vector<hci::HciMonitor> vendor_monitors_;
  std::mutex mutex_;
  std::string firmware_version_ GUARDED_BY(mutex_);
  std::vector<uint8_t> chre_dump_ GUARDED_BY(mutex_);
  uint32_t crash_count_ GUARDED_BY(mutex_) = 0;
};

}  // namespace bluetooth_hal::tamsor::debug
