/*
 * Writes the events of all threads to one JSON file and owns the word of enabled tags that the
 * inline checks in <cutils/trace.h> read. That word starts as not-ready, so the first check takes
 * the slow path, which reads the environment once and either opens a file or clears the word.
 * Events then go from the atrace_*_body functions to the single Writer, which appends them under
 * its mutex. StartTracing() and StopTracing() switch files through the same Writer.
 */
#include <cutils/trace.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <android-base/strings.h>
#include <android-base/thread_annotations.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

#include "platform/trace/trace_control.h"

// Constant-initialized, so static constructors that trace already find the not-ready bit set.
std::atomic<uint64_t> atrace_enabled_tags{ATRACE_TAG_NOT_READY};

namespace platform::trace {
namespace {

struct Category {
  uint64_t tag;
  const char* name;
};
// Serves both parsing and writing. Its order fixes the order of names in an event: audio and hal
// give "audio,hal" however the bits were combined.
constexpr Category kCategories[] = {
    {ATRACE_TAG_ALWAYS, "always"}, {ATRACE_TAG_GRAPHICS, "gfx"},   {ATRACE_TAG_INPUT, "input"},
    {ATRACE_TAG_VIEW, "view"},     {ATRACE_TAG_POWER, "power"},    {ATRACE_TAG_AUDIO, "audio"},
    {ATRACE_TAG_CAMERA, "camera"}, {ATRACE_TAG_VIDEO, "video"},    {ATRACE_TAG_HAL, "hal"},
    {ATRACE_TAG_BLUETOOTH, "bluetooth"},
};

// One trace file for the process; every event is written under the mutex.
// Never destroyed: threads may still trace while the process exits.
class Writer {
 public:
  bool Open(const std::string& path, uint64_t tags) {
    std::lock_guard lock(mutex_);
    CloseLocked();
    // The "e" sets close-on-exec, so programs started by this process do not inherit the file.
    file_ = std::fopen(path.c_str(), "we");
    if (file_ == nullptr) {
      atrace_enabled_tags.store(0, std::memory_order_relaxed);
      return false;
    }
    std::fputs("{\"displayTimeUnit\":\"ms\",\"traceEvents\":[\n", file_);
    first_ = true;
    // Thread names belong to a file, so each thread is announced again in the new one.
    named_threads_.clear();
    // The mask keeps out bits that are not categories, the not-ready bit among them.
    atrace_enabled_tags.store(tags & ATRACE_TAG_VALID_MASK, std::memory_order_relaxed);
    static std::once_flag at_exit;
    std::call_once(at_exit, [] { std::atexit(StopTracing); });
    return true;
  }

  void Close() {
    std::lock_guard lock(mutex_);
    CloseLocked();
  }

  // `phase` is "B", "E" or "C"; `name` may be null for an end.
  void Write(uint64_t tag, const char* phase, const char* name, const int64_t* value) {
    // The time is taken before the lock, so waiting for other threads does not shift it. Events of
    // different threads may therefore stand slightly out of time order in the file.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double micros = now.tv_sec * 1e6 + now.tv_nsec / 1e3;
    const int pid = getpid();
    const int tid = static_cast<int>(syscall(SYS_gettid));
    std::lock_guard lock(mutex_);
    // The caller's tag check ran without the lock, and the trace may have been closed since.
    if (file_ == nullptr) return;
    // True only for a thread's first event in this file; a later rename is not recorded.
    if (named_threads_.insert(tid).second) {
      char thread_name[32] = "";
      pthread_getname_np(pthread_self(), thread_name, sizeof(thread_name));
      Separator();
      std::fprintf(file_, "{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":%d,\"tid\":%d,\"args\":{\"name\":",
                   pid, tid);
      String(thread_name);
      std::fputs("}}", file_);
    }
    Separator();
    std::fprintf(file_, "{\"ph\":\"%s\",\"ts\":%.3f,\"pid\":%d,\"tid\":%d", phase, micros, pid, tid);
    if (name != nullptr) {
      std::fputs(",\"name\":", file_);
      String(name);
      std::fputs(",\"cat\":", file_);
      String(Categories(tag).c_str());
    }
    if (value != nullptr) std::fprintf(file_, ",\"args\":{\"value\":%lld}", static_cast<long long>(*value));
    std::fputc('}', file_);
  }

 private:
  void CloseLocked() REQUIRES(mutex_) {
    // Turning the tags off first lets new calls drop out at the inline check. Without an open file
    // nothing else happens, so closing twice is harmless.
    atrace_enabled_tags.store(0, std::memory_order_relaxed);
    if (file_ == nullptr) return;
    std::fputs("\n]}\n", file_);
    std::fclose(file_);
    file_ = nullptr;
  }

  void Separator() REQUIRES(mutex_) {
    // The comma goes before each event but the first, because JSON allows none after the last.
    if (!first_) std::fputs(",\n", file_);
    first_ = false;
  }

  // A JSON string: quotes, backslashes and control characters escaped.
  void String(const char* text) REQUIRES(mutex_) {
    std::fputc('"', file_);
    for (const char* c = text; *c != '\0'; ++c) {
      const auto byte = static_cast<unsigned char>(*c);
      if (byte == '"' || byte == '\\') {
        std::fputc('\\', file_);
        std::fputc(byte, file_);
      } else if (byte < 0x20) {
        std::fprintf(file_, "\\u%04x", byte);
      } else {
        std::fputc(byte, file_);
      }
    }
    std::fputc('"', file_);
  }

  static std::string Categories(uint64_t tag) {
    std::string names;
    for (const Category& category : kCategories) {
      if ((tag & category.tag) == 0) continue;
      if (!names.empty()) names += ',';
      names += category.name;
    }
    return names;
  }

  std::mutex mutex_;
  FILE* file_ GUARDED_BY(mutex_) = nullptr;
  bool first_ GUARDED_BY(mutex_) = true;
  std::set<int> named_threads_ GUARDED_BY(mutex_);
};

Writer& GetWriter() {
  static Writer* const writer = new Writer;
  return *writer;
}

std::string ExpandPid(const std::string& path) {
  std::string expanded = path;
  // Only the first "%p" is replaced.
  const size_t at = expanded.find("%p");
  if (at != std::string::npos) expanded.replace(at, 2, std::to_string(getpid()));
  return expanded;
}

// Reads HAL_TRACE_FILE and HAL_TRACE_TAGS once.
void SetUpFromEnvironment() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* path = std::getenv("HAL_TRACE_FILE");
    const char* names = std::getenv("HAL_TRACE_TAGS");
    uint64_t expected = ATRACE_TAG_NOT_READY;
    if (path == nullptr || *path == '\0') {
      // Replaces only the not-ready value, so a word that StopTracing() has already set stays as
      // it is.
      atrace_enabled_tags.compare_exchange_strong(expected, 0);
      return;
    }
    const uint64_t tags = ParseTraceTags(names != nullptr && *names != '\0' ? names : "all");
    const std::string file = ExpandPid(path);
    if (GetWriter().Open(file, tags)) {
      std::fprintf(stderr, "trace: writing %s\n", file.c_str());
    } else {
      std::fprintf(stderr, "trace: cannot create %s\n", file.c_str());
    }
  });
}

}  // namespace

bool StartTracing(const std::string& path, uint64_t tags) {
  // Uses up the one-time environment setup first. A trace it opens is completed by Open() before
  // the new file starts.
  SetUpFromEnvironment();
  return GetWriter().Open(ExpandPid(path), tags);
}

void StopTracing() { GetWriter().Close(); }

uint64_t ParseTraceTags(const std::string& names) {
  uint64_t tags = 0;
  for (const std::string& name : android::base::Split(names, ",")) {
    const std::string trimmed = android::base::Trim(name);
    if (trimmed == "all") {
      tags |= ATRACE_TAG_VALID_MASK;
      continue;
    }
    uint64_t tag = 0;
    for (const Category& category : kCategories) {
      if (trimmed == category.name) tag = category.tag;
    }
    // An empty item counts as unknown too, so "audio," yields 0.
    if (tag == 0) return 0;
    tags |= tag;
  }
  return tags;
}

}  // namespace platform::trace

bool atrace_is_tag_enabled_slow(uint64_t tag) {
  if (atrace_enabled_tags.load(std::memory_order_relaxed) & ATRACE_TAG_NOT_READY) {
    platform::trace::SetUpFromEnvironment();
  }
  // Loaded again because the setup may just have changed the word.
  return (atrace_enabled_tags.load(std::memory_order_relaxed) & tag & ATRACE_TAG_VALID_MASK) != 0;
}

void atrace_begin_body(uint64_t tag, const char* name) {
  // A null name becomes an empty string, since Write() takes null to mean an event without a name.
  platform::trace::GetWriter().Write(tag, "B", name != nullptr ? name : "", nullptr);
}

void atrace_end_body(uint64_t tag) { platform::trace::GetWriter().Write(tag, "E", nullptr, nullptr); }

void atrace_int64_body(uint64_t tag, const char* name, int64_t value) {
  platform::trace::GetWriter().Write(tag, "C", name != nullptr ? name : "", &value);
}
