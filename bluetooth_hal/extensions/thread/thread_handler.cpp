/*
 * Connects the HCI router to the Thread daemon through one global handler. Intercepted controller
 * packets go to SendUplink, the client's packets go back through SendData, and chip ready and
 * closed events start and stop the daemon. The global lock guards the handler slot and the
 * handler's own mutex guards daemon_; where both are needed, the global one is taken first.
 */
#include "bluetooth_hal/extensions/thread/thread_handler.h"

#include <android-base/logging.h>

namespace bluetooth_hal::thread {
namespace {

// Recursive, so IsDaemonRunning called on the same thread while Initialize is building the handler
// returns false instead of deadlocking.
std::recursive_mutex g_handler_mutex;
std::unique_ptr<ThreadHandler> g_handler;

}  // namespace

ThreadHandler::ThreadHandler()
    : monitor_(hci::HciMonitorType::kThread, 0, hci::PacketDirection::kControllerToHost) {
  // The daemon hands the client's frames to the controller through this
  // client; it stops before the handler goes.
  daemon_ = std::make_unique<ThreadDaemon>(
      [this](const hci::HalPacket& packet) { SendData(packet); });
  // Sets up the processor before any callback can start the daemon, which uses it immediately.
  daemon_->ConfigureSocketProcessor();
  RegisterMonitor(monitor_, hci::MonitorMode::kIntercept);
}

ThreadHandler::~ThreadHandler() {
  UnregisterMonitor(monitor_);
  std::unique_ptr<ThreadDaemon> daemon;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Callbacks arriving from now on find a null daemon_ and do nothing, and Stop can join the
    // daemon thread without holding the mutex.
    daemon = std::move(daemon_);
  }
  if (daemon->IsRunning()) daemon->Stop();
  // Must follow Stop, since the daemon thread works through a raw pointer to the processor.
  SocketProcessor::Cleanup();
}

void ThreadHandler::Initialize() {
  std::lock_guard<std::recursive_mutex> lock(g_handler_mutex);
  if (g_handler != nullptr) return;
  g_handler = hci::MakeRouterClient<ThreadHandler>();
}

void ThreadHandler::Cleanup() {
  std::unique_ptr<ThreadHandler> handler;
  {
    std::lock_guard<std::recursive_mutex> lock(g_handler_mutex);
    handler = std::move(g_handler);
  }
  // Outside the slot's lock: unregistering waits for the client agent, which
  // may be delivering a packet that asks for the slot.
  handler.reset();
}

ThreadHandler& ThreadHandler::GetHandler() {
  std::lock_guard<std::recursive_mutex> lock(g_handler_mutex);
  if (g_handler == nullptr) LOG(FATAL) << "GetHandler" << ": handler == nullptr.";
  // The reference outlives the lock and is valid only until Cleanup.
  return *g_handler;
}

bool ThreadHandler::IsDaemonRunning() {
  std::lock_guard<std::recursive_mutex> lock(g_handler_mutex);
  if (g_handler == nullptr) return false;
  std::lock_guard<std::mutex> handler_lock(g_handler->mutex_);
  return g_handler->daemon_ != nullptr && g_handler->daemon_->IsRunning();
}

void ThreadHandler::OnMonitorPacketCallback(hci::MonitorMode, const hci::HalPacket& packet) {
  // Held through the send, so the destructor cannot take the daemon away meanwhile.
  std::lock_guard<std::mutex> lock(mutex_);
  if (daemon_ == nullptr || packet.empty() ||
      packet.GetType() != static_cast<uint8_t>(hci::HciPacketType::kThreadData)) {
    return;
  }
  daemon_->SendUplink(packet);
}

void ThreadHandler::OnBluetoothChipReady() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (daemon_ != nullptr) daemon_->Start();
}

void ThreadHandler::OnBluetoothChipClosed() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (daemon_ != nullptr) daemon_->Stop();
}

}  // namespace bluetooth_hal::thread
