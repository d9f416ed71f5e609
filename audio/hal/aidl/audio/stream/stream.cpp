// Drives one audio stream on top of an owned driver: Start and Stop guard the driver with a
// started flag, and Burst passes audio on to BurstInternal. Each of these calls also records timed
// intervals in the statistics, which ToYaml prints for dumps. Pause, volume, position and similar
// requests go to optional interfaces held as pointers, where null means the stream lacks that
// feature.
#define LOG_TAG "AHal::Stream"
#define ATRACE_TAG (ATRACE_TAG_AUDIO | ATRACE_TAG_HAL)

#include "audio/hal/aidl/audio/stream/stream.h"

#include <android-base/logging.h>
#include <utils/Trace.h>

#include <string>

#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

constexpr const char* kTag = "AHal::Stream";

std::string TimeText(std::chrono::system_clock::time_point point) {
  return utils::stats::ToString(std::chrono::time_point_cast<std::chrono::microseconds>(point));
}

// Steady time has no calendar date, so the text is the plain count of microseconds since the
// clock's epoch.
std::string TimeText(std::chrono::steady_clock::time_point point) {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::microseconds>(point.time_since_epoch()).count());
}

template <typename Intervals>
std::string IntervalsToYaml(const Intervals& intervals) {
  utils::YamlSequence sequence;
  // The decltype operand is not evaluated, so an empty history is harmless here; it only picks the
  // clock that matches the interval's time points, as system and steady times cannot be subtracted
  // from each other.
  const auto now = decltype(intervals.Snapshot().front().start)::clock::now();
  for (const auto& interval : intervals.Snapshot()) {
    utils::YamlMapping entry;
    entry.Put("Start", TimeText(interval.start));
    entry.Put("End", interval.bounded() ? TimeText(interval.end) : std::string("Not bounded"));
    // An interval still open is measured up to now: started at 1,000,000 us and dumped at
    // 1,020,500 us, it shows a difference of 20500 next to "Not bounded".
    const auto end = interval.bounded() ? interval.end : now;
    entry.Put("Diff(us)", static_cast<long long>(
                              std::chrono::duration_cast<std::chrono::microseconds>(
                                  end - interval.start)
                                  .count()));
    if (interval.value) entry.Put("Result", static_cast<long long>(*interval.value));
    sequence.Put(entry);
  }
  return sequence.ToString();
}

}  // namespace

StreamStatistics::StreamStatistics()
    : created_time(std::chrono::system_clock::now()),
      start_stop(10, {}, kTag),
      burst(20, {}, kTag),
      hardware_start(20, {}, kTag) {}

void StreamStatistics::LogTypeEndTime(Type type, int64_t value) {
  (type == kBurst ? burst : hardware_start).Stop(value);
}

std::string StreamStatistics::ToYaml() const {
  utils::YamlMapping yaml;
  yaml.Put("Created time", TimeText(created_time));
  yaml.Put("Start and stop time", utils::Yaml{IntervalsToYaml(start_stop)});
  yaml.Put("Burst time and result", utils::Yaml{IntervalsToYaml(burst)});
  yaml.Put("Hardware start time and result", utils::Yaml{IntervalsToYaml(hardware_start)});
  return yaml.ToString();
}

// The check reads the name parameter and the member driver_, since the driver argument has already
// been moved from.
Stream::Stream(std::string_view name, std::unique_ptr<DriverOperations> driver)
    : driver_(std::move(driver)), name_(name) {
  CHECK(driver_ != nullptr) << ": stream " << name << " without driver";
}

bool Stream::Start() {
  // The port config must be set before the first Start; ID 0 counts as unset and the driver is not
  // touched.
  if (port_config_id_ == 0) {
    LOG(ERROR) << "port_config_id is not set";
    return false;
  }
  if (is_started_) {
    LOG(WARNING) << __func__ << ": " << name_ << " has already been started.";
    return true;
  }
  LOG(INFO) << __func__ << ": start stream " << name_;
  ATRACE_NAME("Stream::Start");
  statistics_.hardware_start.Start();
  const bool result = driver_->Start();
  statistics_.LogTypeEndTime(StreamStatistics::kHardwareStart, result ? 1 : 0);
  // After a failed start the flag stays false, so a later Start tries the driver again. The
  // hardware interval is closed with 0 in that case, while a start_stop interval opens only on
  // success.
  is_started_ = result;
  if (result) statistics_.start_stop.Start();
  return result;
}

bool Stream::Stop() {
  if (!is_started_) {
    LOG(WARNING) << __func__ << ": " << name_ << " has already been stopped.";
    return true;
  }
  LOG(INFO) << __func__ << ": stop stream " << name_;
  ATRACE_NAME("Stream::Stop");
  const bool result = driver_->Stop();
  // A driver that fails to stop leaves the stream marked as started, so the next Stop reaches the
  // driver again instead of returning early with success.
  is_started_ = !result;
  statistics_.start_stop.Stop();
  return result;
}

int Stream::Burst(void* buffer, int size) {
  // Rejected before the interval opens, so null buffers leave no entry in the burst statistics.
  if (buffer == nullptr) {
    LOG(ERROR) << __func__ << ": buffer is nullptr";
    return -22;
  }
  ATRACE_NAME("Stream::Burst");
  statistics_.burst.Start();
  const int result = BurstInternal(buffer, size);
  statistics_.LogTypeEndTime(StreamStatistics::kBurst, result);
  return result;
}

void Stream::SetLatency(int ms) {
  latency_ms_ = ms;
  driver_->SetLatency(ms);
}

// Without a controllable interface these three succeed as no-ops, unlike SetVolume and
// GetHardwarePosition below, which answer false when their interface is absent.
bool Stream::Pause() { return controllable_ == nullptr || controllable_->Pause(); }
bool Stream::Resume() { return controllable_ == nullptr || controllable_->Resume(); }
bool Stream::Flush() { return controllable_ == nullptr || controllable_->Flush(); }

bool Stream::SetVolume(const std::vector<float>& volumes) {
  return volume_control_ != nullptr && volume_control_->SetVolume(volumes);
}

std::vector<float> Stream::GetVolume() {
  return volume_control_ == nullptr ? std::vector<float>{} : volume_control_->GetVolume();
}

bool Stream::GetHardwarePosition(int64_t& frames, int64_t& time_ns) {
  return mmap_ != nullptr && mmap_->GetHardwarePosition(frames, time_ns);
}

std::string Stream::ToYaml(bool full) {
  utils::YamlMapping yaml;
  yaml.Put("Name", name_);
  yaml.Put("Port config ID", port_config_id_);
  yaml.Put("Is started", is_started_);
  yaml.Put("Latency in ms", latency_ms_.load());
  utils::YamlSequence interfaces;
  if (drain_ != nullptr) interfaces.Put("Async stream interface");
  if (controllable_ != nullptr) interfaces.Put("Controllable stream interface");
  if (volume_control_ != nullptr) interfaces.Put("Volume control interface");
  if (compress_offload_ != nullptr) interfaces.Put("Compress offload interface");
  if (mmap_ != nullptr) interfaces.Put("MMAP stream interface");
  if (microphone_control_ != nullptr) interfaces.Put("Microphone control interface");
  if (dual_mono_ != nullptr) interfaces.Put("Dual mono interface");
  // An empty sequence is written as an explicit "[]", so the key still has a list as its value.
  yaml.Put("Interfaces", interfaces.empty() ? utils::Yaml{"[]"} : utils::Yaml{interfaces.ToString()});
  // The short form leaves out the driver, statistics and log, and ends with a note between two
  // comment lines that names the full dump; the leading "#" keeps those lines valid YAML.
  if (full) {
    yaml.Put("Driver operations", utils::Yaml{driver_->ToYaml()});
    yaml.Put("Statistics", utils::Yaml{statistics_.ToYaml()});
    const std::string log = logger_.ToString();
    yaml.Put("Logger", utils::LiteralBlock(log));
    return yaml.ToString();
  }
  const std::string line = "# " + std::string(79, '=') + "\n";
  return yaml.ToString() + line +
         "# For full logs, please see `dumpsys android.hardware.audio.core.IModule/default`\n" +
         line;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
