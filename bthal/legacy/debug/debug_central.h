#pragma once

#include <android-base/thread_annotations.h>

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bthal/legacy/debug/bqr_error_code.h"
#include "bthal/legacy/hci/hci_flow_control.h"

namespace android::hardware::bluetooth::V1_1::velkhost::debug {

// The kind of a trace record; a scoped trace uses the kind and kind + 1.
using AnchorType = uint8_t;

class DebugCentral;

// A watcher the centre registers on the gateway for as long as it lives.
class DebugEventWatcher : public hci::HciEventWatcher {
 public:
  using Callback = std::function<bool(const std::vector<uint8_t>&)>;
  DebugEventWatcher(std::string name, uint8_t event_code, uint16_t opcode, Callback callback,
                    hci::HciFlowControl* gateway);
  ~DebugEventWatcher() override;
  bool OnEventReceive(const std::vector<uint8_t>& event) override;
  void OnEventPost(const std::vector<uint8_t>&) override {}

 private:
  Callback callback_;
  hci::HciFlowControl* gateway_;
};

// The legacy stack's diagnostics hub: trace history (400 records) and the
// last record of each kind, the health log "bt_activity_track.txt" (5000
// lines, one ".last" generation), the dumpsys text, the fatal report, the
// crash dumps (one per monitoring cycle, from StartMonitor to StopMonitor)
// and the kernel-log monitor thread. Records, the history read of a dump
// and the start of a crash dump take the recursive lock; health-log writes
// are serialised by their own mutex. The event handlers run on the receive
// thread under the flow control's mutex. Lock order: the flow control's
// mutex, the bring-up's LPM mutex, then the centre's lock.
class DebugCentral {
 public:
  static constexpr char kHealthLogPath[] = "/data/vendor/bluetooth/bt_activity_track.txt";
  static constexpr char kSsrDumpDir[] = "/data/vendor/ssrdump";
  static constexpr char kCoredumpDir[] = "/data/vendor/ssrdump/coredump";
  static constexpr char kWakelockLogDir[] = "/data/vendor/bluetooth/";
  static constexpr size_t kHistoryLimit = 400;
  static constexpr size_t kWakelockLogLimit = 50;
  static constexpr int kNetlinkProtocol = 31;
  static constexpr size_t kHealthLogLines = 5000;

  static DebugCentral& Get();

  void UpdateRecord(AnchorType kind, const std::string& text);
  void HasClientConnectWith(bool connected);
  bool HasClient() const { return has_client_; }
  void SetBtUartDebugPort(const std::string& port);
  std::string UartDebugPort();
  void HealthTrack(const std::string& message);
  void Dump(int fd);
  void StartMonitor(hci::HciFlowControl* gateway);
  void StopMonitor();
  void SetNotifyCallback(std::function<void(const std::vector<uint8_t>&)> callback);

  // Tells the stack, then restarts silently or dumps and aborts.
  [[noreturn]] void ReportBqrError(BqrErrorCode code, const std::string& error_info);
  bool report_ssr_crash(uint8_t code);
  static bool is_hw_stage_supported();

  // The whole in-memory text of the HAL log section.
  std::string dump_hal_log();

  // Crash dumps: the coredump (and, unless silent, the crash-information
  // file) of this monitoring cycle; later calls write nothing.
  void start_crash_dump(bool silent, const std::string& reason);
  std::string CoredumpTimestamp();
  // True for the controller debug-dump command 0xFD5B (bytes after the H4
  // type); arms the 1 s forced-coredump timer.
  bool IsControllerDebugDumpOpcode(const std::vector<uint8_t>& command);
  static void ForceGetCoredumpTimeout(sigval value);
  void backup_logging_files_before_crash(std::string timestamp);
  static bool copy_file(const std::string& source, const std::string& destination);
  static int open_firmware_dump_file(const std::string& timestamp);
  // The "debug_HwError" and "debug_VendorEvent" watchers' callbacks: event
  // bytes from the event code; true keeps the event from the stack.
  bool handle_hw_error_event(const std::vector<uint8_t>& event);
  bool handle_vendor_specific_event(const std::vector<uint8_t>& event);
  // Runs before the self-kill after the last controller dump fragment
  // (the Thread radio manager's clean-up).
  void SetRestartCleanup(std::function<void()> cleanup);
  // Whether the Thread radio daemon runs: a failure then always dumps.
  void SetThreadDaemonRunning(std::function<bool()> running);
  // Replaces the SIGKILL of that restart (null restores it).
  void SetKillForTesting(std::function<void()> kill);

  // One netlink notification: copies "/dev/" + name to a wake-lock activity
  // file and keeps the newest 50.
  static void dump_log_buffer(const std::string& name);

 private:
  struct Record {
    std::string text;
    std::string time;
  };

  static void collect_sscd_logs(int fd, const std::string& prefix, const std::string& directory);
  static void dump_debugfs_to_fd(int fd, const std::string& path);
  static void delete_coredump_files();
  bool handle_debug_info_event(const std::vector<uint8_t>& event);
  bool handle_bqr_event(const std::vector<uint8_t>& event);
  bool handle_root_inflammation(const std::vector<uint8_t>& event);
  void handle_bqr_fw_debug_data_dump(const std::vector<uint8_t>& event);
  void handle_bqr_chre_debug_data_dump(const std::vector<uint8_t>& event);
  void append_firmware_dump(const std::vector<uint8_t>& event);
  void restart_for_recovery();
  void netlink_monitor_loop();
  static void enforce_log_file_limit();

  std::atomic<bool> has_client_{false};
  std::function<void(const std::vector<uint8_t>&)> notify_cb_;
  std::recursive_mutex lock_;
  std::string uart_log_path_ GUARDED_BY(lock_);
  std::string coredump_timestamp_ GUARDED_BY(lock_);
  std::deque<std::vector<uint8_t>> chre_segments_ GUARDED_BY(lock_);
  std::function<void()> restart_cleanup_ GUARDED_BY(lock_);
  std::function<void()> kill_ GUARDED_BY(lock_);
  std::function<bool()> thread_daemon_running_ GUARDED_BY(lock_);
  std::mutex health_mutex_;
  std::mutex timer_mutex_;
  timer_t force_coredump_timer_ GUARDED_BY(timer_mutex_){};
  bool force_coredump_timer_created_ GUARDED_BY(timer_mutex_) = false;
  std::thread monitor_thread_ GUARDED_BY(lock_);
  std::vector<std::unique_ptr<DebugEventWatcher>> watchers_ GUARDED_BY(lock_);
  std::list<Record> history_ GUARDED_BY(lock_);
  std::map<AnchorType, Record> last_appearance_ GUARDED_BY(lock_);
  std::atomic<bool> monitor_running_{false};
  // Read end owned by the monitor thread; the write end is published for
  // StopMonitor's wake-up byte.
  int wakeup_read_fd_ = -1;
  std::atomic<int> wakeup_write_fd_{-1};
};

// Scoped trace: "<name> [ IN]" under `kind`, "<name> [OUT]" under kind + 1.
class DebugAnchor {
 public:
  DebugAnchor(AnchorType kind, std::string name, DebugCentral& centre = DebugCentral::Get());
  ~DebugAnchor();

 private:
  AnchorType kind_;
  std::string name_;
  DebugCentral& centre_;
};

}  // namespace android::hardware::bluetooth::V1_1::velkhost::debug
