#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bthal/bluetooth_hal/transport/ykw/bt_message_helper.h"
#include "platform/sim/ukt_ring/sim_ukt_ring.h"

namespace bluetooth_hal::transport::testing {

// The UKT's Bluetooth offload on a simulated ring: HCI packets (kind 8) and
// batched commands go to the controller's UART (the simulated controller's
// terminal), and what the controller sends comes back as kinds 8 to 11.
// Control messages are verified (a damaged one is dropped and counted) and
// recorded; SetBaudRate changes the UART's speed; RestoreUart is answered
// with the configured state. Runs on the ring simulator's thread and one
// UART reader thread.
class SimUktBtBridge {
 public:
  explicit SimUktBtBridge(platform::sim::SimUktRing& ukt,
                          std::string_view uart_path = "/dev/ttySAC16");
  ~SimUktBtBridge();

  bool ok() const { return uart_.ok(); }
  std::vector<bt::fbs::helper::ControlMessage> ControlMessages();
  bool WaitForControl(bt::fbs::Payload type, size_t count = 1,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5));
  int DroppedMessages();
  // HCI packets forwarded to the controller (H4 type first), batches split.
  std::vector<std::vector<uint8_t>> ForwardedPackets();
  void SetRestoreState(bt::fbs::RestoreState state);

 private:
  std::vector<uint8_t> Handle(const platform::sim::SimUktRing::ApMessage& message);
  void WriteUart(const uint8_t* data, size_t size);
  void ReaderLoop();

  platform::sim::SimUktRing& ukt_;
  android::base::unique_fd uart_;
  android::base::unique_fd stop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bt::fbs::helper::ControlMessage> control_ GUARDED_BY(mutex_);
  std::vector<std::vector<uint8_t>> forwarded_ GUARDED_BY(mutex_);
  int dropped_ GUARDED_BY(mutex_) = 0;
  bt::fbs::RestoreState restore_state_ GUARDED_BY(mutex_) = bt::fbs::RestoreState_kRecoverable;
  std::thread reader_;
};

}  // namespace bluetooth_hal::transport::testing
