#pragma once

#include <android-base/logging.h>
#include <android-base/thread_annotations.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::stats {

using SystemTimeUs = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// Local time as "[%c]" (without the brackets when `brackets` is false).
std::string ToString(SystemTimeUs time, bool brackets = true);

// Streams a time point as local time "[%c]".
struct StreamableTime {
  SystemTimeUs time;
};
std::ostream& operator<<(std::ostream& out, const StreamableTime& time);
inline StreamableTime ToStreamable(SystemTimeUs time) { return {time}; }

namespace internal {

// A record of active periods (start, end and an optional result) on one
// clock, for statistics in dumps. Keeps at most `max_count` intervals (0 =
// unlimited) and drops those that ended more than `max_age` ago (0 =
// unlimited); an interval that is still open is never dropped for its age.
// Warnings and dump lines carry the owner's tag. Thread-safe.
template <typename Clock>
class Intervals {
 public:
  using TimePoint = typename Clock::time_point;
  using Duration = typename Clock::duration;

  struct Interval {
    TimePoint start;
    TimePoint end;  // not bounded while it is not later than start
    std::optional<int64_t> value;
    bool bounded() const { return end > start; }
  };

  explicit Intervals(int32_t max_count = 0, Duration max_age = Duration::zero(),
                     const char* tag = "")
      : max_count_(max_count), max_age_(max_age), tag_(tag != nullptr ? tag : "") {
    std::lock_guard lock(mutex_);
    ReserveLocked();
  }

  void SetLimits(int32_t max_count, Duration max_age = Duration::zero()) {
    std::lock_guard lock(mutex_);
    max_count_ = max_count;
    max_age_ = max_age;
    ReserveLocked();
  }

  void Start() {
    std::lock_guard lock(mutex_);
    const TimePoint now = Clock::now();
    if (!intervals_.empty() && !intervals_.back().bounded()) {
      Warn("Start: last not bounded, replace start time");
      intervals_.back().start = now;
    } else {
      intervals_.push_back({now, TimePoint{}, std::nullopt});
    }
    DropLocked(now);
  }

  void Stop(std::optional<int64_t> value = std::nullopt) {
    std::lock_guard lock(mutex_);
    if (!intervals_.empty() && !intervals_.back().bounded()) {
      intervals_.back().end = Clock::now();
      intervals_.back().value = value;
    } else {
      Warn("Stop: no start time, skip end time");
    }
  }

  void Drop(TimePoint now) {
    std::lock_guard lock(mutex_);
    DropLocked(now);
  }

  // Newest first: "[12 us, 1], [not bounded]".
  std::string ToString() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (auto it = intervals_.rbegin(); it != intervals_.rend(); ++it) {
      if (!out.empty()) out += ", ";
      out += "[";
      out += it->bounded() ? std::to_string(Micros(it->end - it->start)) + " us" : "not bounded";
      if (it->value) out += ", " + std::to_string(*it->value);
      out += "]";
    }
    return out;
  }

  // Oldest first, {"Diff(us)", "Result"} per interval; open intervals count
  // up to now. Rendered in flow style when `flag` is false.
  std::string ToYaml(bool flag) const {
    std::lock_guard lock(mutex_);
    const TimePoint now = Clock::now();
    dumpsys::YamlSequence sequence;
    for (const Interval& interval : intervals_) {
      dumpsys::YamlMapping mapping;
      const TimePoint end = interval.bounded() ? interval.end : now;
      mapping.Put("Diff(us)", static_cast<long long>(Micros(end - interval.start)));
      if (interval.value) mapping.Put("Result", static_cast<long long>(*interval.value));
      sequence.Put(dumpsys::Yaml{mapping.ToString(!flag)});
    }
    return sequence.ToString(!flag);
  }

  void Dump(const dumpsys::DumpsysInfo& info) const {
    std::lock_guard lock(mutex_);
    const TimePoint now = Clock::now();
    for (const Interval& interval : intervals_) {
      const bool open = !interval.bounded() || interval.end == interval.start;
      const TimePoint end = open ? now : interval.end;
      dumpsys::Dumpsys line(info, tag_.c_str());
      line << TimeText(interval.start) << " - "
           << (interval.bounded() ? TimeText(interval.end) : std::string("NOW"))
           << ", duration = "
           << std::chrono::duration_cast<std::chrono::milliseconds>(end - interval.start).count()
           << " ms ";
      if (interval.value) line << *interval.value;
    }
  }

  // Ascending by end time, then by start time.
  void Sort() {
    std::lock_guard lock(mutex_);
    std::sort(intervals_.begin(), intervals_.end(), [](const Interval& a, const Interval& b) {
      return a.end != b.end ? a.end < b.end : a.start < b.start;
    });
  }

  // Takes the closed intervals of `more`, sorts as Sort() and applies the
  // limits against now.
  void Merge(const std::vector<Interval>& more) {
    std::lock_guard lock(mutex_);
    for (const Interval& interval : more) {
      if (interval.bounded()) intervals_.push_back(interval);
    }
    std::sort(intervals_.begin(), intervals_.end(), [](const Interval& a, const Interval& b) {
      return a.end != b.end ? a.end < b.end : a.start < b.start;
    });
    DropLocked(Clock::now());
  }

  // A copy of the kept intervals, oldest first.
  std::vector<Interval> Snapshot() const {
    std::lock_guard lock(mutex_);
    return intervals_;
  }

 private:
  static int64_t Micros(Duration d) {
    return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  }

  static std::string TimeText(TimePoint point) {
    if constexpr (std::is_same_v<Clock, std::chrono::system_clock>) {
      return stats::ToString(std::chrono::time_point_cast<std::chrono::microseconds>(point));
    } else {
      return std::to_string(point.time_since_epoch().count());
    }
  }

  void Warn(const char* text) const {
    android::base::LogMessage(__FILE__, __LINE__, android::base::WARNING,
                              tag_.empty() ? nullptr : tag_.c_str(), -1)
            .stream()
        << text;
  }

  // A bounded record keeps its storage: one more than the limit, for the
  // interval added before the oldest is dropped.
  void ReserveLocked() REQUIRES(mutex_) {
    if (max_count_ > 0) intervals_.reserve(static_cast<size_t>(max_count_) + 1);
  }

  void DropLocked(TimePoint now) REQUIRES(mutex_) {
    while (max_count_ > 0 && intervals_.size() > static_cast<size_t>(max_count_)) {
      intervals_.erase(intervals_.begin());
    }
    while (max_age_ != Duration::zero() && !intervals_.empty()) {
      const Interval& oldest = intervals_.front();
      if (!oldest.bounded() || now - oldest.end <= max_age_) break;
      intervals_.erase(intervals_.begin());
    }
  }

  mutable std::mutex mutex_;
  // Reserved up to the count limit, so recording allocates nothing (burst
  // paths record one per burst).
  std::vector<Interval> intervals_ GUARDED_BY(mutex_);
  int32_t max_count_ GUARDED_BY(mutex_);
  Duration max_age_ GUARDED_BY(mutex_);
  const std::string tag_;
};

}  // namespace internal

using SteadyIntervals = internal::Intervals<std::chrono::steady_clock>;
using SystemIntervals = internal::Intervals<std::chrono::system_clock>;

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::stats
