#pragma once

#include <android-base/thread_annotations.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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
// lines, one ".last" generation), the dumpsys text, and the fatal report.
// Records come from every legacy thread under the recursive lock; the
// health log and the dump take no lock of their own. Lock order: the flow
// control's mutex, the bring-up's LPM mutex, then the centre's lock.
class DebugCentral {
 public:
  static constexpr char kHealthLogPath[] = "/data/vendor/bluetooth/bt_activity_track.txt";
  static constexpr char kSsrDumpDir[] = "/data/vendor/ssrdump";
  static constexpr char kCoredumpDir[] = "/data/vendor/ssrdump/coredump";
  static constexpr size_t kHistoryLimit = 400;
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

 private:
  struct Record {
    std::string text;
    std::string time;
  };

  static void collect_sscd_logs(int fd, const std::string& prefix, const std::string& directory);
  static void dump_debugfs_to_fd(int fd, const std::string& path);
  static void delete_coredump_files();

  std::atomic<bool> has_client_{false};
  std::function<void(const std::vector<uint8_t>&)> notify_cb_;
  std::string uart_log_path_;
  std::recursive_mutex lock_;
  std::vector<std::unique_ptr<DebugEventWatcher>> watchers_ GUARDED_BY(lock_);
  std::list<Record> history_ GUARDED_BY(lock_);
  std::map<AnchorType, Record> last_appearance_ GUARDED_BY(lock_);
  std::atomic<bool> monitor_running_{false};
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
