// Reports link-layer events of chosen Bluetooth addresses to binder clients, pairing the
// controller's time with a system time read from /proc/bluetooth/timesync. A registration is kept
// in one shared State and sent to the controller as a vendor command, whose completion is matched
// to its client through a first-in, first-out queue. Later vendor events reach the timesync
// watcher, which reads stamps until its own count meets the event's toggle, then calls the client
// registered for that address and event. Registering needs OnBluetoothEnabled first, since it
// supplies the gateway; OnBluetoothDisabled drops all of that state. A client's death unregisters
// its addresses.
#define LOG_TAG "bthal.aidl.ccc"

#include "bthal/legacy/aidl/bluetooth_ccc.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "bthal/legacy/aidl/extension_services.h"
#include "bthal/legacy/debug/vnd_snoop_logger.h"
#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::bluetooth_ext::ccc::aidl::implementation {
namespace {

using ::aidl::vendor::zorbel::bluetooth_ext::Direction;
using ::aidl::vendor::zorbel::bluetooth_ext::Timestamp;
using android::base::StringPrintf;
using android::hardware::bluetooth::V1_1::velkhost::VndSnoopLogger;
using HciFlowControl = android::hardware::bluetooth::hci::HciFlowControl;
using HciEventWatcher = android::hardware::bluetooth::hci::HciEventWatcher;

// The top six bits are 0x3F, the HCI group for vendor commands. It goes out low byte first, as
// 0x63 0xFD.
constexpr uint16_t kOpcode = 0xFD63;
// Counts the whole event with its two header bytes. The parser indexes up to byte 24 and relies on
// this exact size having been checked.
constexpr size_t kTimesyncEventSize = 25;
// Reads of the node in one drain; it hands out one pending stamp per read.
constexpr int kMaxDrainReads = 256;

std::string DirectionText(Direction direction) {
  switch (direction) {
    case Direction::TX:
      return "TX";
    case Direction::RX:
      return "RX";
  }
  // The direction is cast from a raw event byte, so it may match no enumerator; such a value is
  // printed as its number.
  return std::to_string(static_cast<int>(direction));
}

// One per client callback, shared by all the addresses that client registered. Its raw pointer is
// the death cookie, so the record has to stay allocated while the link exists; holding it by
// shared_ptr keeps its address stable when the vector grows.
struct CallbackDeathRecipient {
  std::shared_ptr<IBluetoothCccCallback> callback;
  ndk::SpAIBinder binder;
  std::set<Address> addresses;
  bool dead = false;
  ndk::ScopedAIBinder_DeathRecipient recipient;
};

// Keyed by address in State, so an address has one client at a time and a newer registration
// replaces the older. The ids filter events when they are delivered.
struct Registration {
  std::set<LmpEventId> ids;
  std::shared_ptr<IBluetoothCccCallback> callback;
};

// Sees the Command Complete events (0x0E) for kOpcode and tells the oldest waiting client whether
// its add succeeded.
class CommandWatcher : public HciEventWatcher {
 public:
  CommandWatcher() : HciEventWatcher("bthal.aidl.ccc", 0x0E, kOpcode, false, true) {}
  bool OnEventReceive(const std::vector<uint8_t>& event) override;
  void OnEventPost(const std::vector<uint8_t>&) override {}
};

// Sees vendor events (0xFF) and picks out the timesync reports among them. It is registered with
// the gateway when the first address is added and removed with the last.
class TimesyncEventWatcher : public HciEventWatcher {
 public:
  TimesyncEventWatcher() : HciEventWatcher("Ccc_VendorEvent", 0xFF, 0, false, true) {}
  bool OnEventReceive(const std::vector<uint8_t>& event) override;
  void OnEventPost(const std::vector<uint8_t>&) override {}
};

// Lock order: send_mutex, the gateway's mutex, mutex.
struct State {
  // Null while Bluetooth is off. It is atomic because callers load it without holding a mutex.
  std::atomic<HciFlowControl*> gateway{nullptr};
  CommandWatcher command_watcher;
  TimesyncEventWatcher timesync_watcher;
  std::mutex send_mutex;
  std::mutex mutex;
  std::map<Address, Registration> registrations;
  std::vector<std::shared_ptr<CallbackDeathRecipient>> death_records;
  // One entry per command sent, oldest first: the client of an add, or
  // nothing for a remove.
  std::deque<std::shared_ptr<IBluetoothCccCallback>> sent;
  // Toggle value up to which stamps have been read from the node. It wraps from 255 to 0 with the
  // controller's one-byte counter.
  uint8_t last_toggle = 0;
};

// Allocated once and never deleted, so the watchers the gateway points to, and the mutexes,
// outlive static destruction at process exit.
State& GetState() {
  static auto* state = new State();
  return *state;
}

void OnClientDied(void* cookie);

// Removes the address's registration; returns its callback. Needs the mutex.
std::shared_ptr<IBluetoothCccCallback> Erase(State& state, const Address& address) {
  // Stays null when the address is unknown. Registration refuses null callbacks, so callers can
  // take null to mean "was not registered".
  std::shared_ptr<IBluetoothCccCallback> callback;
  auto it = state.registrations.find(address);
  if (it == state.registrations.end()) return callback;
  callback = it->second.callback;
  state.registrations.erase(it);
  // Records are found by callback pointer, as one client may hold several addresses.
  auto record = std::find_if(state.death_records.begin(), state.death_records.end(),
                             [&](const auto& r) { return r->callback == callback; });
  if (record != state.death_records.end()) {
    (*record)->addresses.erase(address);
    // The link to the client is dropped with its last address. A record marked dead has already
    // had its notice, so it is not unlinked here and stays listed until OnBluetoothDisabled.
    if ((*record)->addresses.empty() && !(*record)->dead) {
      if (AIBinder_unlinkToDeath((*record)->binder.get(), (*record)->recipient.get(),
                                 record->get()) != STATUS_OK) {
        LOG(ERROR) << "Unable to unlink to death recipient";
      }
      state.death_records.erase(record);
    }
  }
  return callback;
}

// Sends a command and queues whom its completion is for.
void Send(State& state, HciFlowControl* gateway, const std::vector<uint8_t>& command,
          std::shared_ptr<IBluetoothCccCallback> owner) {
  // Held across both the queueing and the sending, so that two callers cannot queue in one order
  // and send in the other; completions are matched by position alone.
  std::lock_guard<std::mutex> send_lock(state.send_mutex);
  {
    // Queued before sending because the completion may arrive before the gateway's Send returns.
    // The mutex is released again first, as the gateway's own mutex comes before it in the lock
    // order.
    std::lock_guard<std::mutex> lock(state.mutex);
    state.sent.push_back(std::move(owner));
  }
  VndSnoopLogger::GetInstance().Capture(command, VndSnoopLogger::kOutgoing,
                                        VndSnoopLogger::kCommand, false);
  // Type 1 is the HCI command packet. A result of 0 means nothing went out, so no completion will
  // consume the entry and it is taken back; left in, it would shift every later completion to the
  // wrong client.
  if (gateway->Send(1, command.data(), command.size()) == 0) {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.sent.pop_back();
  }
}

// Shared by both unregister calls and by client death. The registration is erased first, so
// reports stop reaching the client even before the controller handles the remove command.
ndk::ScopedAStatus Unregister(const Address& address, int8_t type) {
  State& state = GetState();
  HciFlowControl* gateway = state.gateway.load();
  if (gateway == nullptr) {
    LOG(WARNING) << "unregisterLmpEventsWithType: unable to unregister for LMP events";
    return ndk::ScopedAStatus::fromExceptionCode(EX_NULL_POINTER);
  }
  bool now_empty = false;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // An unknown address counts as success and sends no command, which makes repeated
    // unregistering harmless to the completion queue.
    if (Erase(state, address) == nullptr) {
      LOG(WARNING) << "unregisterLmpEventsWithType: address: " << addressToString(address)
                   << " has not registered before";
      return ndk::ScopedAStatus::ok();
    }
    // Noted under the mutex but acted on after its release, since unregistering a watcher enters
    // the gateway.
    now_empty = state.registrations.empty();
  }
  LOG(INFO) << "unregisterLmpEventsWithType: address: " << addressToString(address);
  if (now_empty) {
    LOG(INFO) << "unregisterLmpEventsWithType: Unregister timesync event watcher";
    gateway->UnregisterEventWatcher(&state.timesync_watcher);
  }
  // The null owner still takes a place in the queue: the remove command's completion is then
  // consumed without notifying anyone.
  Send(state, gateway, buildCommand(2, address, type, {}), nullptr);
  return ndk::ScopedAStatus::ok();
}

void OnClientDied(void* cookie) {
  auto* record = static_cast<CallbackDeathRecipient*>(cookie);
  LOG(WARNING) << "CallbackDeathRecipient::serviceDied";
  std::set<Address> addresses;
  {
    std::lock_guard<std::mutex> lock(GetState().mutex);
    record->dead = true;
    // Copied because Unregister takes the same mutex and erases from the record's own set while
    // the loop below runs.
    addresses = record->addresses;
  }
  for (const Address& address : addresses) Unregister(address, 1);
}

bool CommandWatcher::OnEventReceive(const std::vector<uint8_t>& event) {
  State& state = GetState();
  // Byte 5 follows the event code, length, packet count and two opcode bytes. An event too short
  // to hold a status is treated as failed.
  const uint8_t status = event.size() >= 6 ? event[5] : 0xFF;
  std::shared_ptr<IBluetoothCccCallback> owner;
  size_t n = 0;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // The length before removal separates an empty queue from an entry with a null owner, which a
    // remove command leaves; both give a null owner below.
    n = state.sent.size();
    if (n > 0) {
      owner = state.sent.front();
      state.sent.pop_front();
    }
  }
  if (status == 0) {
    LOG(INFO) << "OnEventReceive: (" << n << ") Recv Success VSE <" << EventText(event) << ">";
  } else {
    LOG(WARNING) << "OnEventReceive: (" << n << ") Recv Failure VSE <" << EventText(event) << ">";
  }
  if (n == 0) return false;  // the stack's own command
  // Called after the mutex is released, so a slow client does not block registrations or a client
  // that registers again from here.
  if (owner != nullptr && !owner->onRegistered(status == 0).isOk()) {
    LOG(WARNING) << "OnEventReceive: Unable to callback timesync report";
  }
  return true;
}

// Reads a little-endian value: bytes 0x34 0x12 give 0x1234. The caller must have checked that at +
// 1 is within the event.
uint16_t Le16(const std::vector<uint8_t>& e, size_t at) { return e[at] | (e[at + 1] << 8); }

bool TimesyncEventWatcher::OnEventReceive(const std::vector<uint8_t>& event) {
  // Byte 2 is the first parameter, used here to tell timesync reports from other vendor events.
  if (event.size() < 3 || event[2] != 0xD0) return false;
  LOG(INFO) << "handleCccSpecificEvent: Recv VSE <" << EventText(event) << ">";
  if (event.size() != kTimesyncEventSize) {
    LOG(ERROR) << "handleCccSpecificEvent: packet length not correct.";
    return false;
  }
  Address address;
  // The event carries the address lowest byte first in bytes 3 to 8, while Address keeps it in
  // printed order, so event[8] becomes address[0].
  for (size_t i = 0; i < 6; ++i) address[i] = event[8 - i];
  const auto direction = static_cast<Direction>(event[10]);
  uint64_t bluetooth_time = 0;
  for (size_t i = 0; i < 8; ++i) bluetooth_time |= static_cast<uint64_t>(event[11 + i]) << (8 * i);
  LmpEventId id;
  if (event[19] == 0x18) {
    id = LmpEventId::LL_PHY_UPDATE_IND;
  } else if (event[19] == 0xFF) {
    id = LmpEventId::CONNECT_IND;
  } else {
    // Returns before the toggle is looked at. With last_toggle 4, an unknown event at toggle 5 and
    // a known one at 6, the known one reads two stamps and keeps the second.
    LOG(WARNING) << "handleCccSpecificEvent: Unknown LMP event "
                 << static_cast<int>(static_cast<int8_t>(event[19])) << " report by controller";
    return false;
  }
  const uint8_t toggle = event[20];
  const uint16_t offset = Le16(event, 21);
  const uint16_t counter = Le16(event, 23);

  State& state = GetState();
  uint64_t t = 0;
  std::shared_ptr<IBluetoothCccCallback> callback;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // Each toggle step stands for one stamp in the node, so older stamps are read and discarded
    // and the last one read belongs to this event. From 254 to toggle 1 there are three reads,
    // through 255 and 0. An unchanged toggle reads nothing and leaves t at 0, which drops the
    // report.
    while (state.last_toggle != toggle) {
      t = getSystemTime();
      ++state.last_toggle;
    }
    // Looked up only after the stamps are read, so events without an interested client still keep
    // last_toggle in step with the node.
    auto it = state.registrations.find(address);
    if (it != state.registrations.end() && it->second.ids.count(id) > 0) {
      callback = it->second.callback;
    }
  }
  if (t == 0) {
    LOG(WARNING) << "handleCccSpecificEvent: Invalid system time, drop the report.";
    return true;
  }
  // A stamp earlier than the offset is kept as it is, never wrapped.
  const uint64_t system_time = t > offset ? t - offset : t;
  LOG(INFO) << "Recv address: <" << addressToString(address) << ">"
            << ", direction: " << DirectionText(direction) << ", lmp_event_id: "
            << (id == LmpEventId::CONNECT_IND ? "CONNECT_IND" : "LL_PHY_UPDATE_IND")
            << ", event_counter: " << counter << ", toggle_count: " << static_cast<int>(toggle)
            << ", timesync_offset: " << offset << ", bluetooth_time: " << bluetooth_time
            << ", system_time: " << system_time;
  // The shared_ptr copied under the mutex keeps the callback alive even if its registration is
  // erased before this call.
  if (callback != nullptr) {
    const Timestamp stamp{static_cast<int64_t>(system_time), static_cast<int64_t>(bluetooth_time)};
    if (!callback->onEventGenerated(stamp, address, direction, id, static_cast<int8_t>(counter))
             .isOk()) {
      LOG(WARNING) << "handleCccSpecificEvent: Unable to callback timesync report";
    }
  }
  return true;
}

}  // namespace

std::string addressToString(const Address& a) {
  return StringPrintf("%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
}

// Builds opcode, length, operation, reversed address and type; an add (operation 1) appends a zero
// byte and the event codes. The length byte leaves out the three header bytes: a remove has 1 + 6
// + 1 = 8, and an add with two codes has 9 + 2 = 11, or 14 bytes in total. Events are ignored for
// other operations.
std::vector<uint8_t> buildCommand(uint8_t operation, const Address& address, int8_t type,
                                  const std::vector<uint8_t>& events) {
  const bool add = operation == 1;
  std::vector<uint8_t> command;
  command.reserve(12 + events.size());
  command.push_back(static_cast<uint8_t>(kOpcode));
  command.push_back(static_cast<uint8_t>(kOpcode >> 8));
  command.push_back(static_cast<uint8_t>(add ? 9 + events.size() : 8));
  command.push_back(operation);
  for (size_t i = 0; i < 6; ++i) command.push_back(address[5 - i]);
  command.push_back(static_cast<uint8_t>(type));
  if (add) {
    command.push_back(0x00);
    for (uint8_t code : events) command.push_back(code);
  }
  return command;
}

// Translates ids to the same codes the timesync watcher compares with byte 19 of an event. Ids
// other than these two add no code, and duplicates are kept.
std::vector<uint8_t> buildAddCommand(const Address& address, int8_t type,
                                     const std::vector<LmpEventId>& ids) {
  std::vector<uint8_t> codes;
  for (LmpEventId id : ids) {
    if (id == LmpEventId::CONNECT_IND) codes.push_back(0xFF);
    if (id == LmpEventId::LL_PHY_UPDATE_IND) codes.push_back(0x18);
  }
  // The one-byte parameter length holds 9 + the codes.
  if (codes.size() > 246) {
    LOG(ERROR) << "buildCommand: too many events in input.";
    codes.resize(246);
  }
  return buildCommand(1, address, type, codes);
}

// Takes the next stamp from the node, or 0 when it cannot be opened, has no data or holds no
// number. Callers treat 0 as "no stamp".
uint64_t getSystemTime() {
  const int fd = platform::OpenPath("/proc/bluetooth/timesync", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    LOG(WARNING) << "getSystemTime" << "Unable to open Timesync";
    return 0;
  }
  // Twenty characters fit the largest 64-bit decimal number; the extra zeroed byte terminates the
  // string for strtoull.
  char buffer[21] = {};
  const ssize_t count = read(fd, buffer, 20);
  close(fd);
  if (count <= 0) return 0;
  // Base 0 lets the text's prefix choose the base, so both "16" and "0x10" give 16.
  return std::strtoull(buffer, nullptr, 0);
}

void BluetoothCcc::OnBluetoothEnabled(HciFlowControl* gateway) {
  LOG(DEBUG) << "OnBluetoothEnabled";
  State& state = GetState();
  state.gateway = gateway;
  if (gateway == nullptr) return;
  gateway->RegisterEventWatcher(&state.command_watcher);
  // The work is in the condition: stamps left from before are read away until the node yields 0,
  // so that the first report does not pick up an old one. The limit ends the loop if stamps keep
  // coming.
  for (int i = 0; i < kMaxDrainReads && getSystemTime() != 0; ++i) {
  }
}

void BluetoothCcc::OnBluetoothDisabled() {
  LOG(DEBUG) << "OnBluetoothDisabled";
  State& state = GetState();
  // Exchanging takes the pointer and clears it in one step, so later calls to register are refused
  // and a second disable does not unregister the watchers again. This happens before the mutex is
  // taken, to keep the lock order.
  HciFlowControl* gateway = state.gateway.exchange(nullptr);
  if (gateway != nullptr) {
    gateway->UnregisterEventWatcher(&state.command_watcher);
    gateway->UnregisterEventWatcher(&state.timesync_watcher);
  }
  std::lock_guard<std::mutex> lock(state.mutex);
  state.registrations.clear();
  for (const auto& record : state.death_records) {
    // Living clients are unlinked while their records still exist, because the link's cookie
    // points into the record freed by the clear below.
    if (!record->dead && AIBinder_unlinkToDeath(record->binder.get(), record->recipient.get(),
                                                record.get()) != STATUS_OK) {
      LOG(ERROR) << "Unable to unlink to death recipient";
    }
  }
  state.death_records.clear();
  // Commands of the closed session will never be answered.
  state.sent.clear();
  // Counting restarts from 0 for the next session, whose enabling first drains the node.
  state.last_toggle = 0;
}

ndk::ScopedAStatus BluetoothCcc::registerForLmpEvents(
    const std::shared_ptr<IBluetoothCccCallback>& callback, const Address& address,
    const std::vector<LmpEventId>& ids) {
  return registerForLmpEventsWithType(callback, address, 1, ids);
}

// Stores the registration before the command is sent, so a report that follows quickly already
// finds its client. The returned status only says the request was accepted; the controller's
// answer comes later through onRegistered.
ndk::ScopedAStatus BluetoothCcc::registerForLmpEventsWithType(
    const std::shared_ptr<IBluetoothCccCallback>& callback, const Address& address,
    int8_t address_type, const std::vector<LmpEventId>& ids) {
  State& state = GetState();
  HciFlowControl* gateway = state.gateway.load();
  if (gateway == nullptr || callback == nullptr || ids.empty()) {
    LOG(WARNING) << "registerForLmpEventsWithType: Unable to register for LMP events";
    return ndk::ScopedAStatus::fromExceptionCode(EX_NULL_POINTER);
  }
  LOG(INFO) << "registerForLmpEventsWithType: address: " << addressToString(address);
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // Read before Erase, which may empty the map. When the only registered address is registered
    // again, this stays false and the timesync watcher is not added a second time.
    const bool was_empty = state.registrations.empty();
    Erase(state, address);
    state.registrations[address] = {std::set<LmpEventId>(ids.begin(), ids.end()), callback};
    // Searched after Erase, which may just have removed this client's record along with its last
    // address; a new one is then created and linked.
    auto record = std::find_if(state.death_records.begin(), state.death_records.end(),
                               [&](const auto& r) { return r->callback == callback; });
    if (record != state.death_records.end()) {
      (*record)->addresses.insert(address);
    } else {
      auto created = std::make_shared<CallbackDeathRecipient>();
      created->callback = callback;
      created->binder = callback->asBinder();
      created->addresses.insert(address);
      created->recipient =
          ndk::ScopedAIBinder_DeathRecipient(AIBinder_DeathRecipient_new(&OnClientDied));
      if (AIBinder_linkToDeath(created->binder.get(), created->recipient.get(), created.get()) ==
          STATUS_OK) {
        state.death_records.push_back(created);
      } else {
        LOG(ERROR) << "Unable to link to death recipient";
      }
    }
    first = was_empty;
  }
  if (first) {
    LOG(INFO) << "registerForLmpEventsWithType Register for timesync event watcher";
    // Done outside the mutex because the gateway's mutex comes first in the lock order, and before
    // the command, so that the watcher is in place when reports start.
    gateway->RegisterEventWatcher(&state.timesync_watcher);
  }
  Send(state, gateway, buildAddCommand(address, address_type, ids), callback);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothCcc::unregisterLmpEvents(const Address& address) {
  return Unregister(address, 1);
}

ndk::ScopedAStatus BluetoothCcc::unregisterLmpEventsWithType(const Address& address,
                                                             int8_t address_type) {
  return Unregister(address, address_type);
}

ndk::ScopedAStatus BluetoothCcc::startPresenceReport(const std::shared_ptr<IBluetoothCccCallback>&,
                                                     const Address& address, int8_t, int8_t,
                                                     bool) {
  LOG(INFO) << "startPresenceReport: address: " << addressToString(address);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothCcc::stopPresenceReport(const Address&, int8_t) {
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothCcc::startConfidenceReport(
    const std::shared_ptr<IBluetoothCccCallback>&, int32_t connection_handle,
    const ::aidl::vendor::zorbel::bluetooth_ext::ConfidenceReportConfig&) {
  LOG(INFO) << "startConfidenceReport: connection handle: " << connection_handle;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothCcc::stopConfidenceReport(int32_t connection_handle) {
  LOG(INFO) << "stopConfidenceReport: connection handle: " << connection_handle;
  return ndk::ScopedAStatus::ok();
}

}  // namespace vendor::zorbel::bluetooth_ext::ccc::aidl::implementation
