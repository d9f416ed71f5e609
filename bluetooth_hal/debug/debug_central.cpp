#define LOG_TAG "bluetooth_hal.debug_central"

#include "bluetooth_hal/debug/debug_central.h"

#include "bluetooth_hal/util/logger.h"

namespace bluetooth_hal::debug {

DebugCentral& DebugCentral::Get() {
  static DebugCentralImpl* const kCentral = new DebugCentralImpl();
  return *kCentral;
}

void DebugCentralImpl::SetBtUartDebugPort(const std::string& port) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  uart_debug_port_ = port;
}

std::string DebugCentralImpl::GetBtUartDebugPort() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return uart_debug_port_;
}

void DebugCentralImpl::AddLog(AnchorType anchor, const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  LogEntry entry{text, util::Logger::GetLogFormatTimestamp()};
  while (hal_logs_.size() >= kMaxHalLogLines) hal_logs_.pop_front();
  hal_logs_.push_back(entry);
  if (anchor != AnchorType::kNone) anchors_[anchor] = std::move(entry);
}

std::vector<LogEntry> DebugCentralImpl::GetHalLogs() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return {hal_logs_.begin(), hal_logs_.end()};
}

std::optional<LogEntry> DebugCentralImpl::GetAnchorLog(AnchorType anchor) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const auto it = anchors_.find(anchor);
  if (it == anchors_.end()) return std::nullopt;
  return it->second;
}

}  // namespace bluetooth_hal::debug
