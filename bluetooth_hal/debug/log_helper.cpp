#define LOG_TAG "bluetooth_hal.debug_central"

#include "bluetooth_hal/debug/log_helper.h"

#include <memory>
#include <vector>

#include "bluetooth_hal/debug/debug_central.h"

namespace bluetooth_hal::debug {

namespace {

// Streams of the thread's lines under construction, one per nesting level (a
// value streamed into a line may log a line of its own), kept for reuse.
struct StreamStack {
  std::vector<std::unique_ptr<std::ostringstream>> streams;
  size_t depth = 0;
};
thread_local StreamStack t_streams;

std::ostringstream* TakeStream() {
  StreamStack& stack = t_streams;
  if (stack.depth == stack.streams.size()) {
    stack.streams.push_back(std::make_unique<std::ostringstream>());
  }
  return stack.streams[stack.depth++].get();
}

// Empties the stream and restores the format state a new stream has.
void ReturnStream(std::ostringstream* stream) {
  stream->str(std::string());
  stream->clear();
  stream->flags(std::ios_base::skipws | std::ios_base::dec);
  stream->precision(6);
  stream->width(0);
  stream->fill(' ');
  --t_streams.depth;
}

constexpr size_t kPrefixSize = 6;  // "[ IN] " and "[OUT] "

}  // namespace

LogHelper::LogHelper(AnchorType anchor, android::base::LogSeverity severity, const char* tag,
                     const char* file, unsigned int line)
    : anchor_(anchor), severity_(severity), tag_(tag), file_(file), line_(line),
      stream_(TakeStream()) {}

LogHelper::~LogHelper() {
  const std::string_view text = stream_->view();
  if (!text.empty()) {
    DebugCentral::Get().AddLog(anchor_, text);
    // The platform log's own test (as android::base::LogMessage makes it),
    // without building a message it would drop.
    if (severity_ == android::base::FATAL || android::base::ShouldLog(severity_, nullptr)) {
      android::base::LogMessage(file_, line_, severity_, tag_, -1).stream() << text;
    }
  }
  ReturnStream(stream_);
}

DurationTracker::DurationTracker(AnchorType anchor, std::string_view name) : anchor_(anchor) {
  line_.reserve(kPrefixSize + name.size());
  line_.append("[ IN] ").append(name);
  DebugCentral::Get().AddLog(anchor_, line_);
}

DurationTracker::~DurationTracker() {
  line_.replace(0, kPrefixSize, "[OUT] ");
  DebugCentral::Get().AddLog(anchor_, line_);
}

}  // namespace bluetooth_hal::debug
