#define LOG_TAG "bluetooth_hal.debug_central"

#include "bluetooth_hal/debug/log_helper.h"

#include "bluetooth_hal/debug/debug_central.h"

namespace bluetooth_hal::debug {

LogHelper::LogHelper(AnchorType anchor, android::base::LogSeverity severity, const char* tag,
                     const char* file, unsigned int line)
    : anchor_(anchor), severity_(severity), tag_(tag), file_(file), line_(line) {}

LogHelper::~LogHelper() {
  const std::string text = stream_.str();
  if (text.empty()) return;
  DebugCentral::Get().AddLog(anchor_, text);
  android::base::LogMessage(file_, line_, severity_, tag_, -1).stream() << text;
}

DurationTracker::DurationTracker(AnchorType anchor, std::string name)
    : name_(std::move(name)), anchor_(anchor) {
  DebugCentral::Get().AddLog(anchor_, "[ IN] " + name_);
}

DurationTracker::~DurationTracker() { DebugCentral::Get().AddLog(anchor_, "[OUT] " + name_); }

}  // namespace bluetooth_hal::debug
