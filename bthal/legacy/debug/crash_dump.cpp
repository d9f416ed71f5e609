// Writes the files that describe a Bluetooth crash and decides which controller events cause them.
// Hardware errors, debug info fragments and BQR reports arrive through the handlers, which call
// start_crash_dump; it claims a timestamp that names every file of that crash. Firmware and CHRE
// fragments are then stored under the same timestamp, and the snoop logs are copied next to them.
// As long as the timestamp is set, further triggers add fragments but start no second dump. A
// one-second timer, armed by the controller's debug command, forces a dump if no event has led to
// one.
#define LOG_TAG "bthal.debug_central"

// The crash dumps of the legacy debug centre and the event handlers that
// start them.

#include <android-base/file.h>
#include <android-base/logging.h>
#include <android-base/stringprintf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "bthal/legacy/conf/config.h"
#include "bthal/legacy/debug/bqr_parsers.h"
#include "bthal/legacy/debug/bt_bqr_energy_recorder.h"
#include "bthal/legacy/debug/debug_central.h"
#include "bthal/legacy/debug/log_file.h"
#include "bthal/legacy/debug/vnd_snoop_logger.h"
#include "bthal/legacy/hci/btbcm_protocol.h"
#include "bthal/legacy/hci/shim.h"
#include "platform/paths/path_resolver.h"

namespace android::hardware::bluetooth::V1_1::velkhost::debug {
namespace {

using android::base::StringPrintf;

// The socdump and chredump names below extend this prefix, so a search for "coredump_bt_" finds
// all three kinds of file.
constexpr char kCoredumpPrefix[] = "/data/vendor/ssrdump/coredump/coredump_bt_";
constexpr char kCrashInfoPrefix[] = "/data/vendor/ssrdump/crashinfo_bt_";
constexpr char kSocdumpPrefix[] = "/data/vendor/ssrdump/coredump/coredump_bt_socdump_";
constexpr char kChredumpPrefix[] = "/data/vendor/ssrdump/coredump/coredump_bt_chredump_";
constexpr char kSnoopBackupPrefix[] = "/data/vendor/bluetooth/backup_btsnoop_hci_vnd.log";

constexpr uint8_t kSubEventDebugInfo = 0x57;
constexpr uint8_t kSubEventBqr = 0x58;
constexpr int kDebugInfoLogLimit = 20;

// Both counters belong to the process and start again from zero when it restarts.
std::atomic<int> g_debug_info_count{0};
std::atomic<int> g_crash_count{0};

int OpenDumpFile(const std::string& path, int flags, mode_t mode) {
  // Retries when a signal interrupts the open, and keeps the descriptor from leaking into child
  // processes. The mode matters only together with O_CREAT.
  return TEMP_FAILURE_RETRY(open(platform::ResolvePath(path).c_str(), flags | O_CLOEXEC, mode));
}

}  // namespace

// An empty string means that no dump has been claimed, and the handlers test for exactly that.
// Returning a copy lets callers use it without the lock.
std::string DebugCentral::CoredumpTimestamp() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return coredump_timestamp_;
}

void DebugCentral::SetRestartCleanup(std::function<void()> cleanup) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  restart_cleanup_ = std::move(cleanup);
}

void DebugCentral::SetThreadDaemonRunning(std::function<bool()> running) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  thread_daemon_running_ = std::move(running);
}

void DebugCentral::SetKillForTesting(std::function<void()> kill) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  kill_ = std::move(kill);
}

// Runs the registered cleanup and then kills the process. SIGKILL cannot be caught, so no
// destructors or exit handlers run and whatever must be released belongs in the cleanup.
void DebugCentral::restart_for_recovery() {
  std::function<void()> cleanup, kill_self;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Copied under the lock but called outside it, so the callbacks can take other locks, or wait
    // for threads that need this one.
    cleanup = restart_cleanup_;
    kill_self = kill_;
  }
  if (cleanup) cleanup();
  if (kill_self) {
    kill_self();
    return;
  }
  kill(getpid(), SIGKILL);
}

// Writes the coredump and, unless silent, a crashinfo text file as well. Just the claim is made
// under the lock; the slow file work runs without it.
void DebugCentral::start_crash_dump(bool silent, const std::string& reason) {
  std::string timestamp;
  {
    // Claimed once under the lock, so two triggers never both write.
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!coredump_timestamp_.empty()) return;
    LOG(ERROR) << StringPrintf("%s: reason: %s, silent_report:%d", "start_crash_dump",
                               reason.c_str(), silent);
    // Stays set even if a file cannot be opened below, so a failed dump is not tried again until
    // StopMonitor clears it.
    coredump_timestamp_ = record_create_timestamp();
    timestamp = coredump_timestamp_;
  }
  const std::string coredump = kCoredumpPrefix + timestamp + ".bin";
  LOG(WARNING) << StringPrintf("%s: Starting to generate Bluetooth ssrdump files: %s",
                               "start_crash_dump", coredump.c_str());
  int fd = OpenDumpFile(coredump, O_RDWR | O_CREAT | O_SYNC, 0644);
  if (fd < 0) {
    LOG(ERROR) << StringPrintf("%s: Failed to open coredump file: %s, failed: %s (%d)\n",
                               "start_crash_dump", coredump.c_str(), strerror(errno), errno);
    return;
  }
  // Makes the finished file read-only for everybody. The descriptor was opened for writing before
  // this, so the writes below still work.
  fchmod(fd, 0444);
  const std::string head = "DUMP REASON: " + reason + " - occurred at " + timestamp + "\n";
  (void)android::base::WriteFully(fd, head.data(), head.size());
  // Takes the centre's lock itself, after reading the local name without it, which is one more
  // reason not to hold the lock here.
  const std::string hal_log = dump_hal_log();
  (void)android::base::WriteFully(fd, hal_log.data(), hal_log.size());
  LOG(INFO) << StringPrintf("%s: Request to get Transport Layer Debug Dump", "start_crash_dump");
  hci::shim::GetTlDebugDump(fd, UartDebugPort(), "dev/logbuffer_btlpm");
  close(fd);
  // A silent dump ends here, so it leaves a coredump but no crashinfo file and does not raise the
  // crash count.
  if (silent) return;

  const std::string crashinfo = kCrashInfoPrefix + timestamp + ".txt";
  fd = OpenDumpFile(crashinfo, O_RDWR | O_CREAT | O_SYNC, 0644);
  if (fd < 0) {
    LOG(ERROR) << StringPrintf("%s: Failed to open crashinfo file: %s, failed: %s (%d)\n",
                               "start_crash_dump", crashinfo.c_str(), strerror(errno), errno);
    return;
  }
  fchmod(fd, 0444);
  // The count rises when a crashinfo file has been opened, so the first one in a process says 1.
  const std::string info = "crash_reason: " + reason + "\ncrash_count: " +
                           std::to_string(++g_crash_count) + "\ntimestamp: " + timestamp + "\n";
  (void)android::base::WriteFully(fd, info.data(), info.size());
  close(fd);
}

bool DebugCentral::copy_file(const std::string& source, const std::string& destination) {
  android::base::unique_fd in(OpenDumpFile(source, O_RDONLY, 0));
  if (in < 0) {
    LOG(ERROR) << StringPrintf("%s: Error opening source file", "copy_file");
    return false;
  }
  android::base::unique_fd out(OpenDumpFile(destination, O_WRONLY | O_CREAT | O_TRUNC, 0644));
  if (out < 0) {
    LOG(ERROR) << StringPrintf("%s: Error opening destination file", "copy_file");
    return false;
  }
  uint8_t buffer[4096];
  ssize_t got;
  // The loop ends with 0 at the end of the file or -1 on a read error; the return statement at the
  // bottom tells the two apart.
  while ((got = TEMP_FAILURE_RETRY(read(in, buffer, sizeof(buffer)))) > 0) {
    if (!android::base::WriteFully(out, buffer, got)) return false;
  }
  struct stat info{};
  if (fstat(in, &info) != 0) {
    LOG(ERROR) << StringPrintf("%s: Error getting source file permissions", "copy_file");
    return false;
  }
  // The mask drops the file type and keeps the permission bits: 0100640 becomes 0640. fchmod is
  // also not subject to the umask, unlike the mode given to open.
  if (fchmod(out, info.st_mode & 07777) != 0) {
    LOG(ERROR) << StringPrintf("%s: Error setting destination file permissions", "copy_file");
    return false;
  }
  return got == 0;
}

// Copies the previous and the current snoop log to names that carry the timestamp, so a later
// rotation does not overwrite them. The timestamp is taken by value because an empty one is
// replaced here.
void DebugCentral::backup_logging_files_before_crash(std::string timestamp) {
  LOG(INFO) << "backup_logging_files_before_crash";
  if (timestamp.empty()) timestamp = record_create_timestamp();
  const std::string last = std::string(VndSnoopLogger::kLogPath) + ".last";
  // The result is ignored on purpose of order: a missing ".last" file is logged and the current
  // log is still copied.
  copy_file(last, std::string(kSnoopBackupPrefix) + ".last_" + timestamp);
  copy_file(VndSnoopLogger::kLogPath, std::string(kSnoopBackupPrefix) + "_" + timestamp);
}

// Opens the socdump of the given crash for appending and returns a descriptor that the caller must
// close, or -1.
int DebugCentral::open_firmware_dump_file(const std::string& timestamp) {
  const std::string path = kSocdumpPrefix + timestamp + ".bin";
  // O_APPEND lets the file be opened and closed for each fragment while the fragments still line
  // up in arrival order.
  const int fd = OpenDumpFile(path, O_WRONLY | O_CREAT | O_APPEND | O_SYNC, 0640);
  if (fd < 0) {
    LOG(ERROR) << StringPrintf("%s: Failed to open socdump file: %s, failed: %s (%d)\n",
                               "open_firmware_dump_file", path.c_str(), strerror(errno), errno);
    return -1;
  }
  // The umask may have removed bits from the mode given to open, so the final mode is set
  // explicitly. A failure is logged, but the descriptor remains usable.
  if (fchmod(fd, 0644) != 0) {
    LOG(ERROR) << StringPrintf("%s: unable to change file permissions %s",
                               "open_firmware_dump_file", path.c_str());
  }
  return fd;
}

void DebugCentral::append_firmware_dump(const std::vector<uint8_t>& event) {
  const int fd = open_firmware_dump_file(CoredumpTimestamp());
  if (fd < 0) return;
  (void)android::base::WriteFully(fd, event.data(), event.size());
  close(fd);
}

bool DebugCentral::handle_hw_error_event(const std::vector<uint8_t>& event) {
  LOG(ERROR) << "Received Hardware error event!";
  UpdateRecord(0x54, StringPrintf("%s: Received Hardware error event!", "operator()"));
  // Byte 0 is the event code and byte 1 the length, so the error code is byte 2. An event without
  // it still starts a dump.
  if (event.size() >= 3) LOG(ERROR) << StringPrintf("Error code=%02X", event[2]);
  // A hardware error answers the bring-up's first reset by design.
  start_crash_dump(BtBcmProtocol::Get().IsFirstReset(), "ControllerHwError (BtFw)");
  return false;
}

bool DebugCentral::handle_vendor_specific_event(const std::vector<uint8_t>& event) {
  // The sub-event is byte 2.
  if (event.size() < 3) {
    LOG(WARNING) << StringPrintf("%s: Invalid length of VS event!",
                                 "handle_vendor_specific_event");
    return false;
  }
  switch (event[2]) {
    // These two sub-events are answered with true and no further work.
    case 0x1B:
    case 0x6A:
      return true;
    case kSubEventDebugInfo:
      return handle_debug_info_event(event);
    case kSubEventBqr:
      return handle_bqr_event(event);
    default:
      return false;
  }
}

bool DebugCentral::handle_debug_info_event(const std::vector<uint8_t>& event) {
  // Caps the log, not the handling: a long dump arrives as many fragments, and from the 21st on
  // they are stored without this message.
  if (++g_debug_info_count <= kDebugInfoLogLimit) {
    LOG(WARNING) << StringPrintf("%s: Received Debug Info event!", "handle_debug_info_event");
  }
  if (event.size() < 9) {
    LOG(WARNING) << StringPrintf("%s: Invalid length of debug info event!",
                                 "handle_debug_info_event");
    return true;
  }
  // Called for each fragment, but the claimed timestamp makes it return at once after the first.
  // It must come before the file is opened, because the file name uses that timestamp.
  start_crash_dump(!is_hw_stage_supported(), "Debug Info Event (BtFw)");
  const bool last = event[5] != 0;
  if (last) {
    LOG(INFO) << StringPrintf("%s: Last soc dump fragment has been received",
                              "handle_debug_info_event");
    // Done before restart_for_recovery below, which does not return unless the kill was replaced.
    backup_logging_files_before_crash(CoredumpTimestamp());
  }
  // The whole event is appended, header bytes included, so a reader of the file has to skip them
  // for each fragment.
  const int fd = open_firmware_dump_file(CoredumpTimestamp());
  if (fd < 0) return true;
  (void)android::base::WriteFully(fd, event.data(), event.size());
  close(fd);
  if (last) {
    LOG(ERROR) << StringPrintf("%s: restart bthal service for recovery!",
                               "handle_debug_info_event");
    restart_for_recovery();
  }
  return true;
}

// Sorts quality reports by the report id in byte 3. The result goes back to the event watcher and
// differs between reports, so a new case has to choose it deliberately.
bool DebugCentral::handle_bqr_event(const std::vector<uint8_t>& event) {
  if (event.size() < 4) {
    LOG(WARNING) << StringPrintf("%s: Invalid length of BQR event!", "handle_bqr_event");
    return false;
  }
  switch (event[3]) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x07:
      bqr::ParseLinkQualityRelatedEvt(event);
      return false;
    case 0x05:
      return handle_root_inflammation(event);
    case 0x06:
      // With logging off the report is not parsed at all, so not even the readable log line
      // appears.
      if (!conf::Config::Get().BqrEnergyReportLogging) return true;
      BtBqrEnergyRecoder::Get().ParseBqrEnergyMonitorEvt(event);
      return false;
    case 0x09:
      bqr::ParseAdvanceRFStatsEvt(event);
      return false;
    case 0x0A:
      bqr::ParseAdvanceRFStatsEvt(event);
      return true;
    case 0x0B:
    case 0x0C:
      bqr::ParseControllerHealthMonitorEvt(event);
      return true;
    case 0x10:
      bqr::ParseVendorSpecificQualityEvt(event);
      return false;
    case 0x13:
      handle_bqr_fw_debug_data_dump(event);
      return true;
    case 0x14:
      handle_bqr_chre_debug_data_dump(event);
      return true;
    case 0x15:
      bqr::ParseUartDumpEvt(event);
      return true;
    case 0x20:
      bqr::ParseVendorSpecificTraceEvt(event);
      return false;
    default:
      LOG(WARNING) << StringPrintf("%s: Unhandle BQR event %d", "handle_bqr_event", event[3]);
      return false;
  }
}

bool DebugCentral::handle_root_inflammation(const std::vector<uint8_t>& event) {
  // The error code and the vendor error code are bytes 4 and 5.
  if (event.size() < 6) {
    LOG(WARNING) << StringPrintf("%s: Invalid length of BQR event!", "handle_bqr_event");
    return false;
  }
  const uint8_t error = event[4], vendor_error = event[5];
  LOG(ERROR) << StringPrintf("%s: Received Root Inflammation event! (0x%02hhX%02hhX)",
                             "handle_bqr_event", error, vendor_error);
  // When the crash is not to be reported, neither a dump nor a snoop backup is made.
  if (!report_ssr_crash(vendor_error)) return true;
  const std::string reason = "ControllerRootInflammed" + std::string(" (") +
                             StringPrintf("vendor_error: 0x%02hhX", vendor_error) + ")" + " - " +
                             get_error_code_string(vendor_error);
  start_crash_dump(false, reason);
  // Needs the timestamp that start_crash_dump has just claimed; with an empty one the copies would
  // get a time of their own and no longer match the coredump.
  backup_logging_files_before_crash(CoredumpTimestamp());
  return false;
}

void DebugCentral::handle_bqr_fw_debug_data_dump(const std::vector<uint8_t>& event) {
  // Normally the root inflammation event has claimed the timestamp. Without it the dump is started
  // here, since the append below builds its file name from it.
  if (CoredumpTimestamp().empty()) {
    LOG(ERROR) << StringPrintf("%s: did not receive Root Inflammation event before FW Dump!",
                               "handle_bqr_fw_debug_data_dump");
    start_crash_dump(!is_hw_stage_supported(),
                     "ControllerDebugInfoDataDumpWithoutRootInflammed (BtFw)");
  }
  append_firmware_dump(event);
}

void DebugCentral::handle_bqr_chre_debug_data_dump(const std::vector<uint8_t>& event) {
  constexpr char kFunction[] = "handle_bqr_chre_debug_data_dump";
  if (CoredumpTimestamp().empty()) {
    LOG(ERROR) << StringPrintf("%s: did not receive Root Inflammation event before CHRE Dump!",
                               kFunction);
    start_crash_dump(false, "ControllerDebugInfoDataDumpWithoutRootInflammed (BtChre)");
  }
  // Held to the end of the method, as the segment list and the timestamp are both used while the
  // file is written. The lock is recursive, but start_crash_dump above still runs without it.
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Segments are collected in memory and written together when the last one arrives, unlike
  // firmware fragments, which go to disk one by one.
  chre_segments_.push_back(event);
  // The last segment carries 0x5A00 in bytes 4 and 5 (big-endian).
  if (event.size() < 6 || (event[4] << 8 | event[5]) != 0x5A00) return;
  LOG(INFO) << StringPrintf("%s: Last Chre dump packet has been received", kFunction);
  const std::string path = kChredumpPrefix + coredump_timestamp_ + ".bin";
  const int fd = OpenDumpFile(path, O_WRONLY | O_CREAT | O_APPEND | O_SYNC, 0640);
  if (fd < 0) {
    LOG(ERROR) << StringPrintf("%s: Failed to open chredump file: %s, failed: %s (%d)\n",
                               "open_ukt_chre_dump_file", path.c_str(), strerror(errno), errno);
  } else if (fchmod(fd, 0644) != 0) {
    LOG(ERROR) << StringPrintf("%s: unable to change file permissions %s",
                               "open_ukt_chre_dump_file", path.c_str());
  }
  // A failed fchmod does not stop the write; just a failed open does, and the segments are then
  // dropped below.
  if (fd >= 0) {
    long total = 0;
    while (!chre_segments_.empty()) {
      const std::vector<uint8_t>& segment = chre_segments_.front();
      const ssize_t written = TEMP_FAILURE_RETRY(write(fd, segment.data(), segment.size()));
      if (written != static_cast<ssize_t>(segment.size())) {
        LOG(ERROR) << StringPrintf(
            "%s: actual write (%ld bytes) is not the same with expected write (%ld bytes) size.",
            kFunction, static_cast<long>(written), static_cast<long>(segment.size()));
      }
      // A failed write returns -1, which must not be subtracted from the total.
      if (written > 0) total += written;
      // Removed even after a short write, so the loop ends whatever the disk does. The reference
      // to the front segment is invalid from here on.
      chre_segments_.pop_front();
    }
    LOG(INFO) << StringPrintf("%s: total written %ld bytes", kFunction, total);
    close(fd);
  }
  if (!chre_segments_.empty()) {
    LOG(WARNING) << StringPrintf("%s: there are %lu segments not be saved", kFunction,
                                 static_cast<unsigned long>(chre_segments_.size()));
    chre_segments_.clear();
  }
}

// Tells whether a command is the controller debug command and, if so, starts the one-second wait
// for a dump. The result speaks of the opcode alone: it is true even when the timer cannot be
// created or armed.
bool DebugCentral::IsControllerDebugDumpOpcode(const std::vector<uint8_t>& command) {
  // The opcode is little-endian, so bytes 5B FD stand for 0xFD5B.
  if (command.size() < 2 || command[0] != 0x5B || command[1] != 0xFD) return false;
  LOG(WARNING) << " Sending Controller Debug Info Command";
  UpdateRecord(0x55, StringPrintf("%s: Sending Controller Debug Info command!",
                                  "IsControllerDebugDumpOpcode"));
  std::lock_guard<std::mutex> lock(timer_mutex_);
  // An existing timer is reused, so a repeated command sets the wait back to a full second instead
  // of creating another timer.
  if (!force_coredump_timer_created_) {
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD;
    event.sigev_notify_function = &DebugCentral::ForceGetCoredumpTimeout;
    event.sigev_value.sival_ptr = this;
    if (timer_create(CLOCK_MONOTONIC, &event, &force_coredump_timer_) != 0) {
      LOG(ERROR) << StringPrintf("%s: cannot create force_coredump_timer!",
                                 "IsControllerDebugDumpOpcode");
      return true;
    }
    force_coredump_timer_created_ = true;
  }
  // The interval stays zero, which makes the timer fire once.
  itimerspec delay{};
  delay.it_value.tv_sec = 1;
  if (timer_settime(force_coredump_timer_, 0, &delay, nullptr) != 0) {
    LOG(ERROR) << StringPrintf("%s: cannot arm force_coredump_timer!",
                               "IsControllerDebugDumpOpcode");
  }
  return true;
}

// Runs on a thread made for the timer, so it gets the object through the pointer stored in the
// timer's value.
void DebugCentral::ForceGetCoredumpTimeout(sigval value) {
  auto* centre = static_cast<DebugCentral*>(value.sival_ptr);
  if (centre->CoredumpTimestamp().empty()) {
    LOG(ERROR) << StringPrintf(
        "%s: force a coredump to be generated if it has not been generated for 1 sec",
        "ForceGetCoredumpTimeout");
    // If another trigger claims the timestamp after the check above, start_crash_dump sees that
    // under its lock and returns.
    centre->start_crash_dump(true, "Force Collect Coredump (BtFw)");
  }
  // Taken after the dump, so a new debug command does not have to wait for the file writes. The
  // flag is cleared with the deletion, and the next command then creates a fresh timer.
  std::lock_guard<std::mutex> lock(centre->timer_mutex_);
  if (centre->force_coredump_timer_created_) {
    LOG(WARNING) << StringPrintf("%s: delete force_coredump_timer", "ForceGetCoredumpTimeout");
    itimerspec off{};
    timer_settime(centre->force_coredump_timer_, 0, &off, nullptr);
    timer_delete(centre->force_coredump_timer_);
    centre->force_coredump_timer_created_ = false;
  }
}

}  // namespace android::hardware::bluetooth::V1_1::velkhost::debug
