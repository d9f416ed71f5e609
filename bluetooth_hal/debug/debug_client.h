#pragma once

#include <android-base/logging.h>
#include <android-base/thread_annotations.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "bluetooth_hal/debug/bluetooth_error_code.h"

namespace bluetooth_hal::debug {

// Where a client's section goes in the dumpsys text.
enum class CoredumpPosition : uint8_t {
  kBeginning = 0,  // before the HAL log sections
  kEnd = 1,        // after the HAL log sections
  kCustomized = 2,  // raw at the very end of the dumpsys text, never in a coredump file
};

// One dump section contributed by a debug client.
struct Coredump {
  std::string title;
  std::string content;
  CoredumpPosition position = CoredumpPosition::kEnd;
};

// A contributor to the debug centre's dumps. Registers itself with the centre
// on construction and unregisters on destruction; the centre never owns it.
// Keeps its own log of the last 10 lines it wrote through ClientLog, which is
// its default dump section. Dump() and OnGenerateCoredump() are called with
// the centre's lock held and may call back into the centre.
class DebugClient {
 public:
  static constexpr size_t kMaxClientLogLines = 10;

  // A line of the client log; logged and recorded when destroyed:
  //   ClientLog(android::base::INFO, "Tag") << "text";
  class LogLine {
   public:
    LogLine(DebugClient& client, android::base::LogSeverity severity)
        : client_(client), severity_(severity) {}
    ~LogLine();
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;
    std::ostream& stream() { return stream_; }
    template <typename T>
    std::ostream& operator<<(const T& value) {
      return stream_ << value;
    }

   private:
    DebugClient& client_;
    android::base::LogSeverity severity_;
    std::ostringstream stream_;
  };

  DebugClient();
  virtual ~DebugClient();
  DebugClient(const DebugClient&) = delete;
  DebugClient& operator=(const DebugClient&) = delete;

  virtual void OnGenerateCoredump(CoredumpErrorCode /*code*/, uint8_t /*vendor_error*/) {}
  // Default: one section titled by the tag holding the client log; nothing
  // while the tag is empty.
  virtual std::vector<Coredump> Dump();

  // Takes `tag` as the client's tag when it has none yet.
  LogLine ClientLog(android::base::LogSeverity severity, const std::string& tag);
  void SetClientLogTag(const std::string& tag);

 private:
  void AddClientLog(android::base::LogSeverity severity, const std::string& text);

  std::mutex mutex_;
  std::deque<std::string> client_log_ GUARDED_BY(mutex_);
  std::string tag_ GUARDED_BY(mutex_);
};

}  // namespace bluetooth_hal::debug
