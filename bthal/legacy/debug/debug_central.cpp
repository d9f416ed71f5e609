// Holds the shared state of the debug centre and the code that watches, records and reports.
// StartMonitor registers watchers whose callbacks lead to the crash handlers, and StopMonitor
// removes them and clears the crash state for the next session. Anchors add entries to a bounded
// history through UpdateRecord, and dump_hal_log prints it for both crash dumps and Dump. Errors
// found by the host go through ReportBqrError, which either restarts quietly or writes a dump
// first. Lock order matters: the gateway's mutex comes before the centre's lock, so watchers are
// created and destroyed without the latter.
#define LOG_TAG "bthal.debug_central"

#include "bthal/legacy/debug/debug_central.h"

#include <android-base/file.h>
#include <android-base/logging.h>
#include <android-base/properties.h>
#include <android-base/stringprintf.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

#include "bthal/legacy/conf/config.h"
#include "bthal/legacy/debug/bqr_parsers.h"
#include "bthal/legacy/debug/bt_activities_logger.h"
#include "bthal/legacy/debug/log_file.h"
#include "bthal/legacy/hci/btbcm_protocol.h"
#include "bthal/legacy/hci/shim.h"
#include "platform/paths/path_resolver.h"

namespace android::hardware::bluetooth::V1_1::velkhost::debug {
namespace {

using android::base::StringPrintf;

const std::string kRule(45, '=');
const std::string kStars(45, '*');

// The result is dropped, so a reader that closes the descriptor early costs output but does not
// stop the dump.
void WriteAll(int fd, const std::string& text) {
  (void)android::base::WriteFully(fd, text.data(), text.size());
}

}  // namespace

DebugEventWatcher::DebugEventWatcher(std::string name, uint8_t event_code, uint16_t opcode,
                                     Callback callback, hci::HciFlowControl* gateway)
    : HciEventWatcher(std::move(name), event_code, opcode, /*post=*/false, /*log=*/true),
      callback_(std::move(callback)),
      gateway_(gateway) {
  // Done in the body, after the members are set, because an event may arrive as soon as the
  // watcher is registered. The gateway must outlive the watcher, whose destructor uses it again.
  gateway_->RegisterEventWatcher(this);
}

// The body runs before the members are destroyed, so the callback still exists while the watcher
// is being removed.
DebugEventWatcher::~DebugEventWatcher() { gateway_->UnregisterEventWatcher(this); }

bool DebugEventWatcher::OnEventReceive(const std::vector<uint8_t>& event) {
  // An empty callback counts as false.
  return callback_ ? callback_(event) : false;
}

DebugCentral& DebugCentral::Get() {
  static auto* centre = new DebugCentral();
  return *centre;
}

// Stores the text twice: in the history, where the oldest entry makes room at the limit, and as
// the latest record of its kind. A rare anchor thus stays visible after the history has moved past
// it.
void DebugCentral::UpdateRecord(AnchorType kind, const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  Record record{text, log_message_timestamp()};
  if (history_.size() >= kHistoryLimit) history_.pop_front();
  history_.push_back(record);
  last_appearance_[kind] = std::move(record);
}

void DebugCentral::HasClientConnectWith(bool connected) {
  has_client_ = connected;
  LOG(INFO) << "HasClientConnectWith: has_client: " << connected;
}

// ReportBqrError hands this callback an event built by the host; an empty function turns that off.
void DebugCentral::SetNotifyCallback(std::function<void(const std::vector<uint8_t>&)> callback) {
  notify_cb_ = std::move(callback);
}

// Derives the kernel log buffer of a serial port from the port's name, keeping everything from the
// first digit on: "ttyXY16" gives "/dev/logbuffer_tty16". A name that is empty or has no digit
// leaves the old path in place.
void DebugCentral::SetBtUartDebugPort(const std::string& port) {
  if (port.empty()) {
    LOG(ERROR) << "SetBtUartDebugPort: uart port is empty!";
    return;
  }
  const size_t digit = port.find_first_of("0123456789");
  if (digit == std::string::npos) {
    LOG(ERROR) << "SetBtUartDebugPort: cannot found uart port!";
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(lock_);
  uart_log_path_ = "/dev/logbuffer_tty" + port.substr(digit);
  LOG(INFO) << "SetBtUartDebugPort: serial debug port: " << uart_log_path_;
}

std::string DebugCentral::UartDebugPort() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return uart_log_path_;
}

void DebugCentral::HealthTrack(const std::string& message) {
  LOG(WARNING) << ": " << message;
  // One writer at a time: the count, the rotation and the append belong together.
  std::lock_guard<std::mutex> health_lock(health_mutex_);
  const std::string host = platform::ResolvePath(kHealthLogPath);
  size_t lines = 0;
  {
    // Lives in its own block so that the file is closed again before it may be renamed.
    std::ifstream in(host);
    std::string line;
    while (in.is_open() && std::getline(in, line)) ++lines;
  }
  // Tested before the append, so a file that has reached the limit is moved away and the new
  // message starts a fresh one.
  if (lines >= kHealthLogLines) {
    LOG(INFO) << "HealthTrack" << " Log file exceeding " << kHealthLogLines
              << " records. rotate log file.";
    const std::string last = std::string(kHealthLogPath) + ".last";
    const std::string host_last = platform::ResolvePath(last);
    // On the first rotation there is no backup yet, so ENOENT is not an error.
    if (remove(host_last.c_str()) != 0 && errno != ENOENT) {
      LOG(ERROR) << StringPrintf("%s: Failed to remove old backup file: %s, errno: %s (%d)\n",
                                 "rotate_logfile", last.c_str(), strerror(errno), errno);
    }
    // If the rename fails, the message is still appended to the full file below, so it is not
    // lost.
    if (rename(host.c_str(), host_last.c_str()) != 0) {
      LOG(ERROR) << StringPrintf(
          "%s: Failed to rename log file to backup file: %s, errno: %s (%d)\n", "rotate_logfile",
          last.c_str(), strerror(errno), errno);
    } else {
      LOG(INFO) << StringPrintf("%s: Log file %s, rotated to %s.", "rotate_logfile",
                                kHealthLogPath, last.c_str());
    }
  }
  std::ofstream out(host, std::ios::app);
  if (!out.is_open()) {
    LOG(ERROR) << "HealthTrack" << " Failed to open file for writing: " << kHealthLogPath;
    return;
  }
  // Sets the mode whatever the umask was when the file was created.
  chmod(host.c_str(), 0644);
  const auto now = std::chrono::system_clock::now();
  const time_t seconds = std::chrono::system_clock::to_time_t(now);
  tm local{};
  localtime_r(&seconds, &local);
  char date[64];
  strftime(date, sizeof(date), "%Y-%m-%d %X.", &local);
  // time_t holds whole seconds, so the milliseconds are taken from the same time point. They are
  // padded to three digits: 7 ms is written as 007 after the dot.
  const int millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
      1000);
  out << " " << date << StringPrintf("%03d", millis) << " - " << message << "\n";
  out.close();
  LOG(INFO) << "HealthTrack" << " Message written to file: " << kHealthLogPath;
}

// Builds the text in memory and returns it, so the lock is not held while a caller writes to a
// descriptor.
std::string DebugCentral::dump_hal_log() {
  // Read before the centre's lock: the bring-up records under its own.
  const std::string local_name = BtBcmProtocol::Get().LocalName();
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::string text;
  text += kRule + "\nController Firmware Information\n" + kRule + "\n";
  text += local_name + "\n";
  text += kRule + "\nAnchors' Last Appear\n" + kRule + "\n";
  for (const auto& [kind, record] : last_appearance_) {
    text += "Timestamp of " + record.text + ": " + record.time + "\n";
  }
  text += kRule + "\nAnchors' History\n" + kRule + "\n";
  for (const Record& record : history_) text += record.time + ": " + record.text + "\n";
  return text;
}

void DebugCentral::dump_debugfs_to_fd(int fd, const std::string& path) {
  std::string text = kRule + "\nDebugfs:" + path + "\n" + kRule + "\n";
  std::string content;
  // Absolute paths go through the resolver; a relative one is opened as it stands, from the
  // working directory.
  const std::string host = path.starts_with("/") ? platform::ResolvePath(path) : path;
  if (android::base::ReadFileToString(host, &content)) {
    text += content;
  } else {
    // The failure is written into the dump too, so its reader can tell an unreadable file from an
    // empty one.
    text += "Fail to read debugfs: " + path + "\n";
  }
  WriteAll(fd, text);
}

void DebugCentral::collect_sscd_logs(int fd, const std::string& prefix,
                                     const std::string& directory) {
  DIR* dir = opendir(platform::ResolvePath(directory).c_str());
  if (dir == nullptr) {
    LOG(INFO) << "collect_sscd_logs: Failed to open directory, skip " << directory;
    return;
  }
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // The prefix test also skips the "." and ".." entries.
    if (!name.starts_with(prefix)) continue;
    LOG(INFO) << "collect_sscd_logs: Dumping " << name;
    std::string content;
    if (!android::base::ReadFileToString(platform::ResolvePath(directory + "/" + name),
                                         &content)) {
      // The message takes the place of the content, so the file still gets its BEGIN and END
      // marks.
      content = "File open failed: " + name;
    } else if (name.starts_with("coredump_bt_socdump_") ||
               name.starts_with("coredump_bt_chredump_")) {
      std::string hex;
      for (size_t i = 0; i < content.size(); ++i) {
        // These dumps are binary, so they are written as hex to keep the output readable as text.
        // The cast avoids sign extension: without it a byte of 0xF0 could print as fffffff0.
        hex += StringPrintf("%02x", static_cast<uint8_t>(content[i]));
        // Breaks the line after index 63, 127 and so on, which is 64 bytes or 128 hex digits.
        if (i % 64 == 63) hex += "\n";
      }
      content = std::move(hex);
    }
    WriteAll(fd, kStars + "\n\nBEGIN of LogFile: " + name + "\n\n" + kStars + "\n" + content +
                     "\n" + kStars + "\n\nEND of LogFile: " + name + "\n\n" + kStars + "\n\n");
  }
  closedir(dir);
}

// Keeps the two newest ".bin" files and deletes the rest. Coredump, socdump and chredump files
// share the prefix, so the limit counts them together, not two of each.
void DebugCentral::delete_coredump_files() {
  std::vector<std::pair<std::pair<time_t, long>, std::string>> files;
  DIR* dir = opendir(platform::ResolvePath(kCoredumpDir).c_str());
  if (dir != nullptr) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (!name.starts_with("coredump_bt_") || !name.ends_with(".bin")) continue;
      struct stat info{};
      const std::string path = std::string(kCoredumpDir) + "/" + name;
      if (stat(platform::ResolvePath(path).c_str(), &info) != 0) continue;
      files.emplace_back(std::make_pair(info.st_ctim.tv_sec, info.st_ctim.tv_nsec), path);
    }
    closedir(dir);
  }
  // readdir gives no useful order, so the files are sorted by change time, seconds first and then
  // nanoseconds, with the oldest in front.
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  LOG(INFO) << StringPrintf("%s: coredump files count: %zu\n", "delete_coredump_files",
                            files.size());
  // With five files, indexes 0 to 2 are deleted. The size check has to come first, because the
  // subtraction is unsigned: for one file, 1 - 2 would wrap to a huge limit.
  for (size_t i = 0; files.size() > 2 && i < files.size() - 2; ++i) {
    LOG(INFO) << StringPrintf("%s: delete file: %s\n", "delete_coredump_files",
                              files[i].second.c_str());
    remove(platform::ResolvePath(files[i].second).c_str());
  }
}

void DebugCentral::Dump(int fd) {
  WriteAll(fd, dump_hal_log());
  if (hci::shim::GetUserialType() != 2) {
    for (const std::string& path : {UartDebugPort(), std::string("dev/logbuffer_btlpm"),
                                    std::string("dev/logbuffer_btwakelock0"),
                                    std::string("dev/logbuffer_btwakelock1")}) {
      dump_debugfs_to_fd(fd, path);
    }
  }
  collect_sscd_logs(fd, "crashinfo_bt_", kSsrDumpDir);
  LOG(INFO) << "Dump: write bt coredump files to IBluetoothHci_default.txt";
  collect_sscd_logs(fd, "coredump_bt_", kCoredumpDir);
  BtActivitiesLogger& activities = BtActivitiesLogger::Get();
  // Comes before the statistics are written, so that they include what this call brings up to
  // date.
  activities.ForceUpdating();
  activities.DumpBtActivitiesStatistics(fd);
  // Last on purpose of content: the files must be in the dump before the older ones are deleted.
  delete_coredump_files();
}

void DebugCentral::StartMonitor(hci::HciFlowControl* gateway) {
  if (gateway == nullptr) {
    LOG(ERROR) << "StartMonitor: Invalid handle!";
    return;
  }
  // Registered without the centre's lock: the gateway's mutex comes first
  // (the watchers run under it and take the centre's lock).
  std::vector<std::unique_ptr<DebugEventWatcher>> watchers;
  watchers.push_back(std::make_unique<DebugEventWatcher>(
      "debug_HwError", 0x10, 0,
      [this](const std::vector<uint8_t>& event) { return handle_hw_error_event(event); },
      gateway));
  watchers.push_back(std::make_unique<DebugEventWatcher>(
      "debug_VendorEvent", 0xFF, 0,
      [this](const std::vector<uint8_t>& event) { return handle_vendor_specific_event(event); },
      gateway));
  watchers.push_back(std::make_unique<DebugEventWatcher>(
      "vendorCapabilityEvent", 0x0E, 0xFD53,
      [this](const std::vector<uint8_t>& event) {
        // The gateway's mutex is already held when this runs, which fixes the order of the two
        // locks.
        std::lock_guard<std::recursive_mutex> lock(lock_);
        bqr::updateControllerCapability(event);
        return false;
      },
      gateway));
  watchers.push_back(std::make_unique<DebugEventWatcher>(
      "LeSetExtentedScanEnableEvent", 0x0E, 0x2042,
      [this](const std::vector<uint8_t>& event) {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (event.size() >= 5) {
          // Bytes 3 and 4 hold the opcode, low byte first: 42 20 gives 0x2042.
          LOG(INFO) << StringPrintf(
              "Command Complete Event of LE_SET_EXTENDED_SCAN_ENABLE, opcode:%04hX",
              static_cast<uint16_t>(event[3] | (event[4] << 8)));
        }
        return false;
      },
      gateway));
  std::lock_guard<std::recursive_mutex> lock(lock_);
  for (auto& watcher : watchers) watchers_.push_back(std::move(watcher));
  // The flag keeps a second call from starting another thread; assigning to a std::thread that is
  // still joinable would terminate the process.
  if (hci::shim::GetUserialType() != 2 && !monitor_running_) {
    monitor_running_ = true;
    LOG(INFO) << "StartMonitor: Start Netlink monitor thread.";
    monitor_thread_ = std::thread([this] { netlink_monitor_loop(); });
  }
}

void DebugCentral::StopMonitor() {
  LOG(INFO) << "StopMonitor";
  std::vector<std::unique_ptr<DebugEventWatcher>> watchers;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // The monitor runs only off the co-processor link.
    if (monitor_running_.exchange(false)) {
      // The thread publishes its pipe before it first tests the flag.
      const int wakeup = wakeup_write_fd_.load();
      if (wakeup >= 0) (void)TEMP_FAILURE_RETRY(write(wakeup, "x", 1));
    }
    // Joined before the descriptors are closed, so the thread cannot use one that is closed or
    // already reused.
    if (monitor_thread_.joinable()) monitor_thread_.join();
    const int wakeup = wakeup_write_fd_.exchange(-1);
    if (wakeup >= 0) close(wakeup);
    if (wakeup_read_fd_ >= 0) close(wakeup_read_fd_);
    wakeup_read_fd_ = -1;
    // Moves the watchers out under the lock so that they can be destroyed after it is released.
    watchers.swap(watchers_);
  }
  // Newest first, without the centre's lock (each unregisters itself).
  while (!watchers.empty()) watchers.pop_back();
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // An empty timestamp allows start_crash_dump to work again, so this marks the end of one crash
  // and makes way for the next.
  coredump_timestamp_.clear();
  chre_segments_.clear();
}

// The configured list names the stages that are not supported, so a stage that is missing from it
// counts as supported, as does "default" for an unset property unless the list contains it.
bool DebugCentral::is_hw_stage_supported() {
  const std::string stage = android::base::GetProperty("ro.boot.hardware.revision", "default");
  const auto& unsupported = conf::Config::Get().HwStageWithOldChipFwNoLongerSupport;
  return std::find(unsupported.begin(), unsupported.end(), stage) == unsupported.end();
}

// Decides whether an error deserves a visible crash report. The exclusions come first and win:
// code 0x20, an unsupported hardware stage, and code 0x7F while the sniffer property is "true".
// After that a running thread daemon or a connected client is enough.
bool DebugCentral::report_ssr_crash(uint8_t code) {
  if (code == 0x20) return false;
  if (!is_hw_stage_supported()) return false;
  if (code == 0x7F &&
      android::base::GetProperty("vendor.wifi.sniffer.start", "false") == "true") {
    LOG(WARNING) << "report_ssr_crash: Big Hammmer was triggered in wifi sniffer enabled";
    return false;
  }
  std::function<bool()> thread_daemon_running;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Copied out so that the callback runs without the centre's lock.
    thread_daemon_running = thread_daemon_running_;
  }
  if (thread_daemon_running && thread_daemon_running()) return true;
  return has_client_;
}

void DebugCentral::ReportBqrError(BqrErrorCode code, const std::string& error_info) {
  // Read at the start, so the value describes the moment of the error and not the state after the
  // callback below.
  const bool connected = BtActivitiesLogger::Get().HasConnectedDevices();
  // Laid out like a root inflammation event from the controller: vendor event 0xFF, four bytes of
  // parameters, sub-event 0x58, report 0x05, error 0 and the code as vendor error, where
  // handle_root_inflammation reads it in byte 5.
  const std::vector<uint8_t> event = {0xFF, 0x04, 0x58, 0x05, 0x00, code};
  // The history gets at most 127 characters, while the log line below has the full text.
  UpdateRecord(0x53, error_info.substr(0, 127));
  LOG(ERROR) << StringPrintf(
      "%s: root inflamed event with error_code: (%d), error_info: %s, connected:%d ",
      "ReportBqrError", code, error_info.c_str(), connected);
  if (notify_cb_) {
    LOG(WARNING) << "ReportBqrError: notify_cb_(bqr_event)";
    notify_cb_(event);
  }
  if (!report_ssr_crash(code)) {
    LOG(ERROR) << "ReportBqrError: silent recover!";
    restart_for_recovery();
    abort();  // not reached
  }
  const std::string reason = "ControllerRootInflammed" + std::string(" (") +
                             StringPrintf("error_code: 0x%02hhX", code) + ")" + " - " +
                             get_error_code_string(code);
  LOG(ERROR) << "ReportBqrError: " << reason;
  // Code 0xA3 gives a silent dump, which means a coredump without a crashinfo file.
  start_crash_dump(code == 0xA3, reason);
  // Follows the dump because the copies take their name from the timestamp claimed there.
  backup_logging_files_before_crash(CoredumpTimestamp());
  LogFatal(code, error_info, connected);
}

// Records the entry into a scope, and the destructor records the exit, so an [ IN] without its
// [OUT] in a crash dump shows where work was still going on.
DebugAnchor::DebugAnchor(AnchorType kind, std::string name, DebugCentral& centre)
    : kind_(kind), name_(std::move(name)), centre_(centre) {
  centre_.UpdateRecord(kind_, name_ + " [ IN]");
}

DebugAnchor::~DebugAnchor() {
  // The exit uses the next kind number, so an anchor of kind 4 leaves as 5 and both keep their own
  // latest record. Kinds used with anchors must therefore leave the following value free for the
  // exit.
  if (!name_.empty()) centre_.UpdateRecord(static_cast<AnchorType>(kind_ + 1), name_ + " [OUT]");
}

}  // namespace android::hardware::bluetooth::V1_1::velkhost::debug
