#pragma once

#include <android-base/thread_annotations.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "bluetooth_hal/debug/anchor_type.h"
#include "bluetooth_hal/extensions/thread/socket_processor.h"
#include "bluetooth_hal/hal_packet/hal_packet.h"

namespace bluetooth_hal::thread {

inline constexpr char kThreadDispatcherSocketPath[] =
    "/data/vendor/bluetooth/thread_dispatcher_socket";

// Serves the Thread radio socket on its own thread: accepts one client at a
// time, hands what it writes to the controller (0x70 packets) and sends it
// the payloads of the controller's 0x70 packets (SendUplink, on the HCI
// receive path, never blocking). Start and Stop come from the chip's life.
class ThreadDaemon {
 public:
  explicit ThreadDaemon(std::optional<std::function<void(const hci::HalPacket&)>> packet_callback);
  ~ThreadDaemon();

  bool Start();
  // True when it was running.
  bool Stop();
  void SendUplink(const hci::HalPacket& packet);
  void ConfigureSocketProcessor();
  bool IsRunning() const { return running_; }
  // Also hands the daemon's notable moments (anchor kind, text) to
  // `recorder`, on the daemon thread; set before Start.
  void SetRecorder(std::function<void(debug::AnchorType, const std::string&)> recorder) {
    recorder_ = std::move(recorder);
  }

 private:
  void DaemonRoutine();
  void HandleDownlink(const hci::HalPacket& payload);
  void Record(debug::AnchorType kind, const char* text) const {
    if (recorder_) recorder_(kind, text);
  }

  std::atomic<bool> running_{false};
  std::atomic<bool> connected_{false};
  bool restart_requested_ = false;
  std::thread thread_;
  int pipe_read_ = -1;
  int pipe_write_ = -1;
  std::mutex mutex_;  // the connected flag together with the client socket
  SocketProcessor* processor_ = nullptr;
  std::optional<std::function<void(const hci::HalPacket&)>> packet_callback_;
  std::function<void(debug::AnchorType, const std::string&)> recorder_;
};

}  // namespace bluetooth_hal::thread
