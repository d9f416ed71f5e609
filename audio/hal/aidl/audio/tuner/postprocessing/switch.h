#pragma once

#include <android-base/thread_annotations.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/router/routing_graph.h"
#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/audio/tuner/tuning_adapters.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/soundcardstate/sound_card_state.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::postprocessing {

// Selects the DSP's multichannel post-processing variant from the devices
// the offloaded spatializer plays to. Router callbacks (router mutex held)
// and sound-card notifications are serialised by one mutex, held across
// the bridge call. A failed write is not retried until the next change or
// the next time the card comes online; while offline, changes are only
// stored.
class Switch : public utils::Dumpable,
               public RoutingGraphListener,
               public utils::SoundCardStateListener {
 public:
  enum class PrimaryDevice : int32_t { kSpeaker = 0, kA2dp = 1, kDefault = 2 };

  explicit Switch(std::unique_ptr<MultipleChannelPostProcessSwitchBridge> bridge);
  ~Switch() override = default;

  void Dump(const utils::DumpsysInfo& info) override;
  void OnRoutingGraphChanged(const RoutingGraph& graph) override;
  void OnHighestPriorityEdgesChanged(const std::vector<Transfer>& transfers) override;
  void OnEdgeConnected(const Edge&) override {}
  void OnEdgeDisconnecting(const Edge&) override {}
  void OnSoundCardStateChanged(bool online) override;

  static const char* ToString(PrimaryDevice device);
  // The bridge value of a selection: 42, 27 or -1.
  static int SelectionValue(PrimaryDevice device);

 private:
  void CheckUpdate(const std::vector<std::string>& devices) REQUIRES(mutex_);

  std::mutex mutex_;
  const std::unique_ptr<MultipleChannelPostProcessSwitchBridge> bridge_;
  PrimaryDevice primary_device_ GUARDED_BY(mutex_) = PrimaryDevice::kDefault;
  bool sound_card_online_ GUARDED_BY(mutex_) = true;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::postprocessing
