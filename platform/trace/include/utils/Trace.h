#pragma once

// Scoped trace sections over <cutils/trace.h>:
//   ATRACE_NAME("fetchGraphicBlock");   // until the end of the scope
//   ATRACE_CALL();                      // named after the function

#include <cutils/trace.h>

namespace android {

class ScopedTrace {
 public:
  ScopedTrace(uint64_t tag, const char* name) : tag_(tag), active_(atrace_is_tag_enabled(tag)) {
    if (active_) atrace_begin_body(tag_, name);
  }
  ~ScopedTrace() {
    if (active_) atrace_end_body(tag_);
  }
  ScopedTrace(const ScopedTrace&) = delete;
  ScopedTrace& operator=(const ScopedTrace&) = delete;

 private:
  const uint64_t tag_;
  const bool active_;  // an end only for a section that began
};

}  // namespace android

#define ATRACE_TRACE_CONCAT_(a, b) a##b
#define ATRACE_TRACE_NAME_(line) ATRACE_TRACE_CONCAT_(atrace_scoped_, line)
#define ATRACE_NAME(name) ::android::ScopedTrace ATRACE_TRACE_NAME_(__LINE__)(ATRACE_TAG, name)
#define ATRACE_CALL() ATRACE_NAME(__func__)
