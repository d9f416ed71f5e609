#pragma once

#include <android-base/thread_annotations.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/adaptedfeatures/telephony_thermal_throttle.h"
#include "audio/hal/aidl/audio/router/accessory_listener.h"
#include "audio/hal/aidl/audio/router/routing_graph.h"
#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/audio/sco_listener.h"
#include "audio/hal/aidl/audio/state/device_state.h"
#include "audio/hal/aidl/audio/state/telephony_configuration.h"
#include "audio/hal/aidl/audio/stream/volume_control_interface.h"
#include "audio/hal/aidl/audio/tuner/dsp_mode_listener.h"
#include "audio/hal/aidl/audio/tuner/runtime_tuning_interface.h"
#include "audio/hal/aidl/audio/tuner/tutils/route_config.h"
#include "audio/hal/aidl/services/core/stream/stream_metadata_listener.h"
#include "audio/hal/aidl/services/core/stream/stream_state_listener.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/soundcardstate/sound_card_state.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

// The base of the voice-call and VoIP tuners. It hears every notifier a
// telephony tuner needs, turns routing into the telephony route
// configurations removed and added (UpdateTuningConfiguration), keeps the
// VoIP stream's volumes and owns the extensions the concrete tuner fans its
// events out to.
//
// Routing calls arrive on the router's caller thread with the router mutex
// held, so the routes need no lock of their own; volumes come from the VoIP
// stream's threads (locked here); the extension list is locked across each
// whole fan-out, so an extension must not call back into a fan-out.
class TelephonyTuner : public utils::Dumpable,
                       public DspModeListener,
                       public AccessoryListener,
                       public ScoListener,
                       public services::core::StreamMetadataListener,
                       public utils::SoundCardStateListener,
                       public TelephonyConfigurationListener,
                       public DeviceStateListener,
                       public adaptedfeatures::TelephonyThermalThrottleListener,
                       public RoutingGraphListener,
                       public VolumeControlInterface,
                       public services::core::StreamStateListener,
                       public RuntimeTuningInterface {
 public:
  using TelephonyRouteConfig = tutils::TelephonyRouteConfig;

  // A feature attached to a telephony tuner (speaker compensation, voice
  // clarity, the hybrid's relay), called in the order the extensions were
  // added, on the notifying thread.
  class Extension {
   public:
    // Stage of the tuner's DSP configuration that Notify() reports.
    enum class ProcessState : int32_t { kBeforeLoad = 0, kLoaded = 1, kRelease = 2 };
    struct Parameter {
      std::string key;
      bool value = false;
    };

    virtual ~Extension() = default;
    virtual void UpdateRouting(const std::vector<TelephonyRouteConfig>& removed,
                               const std::vector<TelephonyRouteConfig>& added) = 0;
    virtual void UpdateDspMode(DspMode mode, bool is_pre_change) = 0;
    virtual void UpdateSoundCardState(bool online) = 0;
    virtual std::optional<Parameter> GetParameter(std::string_view key) = 0;
    virtual void SetParameter(const Parameter& parameter) = 0;
    virtual void Notify(ProcessState state, int sample_rate) = 0;
    virtual void OnBtHearingAidChanged(bool on) = 0;
    virtual void Dump(const utils::DumpsysInfo& info) const = 0;
  };

  ~TelephonyTuner() override = default;

  virtual bool Initialize() = 0;
  virtual void Deinitialize() = 0;
  // One call per change: either list may be empty, never both.
  virtual bool UpdateTuningConfiguration(const std::vector<TelephonyRouteConfig>& removed,
                                         const std::vector<TelephonyRouteConfig>& added) = 0;
  virtual bool SetVoiceVolume(float volume) = 0;
  virtual bool SetMicMute(bool mute) = 0;
  virtual std::optional<bool> GetMicMute() = 0;
  virtual std::optional<bool> GetParameter(std::string_view key) = 0;
  virtual void SetParameter(std::string_view key, bool value) = 0;

  void OnSpatialCaptureChanged(bool) override {}
  void OnRoutingGraphChanged(const RoutingGraph& graph) override;
  void OnHighestPriorityEdgesChanged(const std::vector<Transfer>& transfers) override;
  void OnEdgeConnected(const Edge&) override {}
  void OnEdgeDisconnecting(const Edge&) override {}
  // An empty list is refused (logged); otherwise stored, and the first
  // channel's gain applied through SetVoipVolume.
  bool SetVolume(const std::vector<float>& gains) override;
  // The list last stored; empty before the first SetVolume.
  std::vector<float> GetVolume() override;
  void OnStreamStateChanged(std::string_view, int32_t,
                            services::core::StreamManagerInterface::State) override {}

  // Appends an extension (null is kept and skipped); the tuner owns it.
  void AddExtension(std::unique_ptr<Extension> extension);
  // The telephony routes of the current routing.
  const std::vector<TelephonyRouteConfig>& routes() const { return routes_; }

 protected:
  // Applies the VoIP volume (0.0 .. 1.0).
  virtual bool SetVoipVolume(float volume) = 0;

  void DeliverRoutingUpdateToExtensions(const std::vector<TelephonyRouteConfig>& removed,
                                        const std::vector<TelephonyRouteConfig>& added);
  void DeliverDspModeToExtensions(DspMode mode, bool is_pre_change);
  void DeliverSoundCardStateToExtensions(bool online);
  void DeliverOnBtHearingAidChanged(bool on);
  void NotifyToExtensions(Extension::ProcessState state, int value);
  void DumpToExtensions(const utils::DumpsysInfo& info);
  std::vector<Extension::Parameter> GetParametersFromExtensions(std::string_view key);
  // No value without answers; otherwise true when an answer has a key and
  // the value true.
  std::optional<bool> GetParameterFromExtensions(std::string_view key);
  void SetParametersToExtensions(std::string_view key, bool value);

 private:
  // Calls `call` with every extension, the extensions mutex held.
  template <typename Call>
  void ForEachExtension(Call&& call);

  std::mutex extensions_mutex_;
  std::mutex volumes_mutex_;
  std::vector<float> voip_volumes_ GUARDED_BY(volumes_mutex_);
  std::vector<TelephonyRouteConfig> routes_;
  std::vector<std::unique_ptr<Extension>> extensions_ GUARDED_BY(extensions_mutex_);
};

// "BeforeLoad", "Loaded", "Release"; the number otherwise.
std::string ExtensionProcessStateToString(TelephonyTuner::Extension::ProcessState state);

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
