#pragma once

#include <string>
#include <vector>

#include "audio/hal/aidl/audio/router/routing_graph.h"
#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/audio/state/telephony_configuration.h"
#include "audio/hal/aidl/audio/tuner/dsp_mode_listener.h"
#include "audio/hal/aidl/audio/tuner/tutils/route_config.h"
#include "audio/hal/aidl/services/core/stream/stream_state_listener.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/soundcardstate/sound_card_state.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

// A component whose dump is one YAML text.
class YamlReportable {
 public:
  virtual ~YamlReportable() = default;
  virtual std::string ToYaml() const = 0;
};

// Decides the DSP's operating mode from routing, the voice-call and VoIP
// stream states, the audio mode and the sound-card state, and tells its
// DSP-mode listeners. This base turns routing into capture route
// configurations added and removed; routing calls arrive on the router's
// caller thread under the router mutex, which serialises them.
class DspModeAdapter : public utils::Dumpable,
                       public YamlReportable,
                       public RoutingGraphListener,
                       public utils::SoundCardStateListener,
                       public services::core::StreamStateListener,
                       public TelephonyConfigurationListener {
 public:
  using CaptureRouteConfig = tutils::CaptureRouteConfig;

  ~DspModeAdapter() override = default;

  virtual void AddRoutes(const std::vector<CaptureRouteConfig>& configs) = 0;
  virtual void RemoveRoutes(const std::vector<CaptureRouteConfig>& configs) = 0;
  // Sets the mode without telling the listeners.
  virtual bool SetDspMode(DspMode mode) = 0;
  // Set once at start-up; listeners are not owned.
  virtual void SetDspModeListeners(std::vector<DspModeListener*> listeners) {
    listeners_ = std::move(listeners);
  }

  // Every edge not among the highest-priority ones is added; routes gone
  // from the graph are removed.
  void OnRoutingGraphChanged(const RoutingGraph& graph) override;
  // Edges left are removed and edges taken added, with their channel count.
  void OnHighestPriorityEdgesChanged(const std::vector<Transfer>& transfers) override;
  void OnEdgeConnected(const Edge&) override {}
  void OnEdgeDisconnecting(const Edge&) override {}
  void OnStreamStarted(std::string_view, int32_t) override {}
  void OnStreamStopped(std::string_view, int32_t) override {}

  // Bits of the channel mask (bit 31 ignored) of an index, layout or voice
  // mask; 0 otherwise.
  static int32_t ChannelCount(const Edge& edge);

 protected:
  std::vector<DspModeListener*> listeners_;

 private:
  std::vector<CaptureRouteConfig> routes_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
