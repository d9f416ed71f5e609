// Registers callbacks for chosen LMP events of a Bluetooth peer and reports each matching event
// with both its Bluetooth time and a system time. Registering and unregistering send timesync
// commands, and sent_ remembers them in order so that OnCommandCallback can pair completions with
// them. A registration enters registered_ once its command has succeeded; from then on
// OnMonitorPacketCallback delivers events to it, with the system time read from a proc node.
// mutex_ guards the two lists and the toggle count, and stays held while callbacks run.
#define LOG_TAG "bluetooth_hal.extensions.ccc"

#include "bluetooth_hal/extensions/ccc/bluetooth_ccc_handler.h"

#include <android-base/logging.h>
#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "bluetooth_hal/extensions/command_waiter.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "platform/paths/path_resolver.h"

namespace bluetooth_hal::extensions::ccc {
namespace {

using hci::HalPacket;

constexpr char kTimesyncNode[] = "/proc/bluetooth/timesync";
constexpr size_t kRecordSize = 20;

}  // namespace

// Ownership is released on purpose, so the handler lives until the process ends.
BluetoothCccHandler& BluetoothCccHandler::GetHandler() {
  static BluetoothCccHandler* const kHandler =
      hci::MakeRouterClient<BluetoothCccHandler>().release();
  return *kHandler;
}

BluetoothCccHandler::BluetoothCccHandler() {
  // Matches vendor events (code 0xFF) whose byte at offset 3, the first after indicator, event
  // code and length, is 0xD0.
  RegisterMonitor(hci::HciMonitor(hci::HciMonitorType::kEvent, 0xFF,
                                  hci::PacketDirection::kControllerToHost, {{3, 0xD0}}),
                  hci::MonitorMode::kIntercept);
}

// True means just that the command was sent. The outcome arrives later through the callback's
// OnRegistered, called when the completion comes in or Bluetooth goes off.
bool BluetoothCccHandler::RegisterForLmpEvents(
    const std::shared_ptr<BluetoothCccHandlerCallback>& callback) {
  // The agent calls in with its lock held: ask it before taking ours.
  const bool enabled = IsBluetoothEnabled();
  std::lock_guard<std::mutex> lock(mutex_);
  // The null test has to come before GetEvents, which would otherwise be called through an empty
  // pointer.
  if (!enabled || callback == nullptr || callback->GetEvents().empty()) {
    LOG(WARNING) << __func__ << ": Unable to register for LMP events";
    return false;
  }
  const size_t count = callback->GetEvents().size();
  if (count != 1 && count != 2) {
    LOG(WARNING) << __func__ << ": Incorrect size LMP events:" << count;
    return false;
  }
  LOG(INFO) << __func__ << ": address: " << callback->GetAddress().ToString();
  return SendLocked(BluetoothCccTimesyncCommand::CreateAddCommand(
                        callback->GetAddress(), callback->GetAddressType(), 0,
                        callback->GetEvents()),
                    callback);
}

// The caller holds mutex_. A null registration marks a REMOVE command, which nobody waits for but
// which still takes its place in sent_.
bool BluetoothCccHandler::SendLocked(const HalPacket& packet,
                                     std::shared_ptr<BluetoothCccHandlerCallback> registration) {
  // Queued before sending: the completion may arrive before SendCommand
  // returns (it waits for this mutex).
  sent_.push_back({std::move(registration)});
  if (SendCommand(packet)) return true;
  // The mutex has been held since the push, so the last entry is still the one added above.
  sent_.pop_back();
  pending_done_.notify_all();
  return false;
}

// REMOVE commands in flight don't count, so one unregistration doesn't wait for the completion of
// another.
bool BluetoothCccHandler::HasPendingRegistrationLocked() const {
  return std::any_of(sent_.begin(), sent_.end(),
                     [](const SentCommand& sent) { return sent.registration != nullptr; });
}

// Completions are paired with commands purely by order: the oldest entry in sent_ belongs to this
// one. A command sent without an entry there would shift the later pairs.
void BluetoothCccHandler::OnCommandCallback(const HalPacket& packet) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool success = IsCommandSuccess(packet);
  if (success) {
    LOG(INFO) << __func__ << ": event status: Success";
  } else {
    LOG(WARNING) << __func__ << ": event status: Failed!";
  }
  // A completion that arrives after OnBluetoothDisabled has emptied the queue finds nothing to
  // report.
  if (sent_.empty()) return;
  SentCommand sent = std::move(sent_.front());
  sent_.pop_front();
  if (sent.registration != nullptr) {
    // Runs with mutex_ held, so an OnRegistered that calls back into a method taking this mutex
    // would deadlock.
    sent.registration->OnRegistered(success);
    if (success) registered_.push_back(sent.registration);
  }
  pending_done_.notify_all();
}

bool BluetoothCccHandler::UnregisterLmpEventsWithType(const hci::BluetoothAddress& address,
                                                      AddressType type) {
  const bool enabled = IsBluetoothEnabled();
  std::unique_lock<std::mutex> lock(mutex_);
  LOG(INFO) << __func__ << ": address: " << address.ToString();
  if (!enabled) {
    LOG(WARNING) << __func__ << ": Bluetooth is OFF, unable to unregister for LMP events";
    return false;
  }
  // A registration still in flight is not yet in registered_, so searching now would miss it and
  // it would be added afterwards. The wait releases the mutex, which lets OnCommandCallback finish
  // the job; running out of time ends the process.
  if (!pending_done_.wait_for(lock, kPendingTimeout,
                              [&] { return !HasPendingRegistrationLocked(); })) {
    LOG(FATAL) << __func__ << ": Timeout: pending_callbacks_deque_ was not empty!";
  }
  std::vector<hci::BluetoothAddress> removed;
  for (auto it = registered_.begin(); it != registered_.end();) {
    if ((*it)->GetAddress() == address && (*it)->GetAddressType() == type) {
      // Copied before the erase, which may drop the last reference to the callback holding the
      // address.
      removed.push_back((*it)->GetAddress());
      it = registered_.erase(it);
    } else {
      ++it;
    }
  }
  if (removed.empty()) {
    LOG(WARNING) << __func__ << ": was not registered for address: " << address.ToString();
    return false;
  }
  bool result = true;
  // Sends one REMOVE per erased registration and goes on after a failure. The local entries are
  // gone either way; the result only tells whether each command was sent.
  for (const hci::BluetoothAddress& copy : removed) {
    if (!SendLocked(BluetoothCccTimesyncCommand::CreateRemoveCommand(copy, type), nullptr)) {
      LOG(WARNING) << __func__ << ": Failed to send REMOVE command for address: "
                   << copy.ToString();
      result = false;
    }
  }
  return result;
}

void BluetoothCccHandler::OnMonitorPacketCallback(hci::MonitorMode, const HalPacket& packet) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns before toggle_count_ is touched, so the next event handled sees a larger difference
  // and also reads past the records skipped here.
  if (registered_.empty()) return;
  const BluetoothCccTimesyncEvent event(packet);
  if (!event.IsValid()) {
    LOG(WARNING) << __func__ << ": Invalid time sync event!";
    return;
  }
  const uint64_t system_time = GetSystemTime(event.GetToggleCount(), event.GetTimesyncOffset());
  // Zero stands for no usable time: the node could not be opened, no read was due, or the text
  // held no number.
  if (system_time == 0) {
    LOG(WARNING) << __func__ << ": Invalid system time, drop the report.";
    return;
  }
  const auto counter = static_cast<uint8_t>(event.GetEventCounter());
  LOG(INFO) << __func__ << ": Recv address: " << event.GetAddress().ToString()
            << "Recv address_type:" << static_cast<int>(event.GetAddressType())
            << ", direction: " << event.GetDirection() << ", lmp_event_id: " << event.GetEventId()
            << ", event_counter: " << static_cast<int>(counter)
            << ", toggle_count: " << static_cast<int>(event.GetToggleCount())
            << ", timesync_offset: " << event.GetTimesyncOffset()
            << ", bluetooth_time: " << event.GetBluetoothTime() << ", system_time: " << system_time;
  const int id = event.GetEventId();
  // Several registrations may match; each one with the same address, address type and event id
  // gets the report.
  for (const auto& callback : registered_) {
    if (callback->GetAddress() != event.GetAddress() ||
        callback->GetAddressType() != event.GetAddressType()) {
      continue;
    }
    const auto& events = callback->GetEvents();
    if (std::none_of(events.begin(), events.end(),
                     [&](CccLmpEventId e) { return static_cast<int>(e) == id; })) {
      continue;
    }
    callback->OnEventGenerated({system_time, event.GetBluetoothTime()}, event.GetAddress(),
                               static_cast<CccDirection>(event.GetDirection()),
                               static_cast<CccLmpEventId>(id), counter);
  }
}

// Reads one record per toggle since the last call and returns the time in the newest. The caller
// holds mutex_, since toggle_count_ changes here.
uint64_t BluetoothCccHandler::GetSystemTime(uint8_t toggle_count, uint16_t timesync_offset) {
  auto& sys = util::SystemCallWrapper::GetWrapper();
  const std::string path = platform::ResolvePath(kTimesyncNode);
  const int fd = sys.Open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    LOG(WARNING) << __func__ << ": Unable to open timesync node";
    // toggle_count_ is still unchanged, so the records missed now are read by the next call that
    // can open the node.
    return 0;
  }
  const uint8_t previous = toggle_count_;
  toggle_count_ = toggle_count;
  char buffer[kRecordSize + 1] = {};
  size_t length = 0;
  // The cast keeps the difference right when the counter wraps: from 254 to 2 gives 4 reads. An
  // unchanged counter gives none, which leaves the buffer empty and the value 0.
  for (uint8_t reads = static_cast<uint8_t>(toggle_count - previous); reads > 0; --reads) {
    // Each read returns one record; only the bytes of the last one count.
    const ssize_t got = sys.Read(fd, buffer, kRecordSize);
    length = got > 0 ? static_cast<size_t>(got) : 0;
  }
  sys.Close(fd);
  // Ends the text at the last read's length, so digits left by a longer earlier record are not
  // parsed.
  buffer[length] = '\0';
  // Base 0 accepts decimal as well as hexadecimal with a 0x prefix, and text without a number
  // gives 0.
  const uint64_t value = std::strtoull(buffer, nullptr, 0);
  // Subtracts only when the result stays positive: 1000 with offset 300 gives 700. The unsigned
  // value can't wrap, and 0 stays 0 as the mark of failure.
  return value > timesync_offset ? value - timesync_offset : value;
}

void BluetoothCccHandler::OnBluetoothEnabled() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Drains the records the node holds from before.
  while (GetSystemTime(1, 0) != 0) {
  }
  // Counts from 0 again, so a first event with toggle count 1 reads one record.
  toggle_count_ = 0;
}

void BluetoothCccHandler::OnBluetoothDisabled() {
  std::lock_guard<std::mutex> lock(mutex_);
  registered_.clear();
  toggle_count_ = 0;
  // No completion comes for what is still outstanding.
  std::deque<SentCommand> sent;
  // Empties sent_ before the callbacks run, so a late completion can't be paired with a command
  // from before the shutdown.
  sent.swap(sent_);
  for (SentCommand& command : sent) {
    if (command.registration != nullptr) command.registration->OnRegistered(false);
  }
  // Wakes an UnregisterLmpEventsWithType still waiting; it finds nothing pending and no
  // registration left, and returns false.
  pending_done_.notify_all();
}

}  // namespace bluetooth_hal::extensions::ccc
