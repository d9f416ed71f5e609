#pragma once

#include <android-base/logging.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

// Records every log line written through android-base logging (LOG, PLOG,
// ALOG*) while in scope, and still prints them to stderr. Restores the stderr
// logger on destruction. Lines may come from any thread.
class LogCapture {
 public:
  struct Entry {
    android::base::LogSeverity severity;
    std::string tag;
    std::string message;
  };

  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Entry> Entries() const;
  // True when a line whose message contains `text` was logged (at `severity`
  // when given; with a tag containing `tag` when given).
  bool Contains(std::string_view text,
                std::optional<android::base::LogSeverity> severity = std::nullopt,
                std::string_view tag = {}) const;
  size_t Count(std::string_view text) const;
  void Clear();
  // All messages, one per line, for failure output.
  std::string Dump() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace platform::testing
