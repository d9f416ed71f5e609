#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::interactionlogger {

// Text of a logged value: toString() of parcelables, toString(v) of AIDL
// enums, numbers and flags, text, and lists as "[a, b]".
template <typename T>
std::string ToLogText(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (requires { value.toString(); }) {
    return value.toString();
  } else if constexpr (requires { toString(value); }) {
    return toString(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(value));
  } else if constexpr (std::is_arithmetic_v<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_enum_v<T>) {
    return std::to_string(static_cast<std::underlying_type_t<T>>(value));
  } else {
    std::string text = "[";
    for (const auto& element : value) {
      if (text.size() > 1) text += ", ";
      text += ToLogText(element);
    }
    return text + "]";
  }
}

// One call in the interaction log. Filled by the calling thread; read by
// dumps on others (thread-safe).
class Entry {
 public:
  Entry(std::string interface, std::string method,
        std::vector<std::pair<std::string, std::string>> context);

  template <typename T>
  Entry& Put(const std::string& name, const T& value) {
    PutText(name, ToLogText(value));
    return *this;
  }
  template <typename T>
  void SetResult(const T& value) {
    PutText("ret", ToLogText(value));
  }
  void SetExceptionCode(int32_t code);
  // Time since the entry was made; set last.
  void SetExecutionTimeMs();
  // Completes the entry with a call's status (its exception code when not
  // ok, then the execution time) and hands the status back.
  template <typename Status>
  Status Finish(Status status) {
    if (!status.isOk()) SetExceptionCode(status.getExceptionCode());
    SetExecutionTimeMs();
    return status;
  }
  std::string ToString() const;
  // Same call, arguments, result and status.
  bool SameAs(const Entry& other) const;
  void AddRepeat();
  size_t TextSize() const;

 private:
  void PutText(const std::string& name, std::string text);

  const std::string interface_;
  const std::string method_;
  const std::vector<std::pair<std::string, std::string>> context_;
  const std::chrono::system_clock::time_point wall_time_;
  const std::chrono::steady_clock::time_point steady_time_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> values_ GUARDED_BY(mutex_);
  int32_t exception_code_ GUARDED_BY(mutex_) = 0;
  int64_t execution_time_ms_ GUARDED_BY(mutex_) = -1;
  int repeats_ GUARDED_BY(mutex_) = 1;
};

// The process-wide log of binder calls, newest last, kept within a size
// budget (bytes of entry text). Thread-safe.
class Logger {
 public:
  static constexpr size_t kDefaultBudgetBytes = 2097152;

  // The process-wide log, created on first use.
  static Logger& GetInstance();
  explicit Logger(size_t budget_bytes = kDefaultBudgetBytes);

  // Appends an entry for a call, carrying the current context values.
  std::shared_ptr<Entry> CreateEntry(std::string interface, std::string method);
  // Merges the newest entry into the one before when they are the same call.
  void FoldContiguousDuplicatedEntry();
  // Drops the oldest entries until the log fits its budget.
  void Balance();
  // Writes the newest n entries to the Android log, oldest of them first.
  // Gives up (with a warning) when the log stays busy for 100 ms, so a
  // signal handler that interrupted a writer does not hang.
  void DumpToLogcat(size_t n);
  std::string ToString() const;
  void Dump(const dumpsys::DumpsysInfo& info) const;
  size_t size() const;

  // Context copied into every later entry.
  void SetContext(const std::string& key, const std::string& value);
  void SetScoEnabled(bool enabled) { SetContext("sco_enabled", enabled ? "true" : "false"); }
  void SetA2dpDisabled(bool disabled) { SetContext("a2dp_disabled", disabled ? "true" : "false"); }
  void SetLeDisabled(bool disabled) { SetContext("le_disabled", disabled ? "true" : "false"); }
  template <typename Mode>
  void SetAudioMode(const Mode& mode) {
    SetContext("audio_mode", ToLogText(mode));
  }

 private:
  const size_t budget_bytes_;
  mutable std::mutex mutex_;
  std::deque<std::shared_ptr<Entry>> entries_ GUARDED_BY(mutex_);
  // Text size of each entry when last measured (0 = not yet), and their sum.
  std::deque<size_t> sizes_ GUARDED_BY(mutex_);
  size_t total_bytes_ GUARDED_BY(mutex_) = 0;
  std::map<std::string, std::string> context_ GUARDED_BY(mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::interactionlogger
