#pragma once

#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <android-base/thread_annotations.h>

#include "bluetooth_hal/debug/anchor_type.h"

namespace bluetooth_hal::debug {

// One remembered log line and the time it was added.
struct LogEntry {
  std::string text;
  std::string timestamp;
  bool operator==(const LogEntry&) const = default;
};

// The framework's diagnostics centre: keeps the last 400 HAL log lines and the
// last line of every anchor. Process-wide (Get()); every method is thread-safe.
class DebugCentral {
 public:
  static constexpr size_t kMaxHalLogLines = 400;

  static DebugCentral& Get();

  virtual ~DebugCentral() = default;

  // The UART whose kernel log buffer belongs in dumps.
  virtual void SetBtUartDebugPort(const std::string& port) = 0;
  virtual std::string GetBtUartDebugPort() const = 0;

  // Appends `text` to the ring (dropping the oldest line beyond 400) and, for
  // a non-zero anchor, makes it that anchor's last line.
  virtual void AddLog(AnchorType anchor, const std::string& text) = 0;

  // Copies of the ring (oldest first) and of one anchor's last line.
  virtual std::vector<LogEntry> GetHalLogs() const = 0;
  virtual std::optional<LogEntry> GetAnchorLog(AnchorType anchor) const = 0;
};

class DebugCentralImpl : public DebugCentral {
 public:
  void SetBtUartDebugPort(const std::string& port) override;
  std::string GetBtUartDebugPort() const override;
  void AddLog(AnchorType anchor, const std::string& text) override;
  std::vector<LogEntry> GetHalLogs() const override;
  std::optional<LogEntry> GetAnchorLog(AnchorType anchor) const override;

 private:
  mutable std::recursive_mutex lock_;
  std::string uart_debug_port_ GUARDED_BY(lock_);
  std::list<LogEntry> hal_logs_ GUARDED_BY(lock_);
  std::map<AnchorType, LogEntry> anchors_ GUARDED_BY(lock_);
};

}  // namespace bluetooth_hal::debug
