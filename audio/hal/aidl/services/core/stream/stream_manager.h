#pragma once

#include <aidl/android/hardware/audio/core/VendorParameter.h>
#include <aidl/android/media/audio/common/AudioPortConfig.h>
#include <android-base/thread_annotations.h>
#include <android/binder_auto_utils.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/audio/router/routing_state_listener.h"
#include "audio/hal/aidl/audio/vendor_parameter_provider.h"
#include "audio/hal/aidl/services/core/stream/managed_stream.h"
#include "audio/hal/aidl/services/core/stream/stream_manager_interface.h"
#include "audio/hal/aidl/services/core/stream/stream_metadata_listener.h"
#include "audio/hal/aidl/services/core/stream/stream_state_listener.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"
#include "audio/hal/aidl/utils/soundcardstate/sound_card_state.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// Registry of the module's open streams and the junction between the streams
// and the rest of the service. Owns neither the streams (weak references;
// each registered stream's binder is kept alive until it leaves the list)
// nor the listeners. Thread-safe: four mutexes each guard their own fields;
// the registry mutex is never held while a stream is called. Listener lists
// are set once at start-up, before any stream is served.
class StreamManager : public StreamManagerInterface,
                      public utils::Dumpable,
                      public utils::SoundCardStateListener,
                      public audio::RoutingGraphListener,
                      public audio::RoutingStateListener,
                      public audio::VendorParameterProvider {
 public:
  using PortConfigLookup =
      std::function<std::optional<::aidl::android::media::audio::common::AudioPortConfig>(int32_t)>;
  using Clock = std::chrono::system_clock;

  static constexpr size_t kMaxHistoryEntries = 5;
  static constexpr std::chrono::microseconds kMaxHistoryAge{86'400'000'000};
  static constexpr std::chrono::nanoseconds kSubsystemOnlineTimeout{2'500'000'000};
  static constexpr size_t kMaxUseCaseNameLength = 31;
  static constexpr const char* kCompressOffloadPlayback = "compress-offload-playback";
  static constexpr const char* kVariableRateKey =
      "vendor.tamsor.stream.offload.variable.rate.supported";

  explicit StreamManager(utils::mixer::Mixer& mixer);
  ~StreamManager() override = default;

  // Start-up wiring (before streams are served).
  void SetMetadataListeners(std::vector<StreamMetadataListener*> listeners);
  void SetStateListeners(std::vector<StreamStateListener*> listeners);
  // The router's port-configuration lookup, used by EnableRecorderEncoder.
  void SetPortConfigLookup(PortConfigLookup lookup);
  // Test hooks: the clock of the history and the online wait.
  void SetNowForTest(std::function<Clock::time_point()> now);
  void SetSubsystemOnlineTimeoutForTest(std::chrono::nanoseconds timeout);

  // Registry. RemoveStream takes the ManagedStream address the stream was
  // added with (static_cast<ManagedStream*>(this) from the stream).
  bool AddStream(const std::shared_ptr<ManagedStream>& stream);
  bool RemoveStream(void* stream) override;
  bool LogStreamHistory(const std::string& text) override;
  size_t StreamCountForTest();
  size_t HistorySizeForTest();

  // Fan-out to the listeners, on the caller's thread, in list order.
  void UpdateSourceMetadata(std::string_view use_case, const SourceMetadata& metadata) override;
  void UpdateSinkMetadata(std::string_view use_case, const SinkMetadata& metadata) override;
  void UpdateStreamState(std::string_view use_case, int32_t id, State state) override;
  void UpdateStreamStartedStatus(std::string_view use_case, int32_t id) override;
  void UpdateStreamStoppedStatus(std::string_view use_case, int32_t id) override;

  // Relays to every live stream.
  void SetMicMute(bool mute);
  void SetIsRouting(bool routing);
  void ResetStartRetryCounter();
  void ResetAllRecorder();
  void OnSoundCardStateChanged(bool online) override;
  void OnRoutingGraphChanged(const audio::RoutingGraph& graph) override;
  void OnRoutingStarting() override;
  void OnRoutingEnded() override;
  void OnRoutingGraphBuilderInputFactorChanged() override;

  // True once the DSP subsystem is online; false after the timeout.
  bool WaitForSubsystemOnline();
  // The last online state the sound card reported (true before any).
  bool IsSubsystemOnline();

  bool SetRecorderEnabled(std::string_view use_case, bool enable);
  bool IsRecorderEnabled(std::string_view use_case);
  void EnableRecorderEncoder(bool enable);

  const std::string& GetPrefix() const override;
  std::optional<::aidl::android::hardware::audio::core::VendorParameter> GetParameter(
      const std::string& key) override;

  void Dump(const utils::DumpsysInfo& info) override;

 private:
  struct Holder {
    std::weak_ptr<ManagedStream> stream;
    ndk::SpAIBinder binder;
  };
  struct HistoryEntry {
    std::chrono::time_point<Clock, std::chrono::microseconds> time;
    std::string text;
  };

  void DropExpiredLocked() REQUIRES(streams_mutex_);
  std::vector<std::weak_ptr<ManagedStream>> SnapshotStreams() EXCLUDES(streams_mutex_);
  Clock::time_point Now() const;

  utils::mixer::Mixer& mixer_;

  std::mutex streams_mutex_;
  std::list<Holder> streams_ GUARDED_BY(streams_mutex_);

  std::vector<StreamMetadataListener*> metadata_listeners_;
  std::vector<StreamStateListener*> state_listeners_;
  PortConfigLookup port_config_lookup_;
  std::function<Clock::time_point()> now_;

  std::mutex history_mutex_;
  std::list<HistoryEntry> history_ GUARDED_BY(history_mutex_);

  std::mutex recorder_mutex_;
  std::unordered_set<std::string> recorder_use_cases_ GUARDED_BY(recorder_mutex_);
  bool recorder_encoder_ GUARDED_BY(recorder_mutex_) = false;

  std::mutex online_mutex_;
  std::condition_variable online_cv_;
  bool online_ GUARDED_BY(online_mutex_) = true;
  std::chrono::nanoseconds online_timeout_ = kSubsystemOnlineTimeout;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
