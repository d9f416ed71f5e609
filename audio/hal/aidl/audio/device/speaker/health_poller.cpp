/*
 * Paces a codec's health polling, with small helpers for sleeping, hexadecimal text and speaker
 * counts. SetEnabled and Exit change flags under the speaker mutex and wake Run, which waits on
 * the condition variable and calls the poll callback unlocked. Once Exit has cleared the running
 * flag nothing sets it again, so a poller serves one Run.
 */
#include "audio/hal/aidl/audio/device/speaker/health_poller.h"

#include <android-base/logging.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {

#define TAG_LOG(severity) \
  ::android::base::LogMessage(__FILE__, __LINE__, ::android::base::severity, tag_, -1).stream()

void DefaultSleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::string Hex(uint32_t value) {
  // Eight digits and the terminator are the longest text a 32-bit value needs; 255 gives "ff".
  char text[16];
  snprintf(text, sizeof(text), "%x", value);
  return text;
}

int ClampSpeakerCount(const char* tag, int count, int max) {
  if (count >= 0 && count <= max) return count;
  const int clamped = std::clamp(count, 0, max);
  ::android::base::LogMessage(__FILE__, __LINE__, ::android::base::ERROR, tag, -1).stream()
      << "UpdateSpeakerCount: invalid speaker count " << count << ", clamped to " << clamped;
  return clamped;
}

void HealthPoller::Run(std::mutex& speaker_mutex, const std::function<bool()>& ready,
                       const std::function<void()>& poll, const char* skip_message) {
  TAG_LOG(INFO) << "ProcessHealthDataThread: Start";
  std::unique_lock lock(speaker_mutex);
  if (intervals_.idle.count() == 0) {
    TAG_LOG(INFO) << "ProcessHealthDataThread: no polling, existed.";
    return;
  }
  bool first = true;
  while (running_) {
    if (!enabled_) {
      // Passing through idle restores the first wait: with the default intervals, polling starts 2
      // s after an enable and then repeats with 10 s waits.
      first = true;
      condition_.wait_for(lock, intervals_.idle, [this] { return enabled_ || !running_; });
    } else {
      const auto wait = first ? intervals_.first : intervals_.later;
      first = false;
      condition_.wait_for(lock, wait, [this] { return !enabled_ || !running_; });
    }
    if (!running_) break;
    if (!enabled_) {
      TAG_LOG(INFO) << "ProcessHealthDataThread: " << skip_message;
      continue;
    }
    if (first) continue;  // just became enabled: the first wait comes next
    if (!ready()) {
      enabled_ = false;
      TAG_LOG(ERROR) << "ProcessHealthDataThread: health data provider is not ready!";
      continue;
    }
    // Released so that Enable and Disable need not wait for a poll. The flags may change
    // meanwhile, so the loop looks at them again after relocking.
    lock.unlock();
    poll();
    lock.lock();
  }
  TAG_LOG(INFO) << "ProcessHealthDataThread: Exit";
}

void HealthPoller::Exit(std::mutex& speaker_mutex) {
  std::lock_guard lock(speaker_mutex);
  running_ = false;
  condition_.notify_all();
}

void HealthPoller::SetEnabled(bool enabled) {
  enabled_ = enabled;
  condition_.notify_all();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
