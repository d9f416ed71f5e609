/*
 * Formats system-clock times as local-time text in whole seconds; the stream operator uses the
 * bracketed form.
 */
#include <time.h>

#include <iomanip>
#include <sstream>

#include "audio/hal/aidl/utils/stats/intervals.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::stats {

std::string ToString(SystemTimeUs time, bool brackets) {
  // to_time_t() accepts only the clock's own duration, so the microseconds are converted first.
  const time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(time));
  tm local{};
  localtime_r(&seconds, &local);
  std::ostringstream out;
  out << std::put_time(&local, brackets ? "[%c]" : "%c");
  return out.str();
}

std::ostream& operator<<(std::ostream& out, const StreamableTime& time) {
  return out << ToString(time.time, true);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::stats
