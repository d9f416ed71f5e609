#pragma once

#include <android-base/thread_annotations.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bluetooth_hal/bqr/bqr_event.h"
#include "bluetooth_hal/debug/anchor_type.h"
#include "bluetooth_hal/debug/bluetooth_error_code.h"
#include "bluetooth_hal/debug/debug_client.h"
#include "bluetooth_hal/hal_packet/hal_packet.h"
#include "bluetooth_hal/util/timer_manager.h"

namespace bluetooth_hal::debug {

// One remembered log line and the time it was added.
struct LogEntry {
  std::string text;
  std::string timestamp;
  bool operator==(const LogEntry&) const = default;
};

// What the centre reaches in the layers above it (the router, the Thread
// radio handler, the wake-lock watchdog). The HCI service installs the
// router-backed hooks at start-up (StartDebugMonitors); until then nothing
// is sent to the stack and Bluetooth and the Thread daemon read as off.
class DebugCentralHooks {
 public:
  virtual ~DebugCentralHooks() = default;
  virtual void SendPacketToStack(const hci::HalPacket& /*packet*/) {}
  virtual bool IsBluetoothEnabled() { return false; }
  virtual bool IsThreadDaemonRunning() { return false; }
  virtual void CleanupThreadHandler() {}
  virtual void PauseWatchdog() {}
};

// The framework's diagnostics centre: the ring of the last 400 HAL log lines
// and the last line of every anchor, the dumpsys text with the sections of
// registered debug clients, coredump files under
// "/data/vendor/ssrdump/coredump/" and the fatal reporting of quality-report
// errors. Process-wide (Get()); every method is thread-safe. A coredump ends
// the process: 6 s later through a restart thread, or at once by a fatal
// report.
class DebugCentral {
 public:
  static constexpr size_t kMaxHalLogLines = 400;

  static DebugCentral& Get();
  static std::string CoredumpErrorCodeToString(uint8_t code, uint8_t vendor_error) {
    return debug::CoredumpErrorCodeToString(code, vendor_error);
  }

  virtual ~DebugCentral() = default;

  virtual bool RegisterDebugClient(DebugClient* client) = 0;
  virtual bool UnregisterDebugClient(DebugClient* client) = 0;
  // Writes the dumpsys text, then every coredump file, to `fd`.
  virtual void Dump(int fd) = 0;
  // The UART device path; its kernel log buffer ("/dev/logbuffer_tty<N>")
  // goes into dumps.
  virtual void SetBtUartDebugPort(const std::string& port) = 0;
  // Appends `text` to the ring (dropping the oldest line beyond 400) and, for
  // a non-zero anchor, makes it that anchor's last line.
  virtual void AddLog(AnchorType anchor, std::string_view text) = 0;
  // A host component failed for good: tells the stack, then ends the process
  // (coredump and fatal report, or a silent restart). Does not return unless
  // the kill is faked.
  virtual void ReportBqrError(BqrErrorCode code, std::string error_info) = 0;
  virtual void HandleRootInflammationEvent(const bqr::BqrRootInflammationEvent& event) = 0;
  virtual void HandleDebugInfoEvent(const hci::HalPacket& packet) = 0;
  virtual void HandleDebugInfoCommand() = 0;
  // `file_prefix` is a full device path ending in the file-name prefix.
  virtual void GenerateVendorDumpFile(const std::string& file_prefix,
                                      const std::vector<uint8_t>& data,
                                      uint8_t vendor_error_code) = 0;
  // Once per process: writes the coredump file and starts the restart.
  virtual void GenerateCoredump(CoredumpErrorCode code, uint8_t vendor_error) = 0;
  virtual void ResetCoredumpGenerator() = 0;
  virtual bool IsCoredumpGenerated() = 0;
  virtual std::string GetCoredumpTimestampString() = 0;

  // nullptr restores hooks that do nothing.
  virtual void SetHooks(std::shared_ptr<DebugCentralHooks> hooks) = 0;
  // Copies of the ring (oldest first) and of one anchor's last line.
  virtual std::vector<LogEntry> GetHalLogs() const = 0;
  virtual std::optional<LogEntry> GetAnchorLog(AnchorType anchor) const = 0;
  virtual std::string GetBtUartDebugPort() const = 0;
};

class DebugCentralImpl : public DebugCentral {
 public:
  static constexpr std::chrono::milliseconds kRestartDelay{6000};
  static constexpr std::chrono::milliseconds kDebugInfoTimeout{1000};

  // `timers` runs the forced-coredump timer (the process manager when null).
  explicit DebugCentralImpl(util::TimerManager* timers = nullptr,
                            std::chrono::milliseconds restart_delay = kRestartDelay);
  ~DebugCentralImpl() override;

  bool RegisterDebugClient(DebugClient* client) override;
  bool UnregisterDebugClient(DebugClient* client) override;
  void Dump(int fd) override;
  void SetBtUartDebugPort(const std::string& port) override;
  void AddLog(AnchorType anchor, std::string_view text) override;
  void ReportBqrError(BqrErrorCode code, std::string error_info) override;
  void HandleRootInflammationEvent(const bqr::BqrRootInflammationEvent& event) override;
  void HandleDebugInfoEvent(const hci::HalPacket& packet) override;
  void HandleDebugInfoCommand() override;
  void GenerateVendorDumpFile(const std::string& file_prefix, const std::vector<uint8_t>& data,
                              uint8_t vendor_error_code) override;
  void GenerateCoredump(CoredumpErrorCode code, uint8_t vendor_error) override;
  void ResetCoredumpGenerator() override;
  bool IsCoredumpGenerated() override;
  std::string GetCoredumpTimestampString() override;
  void SetHooks(std::shared_ptr<DebugCentralHooks> hooks) override;
  std::vector<LogEntry> GetHalLogs() const override;
  std::optional<LogEntry> GetAnchorLog(AnchorType anchor) const override;
  std::string GetBtUartDebugPort() const override;

  // Tests shorten the time between a coredump and the restart.
  void SetRestartDelay(std::chrono::milliseconds delay) { restart_delay_ = delay; }

 private:
  std::shared_ptr<DebugCentralHooks> Hooks();
  std::vector<Coredump> CollectClientSections(const char* caller) REQUIRES(lock_);
  std::string DumpBluetoothHalLog(const std::vector<Coredump>& sections) REQUIRES(lock_);
  void FlushCoredumpToFd(int fd);
  // Opens (creating) prefix + cycle timestamp + ".bin"; -1 on failure.
  int OpenOrCreateCoredumpBin(const std::string& prefix);
  bool IsHardwareStageSupported();
  void KillSelf();

  util::TimerManager* const timers_;
  std::atomic<std::chrono::milliseconds> restart_delay_;

  mutable std::recursive_mutex lock_;
  std::string uart_debug_port_ GUARDED_BY(lock_);
  std::string coredump_timestamp_ GUARDED_BY(lock_);
  // Lines are kept with their raw time and formatted when read: adding one
  // reuses its slot's text buffer and formats nothing.
  struct RawLogEntry {
    std::string text;
    std::chrono::system_clock::time_point time;
    LogEntry Formatted() const;
  };
  // The ring: hal_log_count_ lines ending before hal_log_next_.
  std::vector<RawLogEntry> hal_logs_ GUARDED_BY(lock_);
  size_t hal_log_next_ GUARDED_BY(lock_) = 0;
  size_t hal_log_count_ GUARDED_BY(lock_) = 0;
  std::map<AnchorType, RawLogEntry> anchors_ GUARDED_BY(lock_);
  std::unique_ptr<util::Timer> debug_info_timer_ GUARDED_BY(lock_);
  std::unordered_set<DebugClient*> clients_ GUARDED_BY(lock_);
  bool coredump_generated_ GUARDED_BY(lock_) = false;

  std::mutex hooks_mutex_;
  std::shared_ptr<DebugCentralHooks> hooks_ GUARDED_BY(hooks_mutex_);
};

}  // namespace bluetooth_hal::debug
