#pragma once

#include <aidl/android/hardware/audio/common/PlaybackTrackMetadata.h>
#include <aidl/android/hardware/audio/common/RecordTrackMetadata.h>
#include <aidl/android/hardware/audio/core/IBluetooth.h>
#include <aidl/android/media/audio/common/AudioLatencyMode.h>
#include <android-base/thread_annotations.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "audio/hal/aidl/audio/device/bt/a2dp_wrapper.h"
#include "audio/hal/aidl/audio/device/bt/ble_broadcast_wrapper.h"
#include "audio/hal/aidl/audio/device/bt/ble_input_wrapper.h"
#include "audio/hal/aidl/audio/device/bt/ble_output_wrapper.h"
#include "audio/hal/aidl/audio/device/bt/bt_common.h"
#include "audio/hal/aidl/audio/device/bt/log_collector.h"
#include "audio/hal/aidl/audio/device/bt/sco_wrapper.h"
#include "audio/hal/aidl/audio/device/device.h"
#include "audio/hal/aidl/audio/router/router.h"
#include "audio/hal/aidl/audio/router/routing_state_listener.h"
#include "audio/hal/aidl/services/core/stream/stream_metadata_listener.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric {
class AudioMetric;
}

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

// The DSP's Bluetooth mode ("BT Mode").
enum class Mode : int {
  Unconfigured = 0,
  A2DP_ENC_SBC = 1,
  A2DP_ENC_AAC = 2,
  A2DP_ENC_OPUS = 3,
  SCO = 4,
  ESCO = 5,
  ESCO_SWB = 6,
  BLE_ENC_LC3 = 7,
  BLE_CONVERSATION = 8,
};
// The mode's text; "" (logged) for another value.
std::string ToString(Mode mode);

// The device behind every Bluetooth port ("device-bluetooth"). It moves no
// audio: it drives the five offload sessions through their wrappers, tells
// the DSP its Bluetooth mode and encoder ("BT Mode", "A2DP Encoder
// Parameters"), keeps the latency modes of the Bluetooth output, forwards
// track metadata to the LE session and runs the monitor thread that retries
// sessions which did not start in time.
//
// Threads: the router calls the Device, ExternalDeviceInterface and patch
// operations with its mutex held; the front ends call the Enable*/Reconfigure
// and SCO/HFP operations on binder threads; the stream manager reports
// metadata. Enable, Disable, EnableA2dp and EnableLe are serialised by
// device_mutex_. The monitor thread (from Initialize to destruction) and the
// session library's callback threads share only monitor_mutex_ and the
// command queue. Routes are re-applied (router mutex) with no device mutex
// held.
class Bluetooth : public Device,
                  public ExternalDeviceInterface,
                  public SpatialDeviceInterface,
                  public services::core::StreamMetadataListener,
                  public AudioPatchListener,
                  public MonitorThreadInterface {
 public:
  using AudioLatencyMode = ::aidl::android::media::audio::common::AudioLatencyMode;
  using AudioPort = ::aidl::android::media::audio::common::AudioPort;
  using IBluetooth = ::aidl::android::hardware::audio::core::IBluetooth;
  using SourceMetadata = ::aidl::android::hardware::audio::common::SourceMetadata;
  using SinkMetadata = ::aidl::android::hardware::audio::common::SinkMetadata;
  using PlaybackTrackMetadata = ::aidl::android::hardware::audio::common::PlaybackTrackMetadata;
  using RecordTrackMetadata = ::aidl::android::hardware::audio::common::RecordTrackMetadata;

  static constexpr char kModeControl[] = "BT Mode";
  static constexpr char kEncoderControl[] = "A2DP Encoder Parameters";

  // `router` may be bound later (BindRouter), once the router that owns this
  // device exists.
  Bluetooth(utils::mixer::Mixer* mixer, Router* router, metric::AudioMetric* metric,
            const BtTimeouts& timeouts = {});
  ~Bluetooth() override;

  // Whether the audio service manages the SCO session
  // ("bluetooth.sco.managed_by_audio", default false).
  static bool IsScoManagedByAudio();
  void BindRouter(Router* router) { router_link_.Bind(router); }

  void Dump(const utils::DumpsysInfo& info) override;
  bool Initialize() override;
  bool Enable(const std::string& port) override;
  bool Disable(const std::string& port) override;
  int Configure(const std::string& port, const InterfaceConfig& config) override;
  bool Commit() override;

  IBluetooth::ScoConfig SetScoConfig(const IBluetooth::ScoConfig& config);
  IBluetooth::HfpConfig SetHfpConfig(const IBluetooth::HfpConfig& config);
  bool EnableA2dp(bool enable);
  bool IsA2dpEnabled();
  bool ReconfigureA2dp();
  void SetGameAndTalkbackDynamicLowLatencyToggle(bool game, bool talkback);
  void SetAllowSpatialAudioToggle(bool allow);
  bool EnableLe(bool enable);
  bool IsLeEnabled();
  bool ReconfigureLe();

  // ExternalDeviceInterface.
  void EnableSimulatedDeviceConnections(bool) override {}
  bool GetProfiles(AudioPort& port) override;
  bool ConnectDevice(const AudioPort& port) override;
  bool DisconnectDevice(int port_id) override;
  bool EnableSideTone(bool) override { return false; }
  int32_t GetLatency(int port_id) override;
  std::optional<std::string> GetAccessoryName(int) override { return std::nullopt; }

  // SpatialDeviceInterface.
  std::vector<AudioLatencyMode> GetRecommendedLatencyModes() override;
  bool UpdateRecommendedLatencyModes(std::vector<AudioLatencyMode>& modes) override;
  bool SetLatencyMode(std::string_view use_case, const std::string& port,
                      AudioLatencyMode mode) override;

  // Listeners.
  void OnSourceMetadataChanged(std::string_view use_case, const SourceMetadata& md) override;
  void OnSinkMetadataChanged(std::string_view use_case, const SinkMetadata& md) override;
  void OnAudioPatchUpdated(
      const std::unordered_map<std::string, std::vector<std::string>>& patches) override;

  // MonitorThreadInterface.
  void SendCommandToMonitorThread(MonitorCmd cmd) override;
  bool SendBleOutputEncoderInfo() override;

  // Mixer operations.
  bool UpdateMode(Mode mode);
  size_t GetMaxEncoderParameterSize();
  // An 18-byte A2DP record or a 27-byte LE EncoderConfig.
  bool SendEncoderInfo(const A2dpEncoderRecord& record);
  bool SendEncoderInfo(const EncoderConfig& config);

  // Views for the dump, the host runner and tests.
  A2dpWrapper& a2dp() { return a2dp_; }
  BleOutputWrapper& ble_output() { return ble_output_; }
  BleInputWrapper& ble_input() { return ble_input_; }
  BleBroadcastWrapper& ble_broadcast() { return ble_broadcast_; }
  ScoWrapper& sco() { return sco_; }
  std::optional<Mode> current_mode();
  bool is_sco_enabled();
  // Pending monitor retries: a2dp, ble output, ble input, ble broadcast.
  bool retry_pending(MonitorCmd start_cmd);

 private:
  enum class Group { kNone, kA2dp, kLeOutput, kLeBroadcast, kLeInput, kSco };
  static Group GroupOf(std::string_view port);

  bool IsA2dpEdgeConnected() const;
  bool IsScoEdgeConnected() const;
  bool IsBleEdgeConnected() const;
  bool AnyEdgeIn(std::initializer_list<Group> groups) const;
  std::optional<Mode> GetA2dpMode();
  // Runs the start-and-retry window on `wrapper`; `retry_each_failure`
  // sends `retry_start` after every failed try instead of at the end.
  bool StartWithRetry(SessionWrapper& wrapper, bool check_stack_closed, MonitorCmd retry_start,
                      MonitorCmd retry_stop, bool retry_each_failure);
  bool SendEncoderBytes(const uint8_t* bytes, size_t size);
  void Reapply(const std::string& connection);
  // Whether an LE edge is connected, read under the router mutex (monitor thread).
  bool BleEdgeConnectedFromMonitor();
  void ThreadLoop();
  void ProcessPipeCommand(MonitorCmd cmd) REQUIRES(monitor_mutex_);
  void ProcessThreadRequest();
  bool ReadFlag(bool& flag);
  void UpdateAggregatedSourceMetadata() REQUIRES(source_metadata_mutex_);
  bool ShouldA2dpLowLatency() REQUIRES(source_metadata_mutex_);
  bool ContainsUseCaseOnA2dp(std::string_view use_case) const;
  bool ContainsUseCaseOnPorts(std::string_view use_case,
                              std::initializer_list<std::string_view> ports) const;
  void ApplyLatencyModesLocked() REQUIRES(latency_mutex_);
  // Applies the decision to a2dp's low-latency flag; true when it changed.
  bool UpdateA2dpLowLatency() REQUIRES(source_metadata_mutex_);
  std::string CurrentModeText();

  utils::mixer::Mixer* const mixer_;
  RouterLink router_link_;
  const BtTimeouts timeouts_;
  log_collector::LogCollecter usage_logger_;
  A2dpWrapper a2dp_;
  BleOutputWrapper ble_output_;
  BleInputWrapper ble_input_;
  BleBroadcastWrapper ble_broadcast_;
  ScoWrapper sco_;

  std::mutex device_mutex_;
  // SCO and HFP state of the front end; mode state of the router's calls.
  std::mutex state_mutex_;
  bool is_sco_enabled_ GUARDED_BY(state_mutex_) = false;
  bool is_nrec_enabled_ GUARDED_BY(state_mutex_) = false;
  IBluetooth::ScoConfig::Mode sco_mode_ GUARDED_BY(state_mutex_) =
      IBluetooth::ScoConfig::Mode::UNSPECIFIED;
  std::optional<std::string> sco_debug_name_ GUARDED_BY(state_mutex_);
  bool hfp_enabled_ GUARDED_BY(state_mutex_) = false;
  int hfp_sample_rate_ GUARDED_BY(state_mutex_) = 0;
  float hfp_volume_ GUARDED_BY(state_mutex_) = 0;
  std::optional<Mode> current_mode_ GUARDED_BY(state_mutex_);
  std::optional<Mode> expected_mode_ GUARDED_BY(state_mutex_);
  bool is_voice_ = false;
  bool ble_input_in_use_ = false;
  bool mode_change_pending_ = false;
  uint8_t enable_count_ = 0;
  struct InterfaceConfiguration {
    std::string port;
    InterfaceConfig config;
  };
  std::vector<InterfaceConfiguration> pending_configurations_;
  std::unordered_map<int, std::string> connected_ports_;

  std::mutex source_metadata_mutex_;
  std::set<std::string, std::less<>> active_playback_use_cases_ GUARDED_BY(source_metadata_mutex_);
  struct Usages {
    bool game = false;
    bool accessibility = false;
  };
  std::map<std::string, Usages, std::less<>> use_case_usages_ GUARDED_BY(source_metadata_mutex_);
  std::map<std::string, std::vector<PlaybackTrackMetadata>, std::less<>> source_metadata_
      GUARDED_BY(source_metadata_mutex_);
  std::vector<PlaybackTrackMetadata> aggregated_source_tracks_ GUARDED_BY(source_metadata_mutex_);
  std::mutex patches_mutex_;
  std::unordered_map<std::string, std::vector<std::string>> patches_ GUARDED_BY(patches_mutex_);
  bool primary_on_a2dp_ GUARDED_BY(source_metadata_mutex_) = false;
  bool raw_on_a2dp_ GUARDED_BY(source_metadata_mutex_) = false;
  bool mmap_on_a2dp_ GUARDED_BY(source_metadata_mutex_) = false;
  bool mmap_on_le_ GUARDED_BY(source_metadata_mutex_) = false;
  bool game_toggle_ GUARDED_BY(source_metadata_mutex_) = false;
  bool talkback_toggle_ GUARDED_BY(source_metadata_mutex_) = false;
  bool allow_spatial_audio_toggle_ GUARDED_BY(source_metadata_mutex_) = false;
  bool game_low_latency_ GUARDED_BY(source_metadata_mutex_) = false;
  bool talkback_low_latency_ GUARDED_BY(source_metadata_mutex_) = false;
  bool spatializer_request_low_latency_ GUARDED_BY(source_metadata_mutex_) = false;
  bool dynamic_low_latency_ GUARDED_BY(source_metadata_mutex_) = false;

  std::mutex sink_metadata_mutex_;
  std::map<std::string, std::vector<RecordTrackMetadata>, std::less<>> sink_metadata_
      GUARDED_BY(sink_metadata_mutex_);
  std::vector<RecordTrackMetadata> aggregated_sink_tracks_ GUARDED_BY(sink_metadata_mutex_);

  std::mutex latency_mutex_;
  std::set<std::string, std::less<>> a2dp_low_latency_use_cases_ GUARDED_BY(latency_mutex_);
  std::set<std::string, std::less<>> le_low_latency_use_cases_ GUARDED_BY(latency_mutex_);
  AudioLatencyMode le_latency_mode_ GUARDED_BY(latency_mutex_) = AudioLatencyMode::FREE;
  std::vector<AudioLatencyMode> recommended_latency_modes_ GUARDED_BY(latency_mutex_);
  // Set with source_metadata_mutex_ held, read under latency_mutex_.
  std::atomic<bool> mmap_on_a2dp_flag_ = false;
  std::atomic<bool> mmap_on_le_flag_ = false;

  std::mutex monitor_mutex_;
  std::condition_variable monitor_cv_;
  std::deque<MonitorCmd> monitor_queue_ GUARDED_BY(monitor_mutex_);
  bool monitor_exit_ GUARDED_BY(monitor_mutex_) = false;
  bool retry_a2dp_ GUARDED_BY(monitor_mutex_) = false;
  bool retry_ble_output_ GUARDED_BY(monitor_mutex_) = false;
  bool retry_ble_input_ GUARDED_BY(monitor_mutex_) = false;
  bool retry_ble_broadcast_ GUARDED_BY(monitor_mutex_) = false;
  bool ble_restart_ GUARDED_BY(monitor_mutex_) = false;
  bool ble_mute_ GUARDED_BY(monitor_mutex_) = false;
  std::thread monitor_thread_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
