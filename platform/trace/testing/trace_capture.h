#pragma once

#include <android-base/file.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::testing {

// One event of a Chrome trace-event file.
struct TraceEvent {
  std::string phase;     // "B", "E", "C" or "M" (thread name)
  std::string name;      // section or counter name; the thread's name for "M"
  std::string category;  // "audio,hal", ...
  int64_t tid = 0;
  double ts = 0;
  int64_t value = 0;     // counters
};

// Traces the categories in `tags` to a temporary file from construction
// until Stop() (or destruction), which reads the file back with a JSON parser.
class TraceCapture {
 public:
  explicit TraceCapture(uint64_t tags);
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // Completes the file and parses it; an empty list (and a test failure) when
  // it is not valid JSON.
  std::vector<TraceEvent> Stop();
  // The names of the sections begun, in order.
  std::vector<std::string> Sections();
  const std::string& path() const { return path_; }

 private:
  TemporaryDir dir_;
  const std::string path_;
  bool stopped_ = false;
};

// Parses a trace file (nothing, with a test failure, when it is not valid JSON).
std::vector<TraceEvent> ReadTraceFile(const std::string& path);

}  // namespace platform::testing
