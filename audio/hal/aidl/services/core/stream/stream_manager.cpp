// Keeps the list of open streams and carries events between them and the rest of the service.
// Sound card, routing and mute changes fan out over a snapshot of the list, while metadata and
// state changes go from a stream to the registered listeners. Separate mutexes guard the stream
// list, the history, the recorder settings and the online flag. Where two are nested here,
// streams_mutex_ is the inner one, under online_mutex_ or recorder_mutex_. Listeners and the port
// config lookup are set without a lock, so set them before streams start reporting.
#define LOG_TAG "ASvc::StreamManager"

#include "audio/hal/aidl/services/core/stream/stream_manager.h"

#include <aidl/android/media/audio/common/Boolean.h>
#include <android-base/logging.h>
#include <android/binder_ibinder_platform.h>
#include <sched.h>

#include <ctime>
#include <map>
#include <sstream>

#include "audio/hal/aidl/audio/router/routing_graph.h"
#include "audio/hal/aidl/audio/stream/offload/tinycompress_driver_operations.h"
#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

namespace {

// A nice value for SCHED_OTHER, where a lower number means a higher priority.
constexpr int kStreamBinderPriority = -16;

// Gives local time in whole seconds with the UTC offset; the microseconds are dropped. Text that
// did not fit the buffer would come back as an empty string, since strftime then returns 0.
std::string FormatLocalTime(std::chrono::time_point<std::chrono::system_clock,
                                                    std::chrono::microseconds> time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[64];
  size_t n = std::strftime(buffer, sizeof(buffer), "%Ft%T%z", &local);
  return std::string(buffer, n);
}

}  // namespace

StreamManager::StreamManager(utils::mixer::Mixer& mixer) : mixer_(mixer) {}

// The raw pointers are not owned: each listener must be non-null and stay alive as long as the
// manager can call it.
void StreamManager::SetMetadataListeners(std::vector<StreamMetadataListener*> listeners) {
  metadata_listeners_ = std::move(listeners);
}

void StreamManager::SetStateListeners(std::vector<StreamStateListener*> listeners) {
  state_listeners_ = std::move(listeners);
}

void StreamManager::SetPortConfigLookup(PortConfigLookup lookup) {
  port_config_lookup_ = std::move(lookup);
}

void StreamManager::SetNowForTest(std::function<Clock::time_point()> now) { now_ = std::move(now); }

void StreamManager::SetSubsystemOnlineTimeoutForTest(std::chrono::nanoseconds timeout) {
  online_timeout_ = timeout;
}

// Only history time stamps use this clock. WaitForSubsystemOnline reads the steady clock itself,
// so a test clock does not move its deadline.
StreamManager::Clock::time_point StreamManager::Now() const {
  return now_ ? now_() : Clock::now();
}

// Call with streams_mutex_ held.
void StreamManager::DropExpiredLocked() {
  streams_.remove_if([](const Holder& holder) { return holder.stream.expired(); });
}

// Callers walk the copy after the lock is released, so a stream they call can remove itself
// without a deadlock. A stream may be gone by then, so each weak pointer has to be locked before
// use.
std::vector<std::weak_ptr<ManagedStream>> StreamManager::SnapshotStreams() {
  std::lock_guard lock(streams_mutex_);
  std::vector<std::weak_ptr<ManagedStream>> copy;
  copy.reserve(streams_.size());
  for (const Holder& holder : streams_) copy.push_back(holder.stream);
  return copy;
}

bool StreamManager::AddStream(const std::shared_ptr<ManagedStream>& stream) {
  if (stream == nullptr) {
    LOG(ERROR) << __func__ << ": null stream";
    return false;
  }
  std::lock_guard lock(streams_mutex_);
  DropExpiredLocked();
  LOG(VERBOSE) << __func__ << ": add stream " << static_cast<const void*>(stream.get());
  ndk::SpAIBinder binder = stream->GetBinder();
  if (binder.get() != nullptr) {
    // This has to happen before the binder reaches another process, so a stream must be added
    // before it is handed to the client.
    AIBinder_setMinSchedulerPolicy(binder.get(), SCHED_OTHER, kStreamBinderPriority);
  }
  streams_.push_back(Holder{stream, std::move(binder)});
  return true;
}

bool StreamManager::RemoveStream(void* stream) {
  std::lock_guard lock(streams_mutex_);
  DropExpiredLocked();
  for (auto it = streams_.begin(); it != streams_.end(); ++it) {
    std::shared_ptr<ManagedStream> alive = it->stream.lock();
    // The address compared is that of the ManagedStream part. StreamIn has its binder class as
    // first base, so a pointer to the whole object can differ and would not match.
    if (alive == nullptr || static_cast<void*>(alive.get()) != stream) continue;
    // One owner is the local copy taken just above.
    LOG(VERBOSE) << __func__ << ": stream: " << stream << ", ref count "
                 << alive.use_count() - 1;
    streams_.erase(it);
    return true;
  }
  LOG(ERROR) << __func__ << ": the removing stream " << stream << " does not exist";
  return false;
}

bool StreamManager::LogStreamHistory(const std::string& text) {
  std::lock_guard lock(history_mutex_);
  LOG(VERBOSE) << __func__ << ": add logs " << text.size();
  auto now = std::chrono::time_point_cast<std::chrono::microseconds>(Now());
  history_.push_back(HistoryEntry{now, text});
  // Trimming happens only when an entry is added, so Dump can still show entries older than the
  // age limit. When a full list gets one more entry, the oldest one goes.
  while (!history_.empty() &&
         (now - history_.front().time > kMaxHistoryAge || history_.size() > kMaxHistoryEntries)) {
    history_.pop_front();
  }
  return true;
}

size_t StreamManager::StreamCountForTest() {
  std::lock_guard lock(streams_mutex_);
  return streams_.size();
}

size_t StreamManager::HistorySizeForTest() {
  std::lock_guard lock(history_mutex_);
  return history_.size();
}

void StreamManager::UpdateSourceMetadata(std::string_view use_case,
                                         const SourceMetadata& metadata) {
  for (StreamMetadataListener* listener : metadata_listeners_) {
    listener->OnSourceMetadataChanged(use_case, metadata);
  }
}

void StreamManager::UpdateSinkMetadata(std::string_view use_case, const SinkMetadata& metadata) {
  for (StreamMetadataListener* listener : metadata_listeners_) {
    listener->OnSinkMetadataChanged(use_case, metadata);
  }
}

void StreamManager::UpdateStreamState(std::string_view use_case, int32_t id, State state) {
  LOG(VERBOSE) << __func__ << ": " << use_case << "-" << id << " in "
               << ::aidl::android::hardware::audio::core::toString(state);
  for (StreamStateListener* listener : state_listeners_) {
    listener->OnStreamStateChanged(use_case, id, state);
  }
}

void StreamManager::UpdateStreamStartedStatus(std::string_view use_case, int32_t id) {
  LOG(VERBOSE) << __func__ << ": " << use_case << "-" << id << " started";
  for (StreamStateListener* listener : state_listeners_) listener->OnStreamStarted(use_case, id);
}

void StreamManager::UpdateStreamStoppedStatus(std::string_view use_case, int32_t id) {
  LOG(VERBOSE) << __func__ << ": " << use_case << "-" << id << " stopped";
  for (StreamStateListener* listener : state_listeners_) listener->OnStreamStopped(use_case, id);
}

void StreamManager::SetMicMute(bool mute) {
  for (const auto& weak : SnapshotStreams()) {
    if (auto stream = weak.lock()) stream->SetMicMute(mute);
  }
}

void StreamManager::SetIsRouting(bool routing) {
  for (const auto& weak : SnapshotStreams()) {
    if (auto stream = weak.lock()) stream->SetIsRouting(routing);
  }
}

void StreamManager::ResetStartRetryCounter() {
  for (const auto& weak : SnapshotStreams()) {
    if (auto stream = weak.lock()) stream->ResetStartRetryCounter();
  }
}

void StreamManager::ResetAllRecorder() {
  for (const auto& weak : SnapshotStreams()) {
    if (auto stream = weak.lock()) stream->StopRecorder();
  }
  std::lock_guard lock(recorder_mutex_);
  recorder_use_cases_.clear();
}

void StreamManager::OnSoundCardStateChanged(bool online) {
  // Held across the stream calls so that two card changes cannot interleave and waiters wake only
  // after the streams were told. SetSubsystemOnline must therefore not call IsSubsystemOnline or
  // WaitForSubsystemOnline on this thread, which would deadlock.
  std::lock_guard lock(online_mutex_);
  online_ = online;
  for (const auto& weak : SnapshotStreams()) {
    if (auto stream = weak.lock()) stream->SetSubsystemOnline(online);
  }
  online_cv_.notify_all();
}

void StreamManager::OnRoutingGraphChanged(const audio::RoutingGraph& graph) {
  // Device configs grouped by use-case config: edges 1-10, 1-11 and 2-10 become 1: {10, 11} and 2:
  // {10}.
  std::map<int32_t, std::vector<int32_t>> linked;
  for (const audio::Edge& edge : graph.edges) {
    linked[edge.use_case_config_id].push_back(edge.device_config_id);
  }
  static const std::vector<int32_t> kNone;
  for (const auto& weak : SnapshotStreams()) {
    auto stream = weak.lock();
    if (stream == nullptr) continue;
    auto it = linked.find(stream->GetPortConfigId());
    // A stream without edges is given the empty list rather than skipped, so links from an earlier
    // graph do not linger.
    stream->SetLinkedConfigIds(it != linked.end() ? it->second : kNone);
  }
}

void StreamManager::OnRoutingStarting() { SetIsRouting(true); }

void StreamManager::OnRoutingEnded() { SetIsRouting(false); }

void StreamManager::OnRoutingGraphBuilderInputFactorChanged() { ResetStartRetryCounter(); }

bool StreamManager::WaitForSubsystemOnline() {
  std::unique_lock lock(online_mutex_);
  // One fixed deadline covers the whole wait, so spurious wake-ups do not extend it. If the
  // subsystem is already online the wait returns at once; a timeout answers false.
  auto deadline = std::chrono::steady_clock::now() + online_timeout_;
  online_cv_.wait_until(lock, deadline, [this]() REQUIRES(online_mutex_) { return online_; });
  return online_;
}

bool StreamManager::IsSubsystemOnline() {
  std::lock_guard lock(online_mutex_);
  return online_;
}

bool StreamManager::SetRecorderEnabled(std::string_view use_case, bool enable) {
  if (use_case.size() > kMaxUseCaseNameLength) {
    LOG(ERROR) << __func__ << ": use case name is longer than " << kMaxUseCaseNameLength + 1;
    return false;
  }
  // Compress offload is accepted but neither remembered nor forwarded, so IsRecorderEnabled stays
  // false for it.
  if (use_case == kCompressOffloadPlayback) return true;
  {
    // The set remembers the choice even when no matching stream is open, and IsRecorderEnabled
    // answers from it. The lock ends with this block, before any stream is called.
    std::lock_guard lock(recorder_mutex_);
    if (enable) {
      recorder_use_cases_.emplace(use_case);
    } else {
      recorder_use_cases_.erase(std::string(use_case));
    }
  }
  for (const auto& weak : SnapshotStreams()) {
    auto stream = weak.lock();
    if (stream == nullptr || stream->GetUseCaseName() != use_case) continue;
    if (enable) {
      stream->StartRecorder();
    } else {
      stream->StopRecorder();
    }
  }
  return true;
}

bool StreamManager::IsRecorderEnabled(std::string_view use_case) {
  std::lock_guard lock(recorder_mutex_);
  return recorder_use_cases_.count(std::string(use_case)) != 0;
}

void StreamManager::EnableRecorderEncoder(bool enable) {
  std::lock_guard lock(recorder_mutex_);
  // Setting the same value again returns early, without clearing any recorder.
  if (recorder_encoder_ == enable) return;
  recorder_encoder_ = enable;
  for (const auto& weak : SnapshotStreams()) {
    auto stream = weak.lock();
    if (stream == nullptr || stream->GetUseCaseName() == kCompressOffloadPlayback) continue;
    // Streams whose port config cannot be found keep their recorder as it is; without a lookup
    // function this holds for all of them.
    if (!port_config_lookup_ || !port_config_lookup_(stream->GetPortConfigId()).has_value()) {
      continue;
    }
    stream->ClearRecorder();
  }
}

// The string is static so that the returned reference stays valid after the call.
const std::string& StreamManager::GetPrefix() const {
  static const std::string kPrefix = "vendor.tamsor.stream.";
  return kPrefix;
}

std::optional<::aidl::android::hardware::audio::core::VendorParameter> StreamManager::GetParameter(
    const std::string& key) {
  // An unknown key gives no value at all, whereas a known key without mixer support gives a
  // parameter holding false.
  if (key != kVariableRateKey) return std::nullopt;
  bool supported = audio::TinycompressDriverOperations::IsSettingPlaybackRateSupported(mixer_);
  LOG(INFO) << __func__ << ": report offload variable rate support = " << (supported ? 1 : 0);
  ::aidl::android::hardware::audio::core::VendorParameter parameter;
  parameter.id = key;
  ::aidl::android::media::audio::common::Boolean value;
  value.value = supported;
  parameter.ext.setParcelable(value);
  return parameter;
}

void StreamManager::Dump(const utils::DumpsysInfo& info) {
  utils::YamlSequence streams;
  // No manager lock is held during ToYaml, so a stream that is slow to answer does not block
  // adding, removing or logging.
  for (const auto& weak : SnapshotStreams()) {
    if (auto stream = weak.lock()) streams.Put(utils::Yaml{stream->ToYaml(true)});
  }
  utils::YamlSequence history;
  {
    std::lock_guard lock(history_mutex_);
    for (const HistoryEntry& entry : history_) {
      utils::YamlMapping item;
      item.Put("Log at", FormatLocalTime(entry.time));
      item.Put("History", utils::Yaml{entry.text});
      history.Put(item);
    }
  }
  utils::YamlMapping manager;
  manager.Put("Streams", streams);
  manager.Put("Historical stream logs", history);
  utils::YamlMapping outer;
  outer.Put("Stream manager", manager);
  utils::YamlScope::Dump(info, "stream-manager", utils::Yaml{outer.ToString()});
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
