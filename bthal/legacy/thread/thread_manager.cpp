// Joins the framework's Thread daemon to the legacy HCI flow control. Packets from the daemon pass
// through the constructor's callback to SendDownlink, which drops them while no gateway is set;
// packets from the transport pass through SendUplink, which puts the type byte in front. Both
// directions share one mutex, and where the start and stop lock is held as well, it is taken
// first. The single manager sits in a shared slot with its own lock, and Initialize must fill it
// before GetManager is called.
#define LOG_TAG "bthal.thread_dispatcher.manager"

#include "bthal/legacy/thread/thread_manager.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>

#include "bluetooth_hal/extensions/thread/thread_daemon.h"
#include "bthal/legacy/debug/debug_central.h"
#include "bthal/legacy/debug/vnd_snoop_logger.h"

namespace android::hardware::bluetooth::hci::thread {
namespace {

using ::bluetooth_hal::thread::ThreadDaemon;
using android::base::StringPrintf;
using V1_1::velkhost::VndSnoopLogger;
using V1_1::velkhost::debug::DebugAnchor;
using V1_1::velkhost::debug::DebugCentral;

constexpr uint8_t kThreadPacketType = 0x70;

std::mutex g_manager_mutex;
std::shared_ptr<ThreadManager> g_manager;

}  // namespace

void ThreadManager::Initialize() {
  LOG(DEBUG) << "Initialize";
  std::lock_guard<std::mutex> lock(g_manager_mutex);
  if (g_manager != nullptr) {
    LOG(WARNING) << "Already initialized the manager.";
    return;
  }
  // Built with the slot locked, so two callers cannot both create one. The constructor must
  // therefore not call GetManager or Current, which take the same lock.
  g_manager = std::make_shared<ThreadManagerImpl>();
}

void ThreadManager::Cleanup() {
  LOG(DEBUG) << "Cleanup";
  std::shared_ptr<ThreadManager> manager;
  {
    std::lock_guard<std::mutex> lock(g_manager_mutex);
    // Moving leaves the slot null, so a second Cleanup does nothing and a later Initialize can
    // build a new manager.
    manager = std::move(g_manager);
  }
  // Destroyed outside the slot's lock, once its last user lets go.
}

ThreadManager& ThreadManager::GetManager() {
  std::lock_guard<std::mutex> lock(g_manager_mutex);
  if (g_manager == nullptr) LOG(FATAL) << "manager == nullptr.";
  // The reference does not keep the manager alive; code that may overlap with Cleanup takes
  // Current instead.
  return *g_manager;
}

std::shared_ptr<ThreadManager> ThreadManager::Current() {
  std::lock_guard<std::mutex> lock(g_manager_mutex);
  return g_manager;
}

ThreadManagerImpl::ThreadManagerImpl() {
  // The daemon hands over 70 00 00 length payload; the gateway takes the
  // packet without its indicator.
  daemon_ = std::make_unique<ThreadDaemon>([this](const ::bluetooth_hal::hci::HalPacket& packet) {
    // An empty packet has no indicator to strip, and begin() + 1 would pass the end. Otherwise 70
    // 00 00 01 00 AA goes on as 00 00 01 00 AA.
    if (packet.size() < 1) return;
    SendDownlink(std::vector<uint8_t>(packet.begin() + 1, packet.end()));
  });
  daemon_->SetRecorder([](::bluetooth_hal::debug::AnchorType kind, const std::string& text) {
    const bool reset = kind == ::bluetooth_hal::debug::AnchorType::kThreadHardwareReset;
    const std::string record =
        StringPrintf("%s: %s", reset ? "SendDownlink" : "MonitorSocket", text.c_str());
    // Every anchor is recorded below; resets are left out of this debug line.
    if (!reset) LOG(DEBUG) << record;
    DebugCentral::Get().UpdateRecord(static_cast<uint8_t>(kind), record);
  });
  daemon_->ConfigureSocketProcessor();
}

ThreadManagerImpl::~ThreadManagerImpl() {
  {
    std::lock_guard<std::mutex> lock(life_mutex_);
    // OnBluetoothDisabled may have stopped the daemon already.
    if (daemon_->IsRunning()) daemon_->Stop();
  }
  ::bluetooth_hal::thread::SocketProcessor::Cleanup();
  // daemon_ is declared first and would be destroyed last, after the mutexes its callback uses.
  // Resetting it here ends it while they still exist.
  daemon_.reset();
}

bool ThreadManagerImpl::OnBluetoothEnabled(HciFlowControl* flow_control) {
  DebugAnchor trace(0x0E, "Start Thread daemon");
  std::lock_guard<std::mutex> life(life_mutex_);
  const bool started = daemon_->Start();
  // The gateway is stored only after a successful start; until then a downlink is dropped.
  if (started) {
    std::lock_guard<std::mutex> lock(mutex_);
    flow_control_ = flow_control;
  }
  return started;
}

bool ThreadManagerImpl::OnBluetoothDisabled() {
  DebugAnchor trace(0x0F, "Stop Thread daemon");
  std::lock_guard<std::mutex> life(life_mutex_);
  {
    // Dropped first: a downlink now waiting for the lock finds no gateway.
    std::lock_guard<std::mutex> lock(mutex_);
    flow_control_ = nullptr;
  }
  // Outside `mutex_`: Stop joins the daemon thread, which may be waiting for it.
  return daemon_->Stop();
}

void ThreadManagerImpl::SendUplink(const std::vector<uint8_t>& data) {
  DebugAnchor trace(0x0C, StringPrintf("Send Thread packet uplink: %zu bytes", data.size()));
  if (data.empty()) {
    LOG(WARNING) << "Data is empty.";
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  LOG(DEBUG) << "Sending to Thread HAL.";
  // Captured before the type byte is added, so both directions are logged in the same form, with
  // the type given separately.
  VndSnoopLogger::GetInstance().Capture(data, VndSnoopLogger::kIncoming, VndSnoopLogger::kThread,
                                        false);
  std::vector<uint8_t> packet;
  packet.reserve(data.size() + 1);
  packet.push_back(kThreadPacketType);
  packet.insert(packet.end(), data.begin(), data.end());
  daemon_->SendUplink(::bluetooth_hal::hci::HalPacket(std::move(packet)));
}

void ThreadManagerImpl::SendDownlink(const std::vector<uint8_t>& data) {
  DebugAnchor trace(0x0D, StringPrintf("Send Thread packet downlink: %zu bytes", data.size()));
  std::lock_guard<std::mutex> lock(mutex_);
  if (flow_control_ == nullptr) {
    LOG(WARNING) << "hci is not initialized";
    return;
  }
  LOG(DEBUG) << "Sending to the controller.";
  VndSnoopLogger::GetInstance().Capture(data, VndSnoopLogger::kOutgoing, VndSnoopLogger::kThread,
                                        false);
  // Sent with the lock held, so OnBluetoothDisabled cannot clear the gateway in the middle of a
  // send. Send must not lead back into SendUplink on this thread, which would deadlock.
  flow_control_->Send(kThreadPacketType, data.data(), data.size());
}

bool ThreadManagerImpl::IsDaemonRunning() { return daemon_->IsRunning(); }

}  // namespace android::hardware::bluetooth::hci::thread
