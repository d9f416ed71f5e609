#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {

// Sleeps of the amplifier codecs and their health readers; tests put a
// recording stand-in in its place.
using SleepFunction = std::function<void(std::chrono::milliseconds)>;
void DefaultSleep(std::chrono::milliseconds duration);

// Lower-case hexadecimal without prefix, as the codecs log and dump.
std::string Hex(uint32_t value);
// A speaker count the codec can address: outside 0..`max` it is an error
// (logged under `tag`) and clamped.
int ClampSpeakerCount(const char* tag, int count, int max);

// The wait loop of a codec's "codec-health" thread: idle while the speaker
// is disabled, then a first wait after it becomes enabled and later waits
// between polls. Every member is guarded by the speaker mutex that the
// thread and the codec's Enable/Disable share.
class HealthPoller {
 public:
  struct Intervals {
    std::chrono::milliseconds idle = std::chrono::seconds(108000);
    std::chrono::milliseconds first = std::chrono::seconds(2);
    std::chrono::milliseconds later = std::chrono::seconds(10);
  };

  // `tag` is the owner's log tag.
  explicit HealthPoller(const char* tag) : tag_(tag) {}

  // Before the thread starts.
  void set_intervals(Intervals intervals) { intervals_ = intervals; }
  const Intervals& intervals() const { return intervals_; }

  // Takes `speaker_mutex` and loops until Exit. After each wait that ends
  // enabled, `ready` (mutex held) decides whether to poll: false disables
  // polling until the next enable. `poll` runs with the mutex released.
  // `skip_message` is logged when a wait ends disabled.
  void Run(std::mutex& speaker_mutex, const std::function<bool()>& ready,
           const std::function<void()>& poll, const char* skip_message);
  // Ends Run (takes the speaker mutex).
  void Exit(std::mutex& speaker_mutex);
  // Called with the speaker mutex held.
  void SetEnabled(bool enabled);
  bool enabled() const { return enabled_; }

 private:
  const char* const tag_;
  Intervals intervals_;
  std::condition_variable condition_;
  bool running_ = true;
  bool enabled_ = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
