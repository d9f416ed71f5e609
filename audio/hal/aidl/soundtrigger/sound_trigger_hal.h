#pragma once

#include <aidl/android/hardware/audio/core/VendorParameter.h>
#include <aidl/android/hardware/soundtrigger3/ISoundTriggerHwCallback.h>
#include <aidl/android/media/soundtrigger/Properties.h>
#include <aidl/android/media/soundtrigger/RecognitionConfig.h>
#include <aidl/android/media/soundtrigger/SoundModel.h>
#include <android-base/thread_annotations.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/audio/vendor_parameter_provider.h"
#include "audio/hal/aidl/services/core/stream/stream_metadata_listener.h"
#include "audio/hal/aidl/soundtrigger/sound_trigger_adapter.h"
#include "audio/hal/aidl/soundtrigger/sound_trigger_hal_client.h"
#include "audio/hal/aidl/utils/adaptedinfo/adapted_info.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/pipe/pipe.h"
#include "audio/hal/aidl/utils/soundcardstate/sound_card_state.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {

// The sound-trigger back end: one client per loaded model over the DSP
// adapter, and the control thread "SthalControl" that waits on its control
// pipe and the DSP's hotword notifications and delivers recognitions.
// Follows the rest of the service: playback routing and track metadata
// switch the DSP echo canceller ("eraser"), the dock selects the reference
// and tuning, a vendor parameter swaps the microphones, and the sound-card
// state resets every client (offline) or replays loads and starts (online).
//
// Results are 0 or a negative errno (-22 refused, -19 no DSP, -110 DSP read
// time-out). One mutex guards clients, flags and every DSP command; it is
// taken by every operation but ReadBuffer/ReadTimestamp (lock-free, so a
// capture never waits for a model request) and StopInternalForce (its
// callers hold it). The control thread runs select and the recognition
// callbacks without it. Lock order: router mutex, capture driver mutex,
// this mutex.
class SoundTriggerHal : public utils::Dumpable,
                        public utils::adaptedinfo::BatteryInfoListener,
                        public audio::RoutingGraphListener,
                        public utils::SoundCardStateListener,
                        public services::core::StreamMetadataListener,
                        public audio::VendorParameterProvider {
 public:
  using Properties = ::aidl::android::media::soundtrigger::Properties;
  using SoundModel = ::aidl::android::media::soundtrigger::SoundModel;
  using RecognitionConfig = ::aidl::android::media::soundtrigger::RecognitionConfig;
  using Callback = ::aidl::android::hardware::soundtrigger3::ISoundTriggerHwCallback;
  using VendorParameter = ::aidl::android::hardware::audio::core::VendorParameter;

  static constexpr const char* kPrefix = "vendor.tamsor.st.";
  static constexpr const char* kMicSwapKey = "vendor.tamsor.st.wireless.charger.with.fan";
  static constexpr std::chrono::milliseconds kDspRecoveryWait{2500};

  SoundTriggerHal(Properties properties, std::unique_ptr<SoundTriggerAdapter> adapter,
                  std::chrono::milliseconds dsp_recovery_wait = kDspRecoveryWait);
  ~SoundTriggerHal() override;

  // Starts the control thread. Always true.
  bool Initialize();

  int GetProperties(Properties* out);
  int LoadModel(const SoundModel& model, std::shared_ptr<Callback> callback, int32_t* handle);
  int UnloadSoundModel(int32_t handle);
  int StartRecognition(int32_t handle, int32_t device_handle, int32_t io_handle,
                       const RecognitionConfig& config);
  int StopRecognition(int32_t handle);
  int ForceRecognitionEvent(int32_t handle);
  // A capture of the hotword buffer without a trigger (look-back streams).
  int32_t InternalForceRecognition();
  // Ends an internal forced recognition, if any.
  int32_t StopInternalForce() REQUIRES(mutex_);
  // Engine type of the client now buffering for the stream, or -22.
  int32_t StartBufferingByIoHandle(int32_t io_handle, bool internal_force);
  // Bytes delivered or a negative errno; DSP read errors become silence.
  int32_t ReadBuffer(int32_t engine_type, char* buffer, unsigned size, int32_t channels);
  int64_t ReadTimestamp(int32_t engine_type);
  std::mutex& mutex() RETURN_CAPABILITY(mutex_) { return mutex_; }

  // Dumpable
  void Dump(const utils::DumpsysInfo& info) override;
  // BatteryInfoListener
  void OnDockChargerConnected(bool docked) override;
  // RoutingGraphListener
  void OnRoutingGraphChanged(const audio::RoutingGraph& graph) override;
  // SoundCardStateListener
  void OnSoundCardStateChanged(bool online) override;
  // StreamMetadataListener
  void OnSourceMetadataChanged(
      std::string_view use_case,
      const services::core::StreamManagerInterface::SourceMetadata& metadata) override;
  void OnSinkMetadataChanged(std::string_view,
                             const services::core::StreamManagerInterface::SinkMetadata&) override {}
  // VendorParameterProvider
  const std::string& GetPrefix() const override;
  std::optional<VendorParameter> GetParameter(const std::string& key) override;
  bool SetParameter(const VendorParameter& parameter) override;

 private:
  struct WatchedUseCase {
    const char* name;
    bool on_speaker = false;
    int32_t active_tracks = 0;
  };
  static constexpr int32_t kNoHandle = -1;

  void ControlThreadLoop();
  void SendControlMessage() REQUIRES(mutex_);
  // Smallest handle not in use from `first`.
  int32_t FreeHandle(int32_t first) const REQUIRES(mutex_);
  // The client of `handle`; null (logged under `caller`) when none.
  SoundTriggerHalClient* FindClient(const char* caller, int32_t handle) const REQUIRES(mutex_);
  // A hotword client first ends an internal forced recognition; false
  // (logged) when that fails.
  bool StopInternalForceFor(const char* caller, const SoundTriggerHalClient& client)
      REQUIRES(mutex_);
  bool ShouldEnableAec() const REQUIRES(mutex_);
  void ProcessAecEvent(bool enable) REQUIRES(mutex_);
  void ProcessDockEvent(bool docked) REQUIRES(mutex_);
  void PrepareDspOnline() REQUIRES(mutex_);
  int SendTuning() REQUIRES(mutex_);
  std::optional<LibraryArchitecture> QueryLibrary(std::unique_lock<std::mutex>& lock)
      REQUIRES(mutex_);

  // Written under the mutex; read lock-free by ReadBuffer.
  std::atomic<bool> dsp_online_{false};
  Properties properties_ GUARDED_BY(mutex_);
  std::map<int32_t, std::unique_ptr<SoundTriggerHalClient>> clients_ GUARDED_BY(mutex_);
  std::thread control_thread_;
  bool exit_ GUARDED_BY(mutex_) = false;
  std::mutex mutex_;
  std::condition_variable online_cv_;
  utils::pipe_impl::Pipe pipe_ GUARDED_BY(mutex_);
  const std::unique_ptr<SoundTriggerAdapter> adapter_;
  bool mic_swap_ GUARDED_BY(mutex_) = false;
  bool docked_ GUARDED_BY(mutex_) = false;
  std::array<WatchedUseCase, 4> watched_ GUARDED_BY(mutex_) = {
      WatchedUseCase{"primary-playback"}, WatchedUseCase{"deep-buffer-playback"},
      WatchedUseCase{"compress-offload-playback"}, WatchedUseCase{"haptic-playback"}};
  const std::chrono::milliseconds dsp_recovery_wait_;
  const std::string prefix_ = kPrefix;
};

// Builds the back end over the UKT DSP: the command executor of
// "/dev/zuq-sound_trigger", the tuning manager on the "ostrevan"
// "smartfeature.kqrt" resource and the adapter over both.
class SoundTriggerHalBuilder {
 public:
  static SoundTriggerHal::Properties DefaultProperties();
  static std::unique_ptr<SoundTriggerHal> BuildSoundTriggerHal();
};

}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger
