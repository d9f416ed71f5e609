/*
 * Hooks the process-wide android-base logger, appends each line to a vector and then passes it on
 * to stderr. The query methods scan that vector linearly, under the same mutex the logger callback
 * takes.
 */
#include "platform/logcapture/log_capture.h"

#include <memory>

namespace platform::testing {

LogCapture::LogCapture() {
  // The callback keeps a raw `this`, so the object must stay at one address until the destructor
  // swaps the logger out.
  android::base::SetLogger([this](android::base::LogId id, android::base::LogSeverity severity,
                                  const char* tag, const char* file, unsigned int line,
                                  const char* message) {
    {
      // The inner scope releases the mutex before the stderr write, so readers don't wait for
      // output.
      std::lock_guard<std::mutex> lock(mutex_);
      // A null pointer can't initialise a std::string, hence the "" fallbacks.
      entries_.push_back({severity, tag != nullptr ? tag : "", message != nullptr ? message : ""});
    }
    android::base::StderrLogger(id, severity, tag, file, line, message);
  });
}

LogCapture::~LogCapture() { android::base::SetLogger(android::base::StderrLogger); }

std::vector<LogCapture::Entry> LogCapture::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

bool LogCapture::Contains(std::string_view text,
                          std::optional<android::base::LogSeverity> severity,
                          std::string_view tag) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& e : entries_) {
    if (severity && e.severity != *severity) continue;
    // An empty tag skips this filter; otherwise a substring is enough.
    if (!tag.empty() && e.tag.find(tag) == std::string::npos) continue;
    if (e.message.find(text) != std::string::npos) return true;
  }
  return false;
}

size_t LogCapture::Count(std::string_view text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const auto& e : entries_) {
    if (e.message.find(text) != std::string::npos) ++n;
  }
  return n;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

std::string LogCapture::Dump() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  for (const auto& e : entries_) out += e.tag + ": " + e.message + "\n";
  return out;
}

}  // namespace platform::testing
