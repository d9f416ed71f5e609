/*
 * Gives each debug client a short log of its own. A streamed line gathers in a temporary; when
 * that is destroyed, the text is stored with a timestamp and sent to the platform log, and a dump
 * later returns the stored lines as one section.
 */
#include "bluetooth_hal/debug/debug_client.h"

#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/util/logger.h"

namespace bluetooth_hal::debug {

DebugClient::LogLine::~LogLine() {
  const std::string text = stream_.str();
  if (!text.empty()) client_.AddClientLog(severity_, text);
}

DebugClient::DebugClient() { DebugCentral::Get().RegisterDebugClient(this); }

DebugClient::~DebugClient() { DebugCentral::Get().UnregisterDebugClient(this); }

DebugClient::LogLine DebugClient::ClientLog(android::base::LogSeverity severity,
                                            const std::string& tag) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first tag sticks: after a call with "A", one with "B" still logs under "A" until
    // SetClientLogTag replaces it.
    if (tag_.empty()) tag_ = tag;
  }
  return LogLine(*this, severity);
}

void DebugClient::SetClientLogTag(const std::string& tag) {
  std::lock_guard<std::mutex> lock(mutex_);
  tag_ = tag;
}

void DebugClient::AddClientLog(android::base::LogSeverity severity, const std::string& text) {
  std::string tag;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With 10 lines stored, the eleventh pushes out the oldest.
    if (client_log_.size() >= kMaxClientLogLines) client_log_.pop_front();
    client_log_.push_back(util::Logger::GetLogFormatTimestamp() + ": " + text);
    // Copied so that the platform log is written after mutex_ is released.
    tag = tag_;
  }
  android::base::LogMessage(__FILE__, __LINE__, severity, tag.c_str(), -1).stream() << text;
}

std::vector<Coredump> DebugClient::Dump() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tag_.empty()) return {};
  Coredump section{tag_, "", CoredumpPosition::kEnd};
  for (const std::string& line : client_log_) section.content += line + "\n";
  return {section};
}

}  // namespace bluetooth_hal::debug
