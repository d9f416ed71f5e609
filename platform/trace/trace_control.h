#pragma once

#include <cstdint>
#include <string>

namespace platform::trace {

// Starts writing the categories in `tags` (ATRACE_TAG_* bits) to `path` in
// the Chrome trace-event JSON format, completing any trace in progress first
// ("%p" in the path becomes the process id). False, with tracing off, when
// the file cannot be created. Normally the environment does this (see
// <cutils/trace.h>); tests and tools call it directly.
bool StartTracing(const std::string& path, uint64_t tags);

// Completes the file (it is valid JSON afterwards) and turns tracing off.
// Runs by itself at process exit.
void StopTracing();

// The categories in a list such as "audio,hal" ("all" for every one); 0 when
// a name is unknown.
uint64_t ParseTraceTags(const std::string& names);

}  // namespace platform::trace
