// Tallies HCI traffic in windows that open with a packet and close after a quiet second, and keeps
// short histories for a dump. LogActivities checks the packet's size, updates the general packet
// window, and passes events and commands to handlers that maintain the advertising window and the
// table of connected handles. Three one-shot POSIX timers close the advertising, ACL and packet
// windows. The first two leave their closed records in pkt_, which HciPacketTimeout turns into one
// row of the packet log. Callers and timer threads share this state under one recursive mutex.
// Timers exist only between OnBluetoothEnabled and OnBluetoothDisabled.
#define LOG_TAG "bthal.activity"

#include "bthal/legacy/debug/bt_activities_logger.h"

#include <android-base/file.h>
#include <android-base/logging.h>
#include <android-base/stringprintf.h>
#include <signal.h>

#include <cerrno>
#include <cstring>

#include "bthal/legacy/debug/log_file.h"

namespace android::hardware::bluetooth::V1_1::velkhost {
namespace {

using android::base::StringPrintf;

// Indexed directly by the HCI status or reason code, so the order is fixed: entry 0x13 must remain
// "Remote User Terminated Connection". The table covers 0x00 to 0x19, and StatusText gives its
// fallback text from 0x1A upward.
constexpr const char* kStatusTexts[] = {
    "Success",
    "Unknown HCI Command",
    "Unknown Connection Identifier",
    "Hardware Failure",
    "Page Timeout",
    "Authentication Failure",
    "PIN or Key Missing",
    "Memory Capacity Exceeded",
    "Connection Timeout",
    "Connection Limit Exceeded",
    "Synchronous Connection Limit To A Device Exceeded",
    "Connection Already Exists",
    "Command Disallowed",
    "Connection Rejected due to Limited Resources",
    "Connection Rejected Due To Security Reasons",
    "Connection Rejected due to Unacceptable BD_ADDR",
    "Connection Accept Timeout Exceeded",
    "Unsupported Feature or Parameter Value",
    "Invalid HCI Command Parameters",
    "Remote User Terminated Connection",
    "Remote Device Terminated Connection due to Low Resources",
    "Remote Device Terminated Connection due to Power Off",
    "Connection Terminated By Local Host",
    "Repeated Attempts",
    "Pairing Not Allowed",
    "Unknown LMP PDU",
};

// Appends to a history, first dropping the oldest when it is full.
template <typename T>
void PushBounded(std::list<T>& history, const T& item, size_t limit) {
  // The limit must be at least 1, because with 0 this would pop from an empty list. Room is made
  // before appending, so the list never grows beyond the limit through this helper.
  if (history.size() >= limit) history.pop_front();
  history.push_back(item);
}

std::string StatusText(uint8_t status) {
  return status < std::size(kStatusTexts) ? kStatusTexts[status] : "Unknown result code";
}

// The two most significant bytes stay masked.
std::string AddressText(const std::vector<uint8_t>& packet, size_t lsb) {
  return StringPrintf("XX:XX:%02hhx:%02hhx:%02hhx:%02hhx", packet[lsb + 3], packet[lsb + 2],
                      packet[lsb + 1], packet[lsb]);
}

// Reads a little-endian 12-bit connection handle. The upper four bits of the second byte are
// dropped because an ACL header keeps its packet flags there: bytes 0x0B 0x20 give handle 0x00B.
// Both bytes must exist, which RequiredSize establishes beforehand.
uint16_t Handle(const std::vector<uint8_t>& packet, size_t at) {
  return static_cast<uint16_t>(packet[at] | ((packet[at + 1] & 0x0F) << 8));
}

uint16_t Le16(const std::vector<uint8_t>& packet, size_t at) {
  return static_cast<uint16_t>(packet[at] | (packet[at + 1] << 8));
}

// The bytes a packet needs for the fields read at fixed offsets.
size_t RequiredSize(BtActivityPacketType type, const std::vector<uint8_t>& packet) {
  // The handlers index packets without checks of their own, so a new fixed-offset read in them
  // needs a matching size here. Packets start at the opcode, event code or ACL handle, with no
  // transport type byte in front.
  switch (type) {
    case kCommandSent: {
      if (packet.size() < 3) return 3;
      const uint16_t opcode = Le16(packet, 0);
      // The scan window is the last field read, at bytes 9 and 10, hence 11 bytes.
      if (opcode == 0x2041) return 11;
      if (opcode == 0x2042) return 4;
      return 3;
    }
    case kEventReceived:
      if (packet.size() < 2) return 2;
      switch (packet[0]) {
        case 0x03:
          // The address begins at byte 5 and is six bytes long, so it ends at byte 10. The
          // disconnect case below needs 6 because its reason code is at byte 5.
          return 11;
        case 0x05:
          return 6;
        case 0x3E:
          // The subevent code must be present before it can select a size. For 0x0A the address
          // occupies bytes 8 to 13, which makes 14.
          if (packet.size() < 3) return 3;
          return packet[2] == 0x0A ? 14 : 3;
        default:
          return 2;
      }
    case kAclSent:
    case kAclReceived:
      return 2;
    default:
      // An unknown type passes with any size, so LogActivities still counts it in the packet
      // window before warning about it.
      return 0;
  }
}

// With SIGEV_THREAD these callbacks run on a thread of the C library, not on the thread that
// logged the packet. The timeout methods therefore take the mutex themselves.
void LeAdvTimerCallback(union sigval value) {
  static_cast<BtActivitiesLogger*>(value.sival_ptr)->LeAdvTimeout();
}
void AclDataTimerCallback(union sigval value) {
  static_cast<BtActivitiesLogger*>(value.sival_ptr)->AclDataTimeout();
}
void PktTimerCallback(union sigval value) {
  static_cast<BtActivitiesLogger*>(value.sival_ptr)->HciPacketTimeout();
}

}  // namespace

BtActivitiesLogger& BtActivitiesLogger::Get() {
  // The instance is allocated and not destroyed at process exit, so the raw pointer held by its
  // timers does not dangle during static destruction.
  static auto* logger = new BtActivitiesLogger();
  return *logger;
}

BtActivitiesLogger::BtActivitiesLogger(Clock now) : now_(std::move(now)) {}

BtActivitiesLogger::~BtActivitiesLogger() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  DeleteTimer(le_adv_timer_);
  DeleteTimer(acl_data_timer_);
  DeleteTimer(pkt_timer_);
  bluetooth_hal::os::CloseLogFileStream(stream_);
}

// Uses the injected clock, so tests can control durations. A negative difference becomes 0 rather
// than a huge unsigned number, and the 32-bit result wraps after about 49.7 days.
uint32_t BtActivitiesLogger::MillisSince(std::chrono::steady_clock::time_point start) {
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now_() - start).count();
  return millis > 0 ? static_cast<uint32_t>(millis) : 0;
}

void BtActivitiesLogger::LogActivities(BtActivityPacketType type,
                                       const std::vector<uint8_t>& packet) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // This runs before any window is touched, so a short packet neither opens a window nor postpones
  // a timer.
  if (packet.size() < RequiredSize(type, packet)) {
    LOG(WARNING) << "LogActivities: short packet of type " << static_cast<int>(type) << " ("
                 << packet.size() << " bytes) not counted";
    return;
  }
  // The first packet after a closed window opens a new one. The lists are cleared because an ACL
  // or advertising record may have been added after the last row was written, and it must not
  // appear in this window's row.
  if (!pkt_active_) {
    pkt_.acl.clear();
    pkt_.adv.clear();
    pkt_.packet_count = 0;
    pkt_.num_compl_pkt_count = 0;
    pkt_start_ = now_();
    // Idle time runs from the moment the previous window was closed, not from its last packet. If
    // the last packet came at 10 s, the timer closed the window at 11 s and the next packet
    // arrives at 15 s, idle_ms is 4000. The very first window reports 0.
    pkt_.idle_ms = has_previous_end_ ? static_cast<uint32_t>(std::max<int64_t>(
                                           0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  pkt_start_ - pkt_previous_end_)
                                                  .count()))
                                     : 0;
    pkt_.start_timestamp = log_message_timestamp();
    pkt_active_ = true;
  }
  ++pkt_.packet_count;
  switch (type) {
    case kAclSent:
    case kAclReceived:
      ++acl_.acl_count;
      if (!acl_active_) {
        // The handle is taken from the packet that opens the window. Packets for other links still
        // add to the same counts, so the recorded handle names only the first link seen.
        acl_.conn_handle = Handle(packet, 0);
        acl_start_ = now_();
        acl_.start_timestamp = log_message_timestamp();
        acl_active_ = true;
      }
      if (type == kAclSent) {
        ++acl_.acl_tx_count;
        // The directional totals grow with each packet, whereas total_acl_count grows only when
        // AclDataTimeout closes the window. The figures agree in a closed record.
        ++acl_.total_acl_tx_count;
      } else {
        ++acl_.acl_rx_count;
        ++acl_.total_acl_rx_count;
      }
      ArmTimer(acl_data_timer_, "acl_data_timer", "LogActivities");
      break;
    case kEventReceived:
      ++pkt_.evt_count;
      HandleEvent(packet);
      break;
    case kCommandSent:
      ++pkt_.cmd_count;
      HandleCommand(packet);
      break;
    default:
      LOG(WARNING) << "LogActivities: Unexpected Packet Type:" << static_cast<int>(type);
      break;
  }
  // Each accepted packet moves the expiry to one second from now, so the window closes only after
  // a full quiet second.
  ArmTimer(pkt_timer_, "pkt_timer", "LogActivities");
}

void BtActivitiesLogger::HandleEvent(const std::vector<uint8_t>& packet) {
  switch (packet[0]) {
    case 0x03: {
      tCONN_DEVICE device{Handle(packet, 3), AddressText(packet, 5), log_message_timestamp(),
                          StatusText(packet[2]), "Connect Complete"};
      // Only a successful connection enters the table, and a reused handle replaces the old
      // address. The history below records failed attempts too, with their status text.
      if (packet[2] == 0) {
        connected_devices_[device.conn_handle] = device.bda;
        LOG(INFO) << StringPrintf("CreateConnectCompleteEvent, conn_handle:%03hX, conn_bda: %s, "
                                  "conn_cnt: %zu",
                                  device.conn_handle, device.bda.c_str(),
                                  connected_devices_.size());
      }
      AddConnectionEvent(std::move(device));
      break;
    }
    case 0x05: {
      const uint16_t handle = Handle(packet, 3);
      const auto it = connected_devices_.find(handle);
      // The address is copied before the erase below, so the log and history can still show it; an
      // unknown handle gets an empty one. The text comes from the reason in byte 5, while byte 2
      // is the status that decides whether the link is removed.
      tCONN_DEVICE device{handle, it == connected_devices_.end() ? "" : it->second,
                          log_message_timestamp(), StatusText(packet[5]), "Disconnect Complete"};
      // A failed disconnection leaves the link up.
      if (packet[2] == 0 && it != connected_devices_.end()) connected_devices_.erase(it);
      LOG(INFO) << StringPrintf(
          "DisConnectCompleteEvent, conn_handle:%03hX, conn_bda: %s, conn_cnt: %zu", handle,
          device.bda.c_str(), connected_devices_.size());
      AddConnectionEvent(std::move(device));
      break;
    }
    case 0x13:
      ++pkt_.num_compl_pkt_count;
      break;
    case 0x3E:
      handle_ble_meta_event(packet);
      break;
    default:
      break;
  }
}

void BtActivitiesLogger::handle_ble_meta_event(const std::vector<uint8_t>& packet) {
  const uint8_t subevent = packet[2];
  // These are the LE advertising report and extended advertising report subevents. The count rises
  // by one per event, however many reports the event carries.
  if (subevent == 0x02 || subevent == 0x0D) {
    if (!adv_active_) {
      adv_start_ = now_();
      adv_.start_timestamp = log_message_timestamp();
      adv_active_ = true;
    }
    ++adv_.adv_count;
    ArmTimer(le_adv_timer_, "le_adv_timer", "handle_ble_meta_event");
  } else if (subevent == 0x0A && packet[3] == 0) {
    tCONN_DEVICE device{Handle(packet, 4), AddressText(packet, 8), log_message_timestamp(),
                        StatusText(packet[3]), "LE Enhanced Connection Complete"};
    connected_devices_[device.conn_handle] = device.bda;
    LOG(INFO) << StringPrintf(
        "%s: LE Enhanced Connection Complete, conn_handle:%03hX, conn_bda: %s, conn_cnt: %zu",
        "handle_ble_meta_event", device.conn_handle, device.bda.c_str(),
        connected_devices_.size());
    AddConnectionEvent(std::move(device));
  }
}

void BtActivitiesLogger::HandleCommand(const std::vector<uint8_t>& packet) {
  const uint16_t opcode = Le16(packet, 0);
  if (opcode == 0x2041) {
    const uint16_t interval = Le16(packet, 7);
    const uint16_t window = Le16(packet, 9);
    // Integer division, so the ratio is rounded down: interval 4096 and window 1024 give 4,
    // BALANCED, while 150 and 100 give 1, LOW_LATENCY. A zero window yields 0 and is reported as
    // another mode instead of dividing by zero.
    const int ratio = window == 0 ? 0 : interval / window;
    if (ratio == 10) {
      LOG(INFO) << "LogActivities: LOW_POWER ScanMode";
    } else if (ratio == 4) {
      LOG(INFO) << "LogActivities: BALANCED ScanMode";
    } else if (ratio == 1) {
      LOG(INFO) << "LogActivities: LOW_LATENCY ScanMode";
    } else {
      LOG(INFO) << "LogActivities: Other ScanMode, ratio:" << ratio;
    }
  } else if (opcode == 0x2043) {
    LOG(INFO) << "LogActivities: LE Extended Create Connection";
  } else if (opcode == 0x2042) {
    if (packet[3] == 0) {
      LOG(INFO) << StringPrintf("%s: Disable LE Scanning, 0x%2hx", "LogActivities", opcode);
    } else if (packet[3] == 1) {
      LOG(INFO) << StringPrintf("%s: Enable LE Scanning, 0x%2hx", "LogActivities", opcode);
    } else {
      LOG(INFO) << "LogActivities: Invalid Parameter of LE_Set_Scan_Enable";
    }
  }
}

void BtActivitiesLogger::AddConnectionEvent(tCONN_DEVICE device) {
  PushBounded(connection_history_, device, kConnectionHistoryLimit);
}

// Closes the ACL window, whether called by the timer or by a forced update. If the window is
// already closed, the flag is clear and nothing is recorded twice. The duration runs up to this
// call, so a window closed by the timer includes the final quiet second.
void BtActivitiesLogger::AclDataTimeout() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (acl_active_) {
    acl_.duration_ms = MillisSince(acl_start_);
    acl_.end_timestamp = log_message_timestamp();
    // The total is updated before the record is copied, and the window counts are cleared only
    // after both copies are made. Changing this order would store stale totals or empty counts.
    acl_.total_acl_count += acl_.acl_count;
    LOG(INFO) << "bt_power: AclDataStat: " << acl_.start_timestamp << " - " << acl_.end_timestamp
              << ", conn_handle: " << acl_.conn_handle << ", duration: " << acl_.duration_ms
              << ", acl_data_count: " << acl_.acl_count
              << ", acl_tx_data_count: " << acl_.acl_tx_count
              << ", acl_rx_data_count: " << acl_.acl_rx_count
              << ", total_acl_data_count: " << acl_.total_acl_count;
    // Only windows longer than a minute enter the dump history: 60000 ms is left out, 60001 ms is
    // kept. Every closed window still goes to pkt_ for the packet log.
    if (acl_.duration_ms > 60000) PushBounded(acl_history_, acl_, kHistoryLimit);
    pkt_.acl.push_back(acl_);
    acl_active_ = false;
    acl_.acl_count = acl_.acl_tx_count = acl_.acl_rx_count = 0;
  }
  DisarmTimer(acl_data_timer_);
}

// Works like AclDataTimeout for advertising events. It logs pkt_.evt_count, so it has to run
// before HciPacketTimeout clears that count when both are forced.
void BtActivitiesLogger::LeAdvTimeout() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (adv_active_) {
    adv_.duration_ms = MillisSince(adv_start_);
    adv_.end_timestamp = log_message_timestamp();
    adv_.total_adv_count += adv_.adv_count;
    LOG(INFO) << "bt_power: LeAdvStat: " << adv_.start_timestamp << " - " << adv_.end_timestamp
              << ", duration: " << adv_.duration_ms << ", le_adv_count: " << adv_.adv_count
              << ", total_le_adv_count: " << adv_.total_adv_count
              << ", total_event_count: " << pkt_.evt_count;
    if (adv_.duration_ms > 60000) PushBounded(adv_history_, adv_, kHistoryLimit);
    pkt_.adv.push_back(adv_);
    adv_active_ = false;
    adv_.adv_count = 0;
  }
  DisarmTimer(le_adv_timer_);
}

void BtActivitiesLogger::HciPacketTimeout() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (pkt_active_) {
    pkt_previous_end_ = now_();
    has_previous_end_ = true;
    pkt_.duration_ms = MillisSince(pkt_start_);
    pkt_.total_packet_count += pkt_.packet_count;
    pkt_.end_timestamp = log_message_timestamp();
    UpdateHciPacketStat(pkt_);
    const uint64_t total = pkt_.total_packet_count;
    // The row has been written, so everything is reset except the running total, which must carry
    // over to the next window.
    pkt_ = pkt_activities_t{};
    pkt_.total_packet_count = total;
    pkt_active_ = false;
  }
  pkt_.cmd_count = 0;
  pkt_.evt_count = 0;
  DisarmTimer(pkt_timer_);
}

// Writes one comma-separated row whose columns must match the header in
// open_new_hci_packet_log_file. One packet window can contain several ACL or advertising windows,
// for instance when ACL data pauses for two seconds while events continue. Durations and counts
// are then summed, the start time and handle come from the first record, and the totals from the
// last.
void BtActivitiesLogger::UpdateHciPacketStat(const pkt_activities_t& r) {
  std::string line = r.start_timestamp + ", " + r.end_timestamp + ", " +
                     std::to_string(r.duration_ms) + ", " + std::to_string(r.idle_ms) + ", " +
                     std::to_string(r.packet_count) + ", " + std::to_string(r.total_packet_count);
  if (r.adv.empty()) {
    // The placeholders keep the column count constant. The 0 in the total column means no
    // advertising window closed in this period, not that the running total is 0; the ACL
    // placeholder below works the same way.
    line += ", ble_adv:, --:--:--:--, 0, 0, 0";
  } else {
    uint64_t duration = 0, count = 0;
    for (const auto& adv : r.adv) {
      duration += adv.duration_ms;
      count += adv.adv_count;
    }
    line += " , ble_adv:," + r.adv.front().start_timestamp + ", " + std::to_string(duration) +
            ", " + std::to_string(count) + ", " + std::to_string(r.adv.back().total_adv_count);
  }
  if (r.acl.empty()) {
    line += ", acl_data:, --:--:--:--, 0, 0, 0, 0, 0, 0, 0, 0";
  } else {
    uint64_t duration = 0, count = 0, tx = 0, rx = 0;
    for (const auto& acl : r.acl) {
      duration += acl.duration_ms;
      count += acl.acl_count;
      tx += acl.acl_tx_count;
      rx += acl.acl_rx_count;
    }
    const acl_data_activities_t& last = r.acl.back();
    line += " , acl_data:," + r.acl.front().start_timestamp + ", " + std::to_string(duration) +
            ", " + std::to_string(r.acl.front().conn_handle) + ", " + std::to_string(count) +
            ", " + std::to_string(tx) + ", " + std::to_string(rx) + ", " +
            std::to_string(last.total_acl_count) + ", " + std::to_string(last.total_acl_tx_count) +
            ", " + std::to_string(last.total_acl_rx_count);
  }
  line += " , cmd/evt:," + std::to_string(r.cmd_count) + ", " + std::to_string(r.evt_count) +
          ", " + std::to_string(r.num_compl_pkt_count) + "\n";
  stream_ << line;
  if (!stream_.is_open() || !stream_.flush()) {
    LOG(ERROR) << "UpdateHciPacketStat: Failed to flush, error: \"" << strerror(errno) << "\"";
  }
}

void BtActivitiesLogger::open_new_hci_packet_log_file() {
  LOG(INFO) << "open_new_hci_packet_log_file";
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  packet_log_path_ = kPacketLogPath;
  bluetooth_hal::os::CloseLogFileStream(stream_);
  // Error bits from a failed write to the previous file would otherwise stay on the reused stream
  // object.
  stream_.clear();
  os::CreateLogFile(packet_log_path_, stream_);
  stream_ << "start_timestamp, end_timestamp, pkt_duration (ms), idle_delta, packet_count, "
             "total_packet_count, ble_adv:, adv_timestamp, adv_duration (ms), adv_count, "
             "total_adv_count, acl_data:, acl_timestamp, acl_duration (ms), acl_conn_handle, "
             "acl_data_count, acl_tx_count, acl_rx_count, total_acl_data_count, "
             "total_acl_tx_count, total_acl_rx_count, cmd/evt:, cmd_count, evt_count, "
             "num_compl_pkt_evt_count\n";
  if (!stream_.is_open() || !stream_.flush()) {
    LOG(ERROR) << "Failed to flush, error: \"" << strerror(errno) << "\"";
  }
}

void BtActivitiesLogger::UpdateBthalWakelockStat(const bthal_wakelock_stat_t& stat) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  LOG(INFO) << "bt_power: TxWakeLockStat: " << stat.start_timestamp << " - "
            << stat.end_timestamp << ", duration: " << stat.duration_ms
            << ", tx_packet_count: " << stat.tx_packet_count
            << ", total_tx_packet_count: " << stat.total_tx_packet_count;
  // Unlike ACL and advertising windows, wakelock records are kept whatever their duration.
  PushBounded(wakelock_history_, stat, kHistoryLimit);
}

void BtActivitiesLogger::OnBluetoothEnabled() {
  LOG(INFO) << "OnBluetoothEnabled";
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The running totals start again from zero on each enable, while the histories are left in
  // place.
  adv_ = ble_adv_activities_t{};
  acl_ = acl_data_activities_t{};
  pkt_ = pkt_activities_t{};
  CreateTimer(le_adv_timer_, LeAdvTimerCallback, "le_adv_timer");
  CreateTimer(acl_data_timer_, AclDataTimerCallback, "acl_data_timer");
  CreateTimer(pkt_timer_, PktTimerCallback, "pkt_timer");
  enabled_ = true;
}

void BtActivitiesLogger::OnBluetoothDisabled() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Clearing the flag and deleting the timers stops further arming; the calls below then close by
  // hand whatever is still open. They lock the mutex again, which is why it is recursive.
  enabled_ = false;
  DeleteTimer(le_adv_timer_);
  DeleteTimer(acl_data_timer_);
  DeleteTimer(pkt_timer_);
  // Advertising and ACL windows must close first, because they add their records to pkt_ and
  // HciPacketTimeout then writes and clears it.
  LeAdvTimeout();
  AclDataTimeout();
  HciPacketTimeout();
  const uint64_t total = pkt_.total_packet_count;
  // If no packet window was open, HciPacketTimeout left pkt_ untouched, and records just added to
  // it would remain. This drops them and keeps the total.
  pkt_ = pkt_activities_t{};
  pkt_.total_packet_count = total;
  LOG(INFO) << "OnBluetoothDisabled";
}

void BtActivitiesLogger::ForceUpdating() {
  LOG(INFO) << "ForceUpdating";
  // Same order as in OnBluetoothDisabled, so that the last ACL and advertising records reach the
  // row written by the third call.
  LeAdvTimeout();
  AclDataTimeout();
  HciPacketTimeout();
}

void BtActivitiesLogger::StopLogging() {
  LOG(INFO) << "StopLogging";
  // The open windows are flushed before the stream is closed, otherwise their row would have no
  // file to go to.
  ForceUpdating();
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  bluetooth_hal::os::CloseLogFileStream(stream_);
}

void BtActivitiesLogger::CreateTimer(Timer& timer, void (*callback)(union sigval),
                                     const char* name) {
  // Makes a repeated enable harmless to existing timers. If creation fails, the timer stays
  // unmarked and ArmTimer ignores it, so its window closes only through ForceUpdating or
  // OnBluetoothDisabled.
  if (timer.created) return;
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD;
  event.sigev_value.sival_ptr = this;
  event.sigev_notify_function = callback;
  // The monotonic clock is unaffected by wall-clock changes, and on Linux it stands still while
  // the system is suspended.
  if (timer_create(CLOCK_MONOTONIC, &event, &timer.id) != 0) {
    LOG(ERROR) << "OnBluetoothEnabled: cannot create " << name << "!";
    return;
  }
  timer.created = true;
}

void BtActivitiesLogger::ArmTimer(Timer& timer, const char* name, const char* function) {
  if (!timer.created || !enabled_) return;
  itimerspec spec{};
  // A relative one-shot expiry: the interval stays zero, so it does not repeat. Setting it again
  // replaces any pending expiry.
  spec.it_value.tv_sec = 1;
  if (timer_settime(timer.id, 0, &spec, nullptr) != 0) {
    LOG(ERROR) << function << ": cannot arm " << name << "!";
  }
}

void BtActivitiesLogger::DisarmTimer(Timer& timer) {
  if (!timer.created || !enabled_) return;
  // An all-zero value disarms a POSIX timer.
  itimerspec spec{};
  timer_settime(timer.id, 0, &spec, nullptr);
}

void BtActivitiesLogger::DeleteTimer(Timer& timer) {
  // The created flag allows repeated calls, such as the destructor running after
  // OnBluetoothDisabled.
  if (!timer.created) return;
  itimerspec spec{};
  timer_settime(timer.id, 0, &spec, nullptr);
  timer_delete(timer.id);
  timer.created = false;
}

// Builds the whole report under the lock and writes it in one go. It reads only the histories, so
// a window that is still open does not appear.
void BtActivitiesLogger::DumpBtActivitiesStatistics(int fd) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::string stars(45, '*');
  const std::string rule(45, '=');
  std::string text = stars + "\n*   Begin Of Bluetooth Activities Reports   *\n" + stars + "\n";
  text += rule + "\n 1. Connected devices Report :\n" + rule + "\n";
  text += "handle, bt_address, timestamp, rcvd_event, event_status\n";
  // These are the recorded connect and disconnect events, oldest first, not the links that are up
  // now.
  for (const tCONN_DEVICE& d : connection_history_) {
    text += std::to_string(d.conn_handle) + ", " + d.bda + ", " + d.timestamp + ", " +
            d.rcvd_event + ", " + d.event_status + "\n";
    LOG(INFO) << StringPrintf(
        "%s: HCI_ACL: conn_handle: %03hx, bda: %s, created_timestamp: %s, rcvd_event: %s, "
        "event_status: %s",
        "DumpBtActivitiesStatistics", d.conn_handle, d.bda.c_str(), d.timestamp.c_str(),
        d.rcvd_event.c_str(), d.event_status.c_str());
  }
  text += rule + "\n 2. BtHal Tx Wakelock Report :\n" + rule + "\n";
  text += "start_timestamp, end_timestamp, during, tx_packet_count, total tx_packet_count\n";
  for (const auto& w : wakelock_history_) {
    text += w.start_timestamp + ", " + w.end_timestamp + ", " + std::to_string(w.duration_ms) +
            ", " + std::to_string(w.tx_packet_count) + ", " +
            std::to_string(w.total_tx_packet_count) + "\n";
  }
  text += rule + "\n 3. BtHal ACL Data Report :\n" + rule + "\n";
  text += "start_timestamp, end_timestamp, conn_handle, during, acl_data_count, "
          "acl_tx_data_count, acl_rx_data_count, total_acl_data_count, total_acl_tx_data_count, "
          "total_acl_rx_data_count\n";
  for (const auto& a : acl_history_) {
    text += a.start_timestamp + ", " + a.end_timestamp + ", " + std::to_string(a.conn_handle) +
            ", " + std::to_string(a.duration_ms) + ", " + std::to_string(a.acl_count) + ", " +
            std::to_string(a.acl_tx_count) + ", " + std::to_string(a.acl_rx_count) + ", " +
            std::to_string(a.total_acl_count) + ", " + std::to_string(a.total_acl_tx_count) +
            ", " + std::to_string(a.total_acl_rx_count) + "\n";
  }
  text += rule + "\n 4. BLE Advertising Report :\n" + rule + "\n";
  text += "start_timestamp, end_timestamp, duration, le_adv_count, total le_adv_count\n";
  for (const auto& a : adv_history_) {
    text += a.start_timestamp + ", " + a.end_timestamp + ", " + std::to_string(a.duration_ms) +
            ", " + std::to_string(a.adv_count) + ", " + std::to_string(a.total_adv_count) + "\n";
  }
  text += stars + "\n*    End Of Bluetooth Activities Reports    *\n" + stars + "\n";
  (void)android::base::WriteFully(fd, text.data(), text.size());
}

bool BtActivitiesLogger::HasConnectedDevices() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  LOG(INFO) << "connected device count: " << connected_devices_.size();
  return !connected_devices_.empty();
}

// Expects the bare 12-bit handle, as stored by Handle. A raw ACL header value with flags, such as
// 0x200B, would not match the entry for 0x00B.
bool BtActivitiesLogger::IsValidConnectedHandle(uint16_t handle) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return connected_devices_.count(handle) != 0;
}

// This and the getters below return copies made under the lock, so callers can read them while
// logging continues.
std::vector<tCONN_DEVICE> BtActivitiesLogger::ConnectionHistory() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return {connection_history_.begin(), connection_history_.end()};
}

std::vector<acl_data_activities_t> BtActivitiesLogger::AclHistory() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return {acl_history_.begin(), acl_history_.end()};
}

std::vector<ble_adv_activities_t> BtActivitiesLogger::AdvHistory() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return {adv_history_.begin(), adv_history_.end()};
}

std::map<uint16_t, std::string> BtActivitiesLogger::ConnectedDevices() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return connected_devices_;
}

}  // namespace android::hardware::bluetooth::V1_1::velkhost
