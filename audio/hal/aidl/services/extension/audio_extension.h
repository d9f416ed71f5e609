#pragma once

#include <aidl/vendor/zorbel/quenlith/audio/extension/BnAudioExtension.h>
#include <android-base/thread_annotations.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "audio/hal/aidl/audio/device/speaker/speaker.h"
#include "audio/hal/aidl/audio/state/telephony_configuration.h"
#include "audio/hal/aidl/audio/tuner/gsenet/camera_state_listener.h"
#include "audio/hal/aidl/audio/tuner/runtime_tuning_interface.h"
#include "audio/hal/aidl/audio/tuner/telephony_tuner.h"
#include "audio/hal/aidl/audio/usecase/use_case_manager.h"
#include "audio/hal/aidl/services/core/stream/stream_manager.h"
#include "audio/hal/aidl/services/effect/offload_library.h"
#include "audio/hal/aidl/services/extension/audio_logger_handler.h"
#include "audio/hal/aidl/services/extension/dc_handler.h"
#include "audio/hal/aidl/services/extension/ferul_handler.h"
#include "audio/hal/aidl/services/extension/haptic_handler.h"
#include "audio/hal/aidl/services/extension/non_terrestrial_networks_control.h"
#include "audio/hal/aidl/services/extension/restart_worker.h"
#include "audio/hal/aidl/services/extension/sensor_handler.h"
#include "audio/hal/aidl/services/extension/telephony_handler.h"
#include "audio/hal/aidl/services/interface_holder.h"

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

// The maker's audio extension, served as "default": call sessions and the
// radio network go to the telephony configuration, the voice-clarity (PVX)
// switches to the telephony tuner, and six handlers are handed out. Lives
// for the process; binder threads call it concurrently. The PVX cache and
// the tuning listeners have their own mutexes; the rest is fixed at
// construction. Run-time tuning callbacks are not offered (service-specific
// error -3).
class AudioExtension : public ::aidl::vendor::zorbel::quenlith::audio::extension::BnAudioExtension {
 public:
  using CallSession = ::aidl::vendor::zorbel::quenlith::audio::extension::CallSession;
  using CallType = ::aidl::vendor::zorbel::quenlith::audio::extension::CallType;
  using NetworkInfo = ::aidl::vendor::zorbel::quenlith::audio::extension::NetworkInfo;
  using RuntimeTuning = ::aidl::vendor::zorbel::quenlith::audio::extension::RuntimeTuning;
  using IRuntimeTuningCallback =
      ::aidl::vendor::zorbel::quenlith::audio::extension::IRuntimeTuningCallback;

  static constexpr char kPvxEnabled[] = "vendor.tamsor.pvx.enabled";
  static constexpr char kPvxVoipCoex[] = "vendor.tamsor.pvx.voip.coex";
  static constexpr char kPvxSupported[] = "vendor.tamsor.pvx.supported";
  static constexpr char kPvxUnsupportedProtocol[] = "PvxUnsupportedProtocol";
  static constexpr int32_t kUnsupportedError = -3;

  // What the extension and its handlers use; every pointer may be null
  // and, when set, outlives the extension.
  struct Dependencies {
    audio::TelephonyConfiguration* telephony_configuration = nullptr;
    audio::tuner::TelephonyTuner* telephony_tuner = nullptr;
    NonTerrestrialNetworksControl* telephony = nullptr;
    audio::device::speaker::Speaker* speaker = nullptr;
    const audio::UseCaseManager* use_case_manager = nullptr;
    core::StreamManager* stream_manager = nullptr;
    effect::OffloadLibrary* offload_library = nullptr;
    std::vector<audio::tuner::gsenet::CameraStateListener*> camera_listeners;
  };

  // `exit` ends the process for the restart worker; `sleep` stands in for
  // its 500 ms pause.
  explicit AudioExtension(Dependencies dependencies,
                          const internal::SystemExit& exit = internal::SystemExit::Instance(),
                          RestartWorker::Sleep sleep = nullptr);
  ~AudioExtension() override;

  ::ndk::ScopedAStatus updateCallStatus(const std::vector<CallSession>& sessions, CallType type,
                                        bool* result) override;
  ::ndk::ScopedAStatus updateNetwork(const NetworkInfo& info, bool* result) override;
  ::ndk::ScopedAStatus getPvxEnabled(bool* enabled) override;
  ::ndk::ScopedAStatus setPvxEnabled(bool enabled) override;
  ::ndk::ScopedAStatus getPvxVoipCoex(bool* enabled) override;
  ::ndk::ScopedAStatus setPvxVoipCoex(bool enabled) override;
  ::ndk::ScopedAStatus isPvxUnsupportedProtocolExisted(bool* existed) override;
  ::ndk::ScopedAStatus getPvxUnsupported(bool* unsupported) override;
  ::ndk::ScopedAStatus setPvxUnsupported(bool unsupported) override;
  ::ndk::ScopedAStatus registerRuntimeTuningCallback(
      const std::shared_ptr<IRuntimeTuningCallback>& callback, bool* result) override;
  ::ndk::ScopedAStatus unregisterRuntimeTuningCallback(
      const std::shared_ptr<IRuntimeTuningCallback>& callback, bool* result) override;
  ::ndk::ScopedAStatus setRuntimeTuningBuffer(const RuntimeTuning& tuning, bool* result) override;
  ::ndk::ScopedAStatus getRuntimeTuningBuffer(const RuntimeTuning& request,
                                              RuntimeTuning* reply) override;
  ::ndk::ScopedAStatus getDcHandler(
      std::shared_ptr<::aidl::vendor::zorbel::quenlith::audio::extension::IDcHandler>* handler)
      override;
  ::ndk::ScopedAStatus getTelephonyHandler(
      std::shared_ptr<::aidl::vendor::zorbel::quenlith::audio::extension::ITelephonyHandler>*
          handler) override;
  ::ndk::ScopedAStatus getSensorHandler(
      std::shared_ptr<::aidl::vendor::zorbel::quenlith::audio::extension::ISensorHandler>* handler)
      override;
  ::ndk::ScopedAStatus getAudioLoggerHandler(
      std::shared_ptr<::aidl::vendor::zorbel::quenlith::audio::extension::IAudioLoggerHandler>*
          handler) override;
  ::ndk::ScopedAStatus getFerulHandler(
      std::shared_ptr<::aidl::vendor::zorbel::quenlith::audio::extension::IFerulHandler>* handler)
      override;
  ::ndk::ScopedAStatus getHapticHandler(
      std::shared_ptr<::aidl::vendor::zorbel::quenlith::audio::extension::IHapticHandler>* handler)
      override;

  // Start-up wiring: listens to each tuner that notifies (dropping the
  // listeners of an earlier call first). A tuner listed twice is listened
  // to once.
  void SetRuntimeTuners(const std::vector<audio::tuner::RuntimeTuningInterface*>& tuners);

  // Joins the router's routing-graph list (composition root).
  RestartWorker& restart_worker() { return restart_worker_; }

 private:
  // Forwards a tuner's changes to the registered callbacks.
  class HalRuntimeTuningListener : public audio::tuner::RuntimeTuningListener {
   public:
    HalRuntimeTuningListener(AudioExtension* extension, int32_t tuning_id)
        : extension_(extension), tuning_id_(tuning_id) {}
    void OnTuningChanged(std::vector<uint8_t> tuning) override;

   private:
    AudioExtension* const extension_;
    const int32_t tuning_id_;
  };

  // The tuner's answer for `key`, else `cached`; unchanged without a tuner.
  void GetPvxParameter(const char* key, bool cached, bool* value);
  void SetPvxParameter(const char* key, bool value);

  audio::TelephonyConfiguration* const telephony_configuration_;
  audio::tuner::TelephonyTuner* const telephony_tuner_;
  std::mutex callbacks_mutex_;
  std::vector<std::shared_ptr<IRuntimeTuningCallback>> callbacks_ GUARDED_BY(callbacks_mutex_);
  std::mutex listeners_mutex_;
  std::unordered_map<audio::tuner::RuntimeTuningInterface*,
                     std::unique_ptr<HalRuntimeTuningListener>>
      listeners_ GUARDED_BY(listeners_mutex_);
  std::mutex pvx_mutex_;
  bool pvx_voip_coex_ GUARDED_BY(pvx_mutex_) = false;
  bool pvx_enabled_ GUARDED_BY(pvx_mutex_) = false;
  bool pvx_unsupported_ GUARDED_BY(pvx_mutex_) = false;
  RestartWorker restart_worker_;
  const utils::InterfaceHolder<DcHandler> dc_handler_;
  const utils::InterfaceHolder<TelephonyHandler> telephony_handler_;
  const utils::InterfaceHolder<SensorHandler> sensor_handler_;
  const utils::InterfaceHolder<AudioLoggerHandler> audio_logger_handler_;
  const utils::InterfaceHolder<FerulHandler> ferul_handler_;
  const utils::InterfaceHolder<HapticHandler> haptic_handler_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
