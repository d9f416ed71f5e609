#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/audio/tuner/capture_tuner_listener.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

// The use cases of the DSP's run-time tuning paths: the current playback
// and capture use case with the capture tuning applied. Built when the
// feature "RuntimeTuningDump" is present, registered with the router and
// the capture tuner, and handed to the module. Takes no lock: the router
// serialises routing, and the capture tuner calls from its own thread.
class RuntimeTuningDump : public RoutingGraphListener, public CaptureTunerListener {
 public:
  struct CaptureDetails {
    int64_t tuning_file = 0;
    int32_t tuning_id = 0;
    bool ns_enabled = false;
    bool aec_enabled = false;
    std::string source;
    float zoom = 0.0f;
  };

  struct Config {
    std::string use_case;
    std::string path;  // only ever emptied
    int32_t sample_rate = 48000;
    int32_t channel_count = 0;
    bool playback = false;
    std::vector<int> block_ids;
    std::unique_ptr<CaptureDetails> capture_details;

    // "voip-capture" and "voip-gsenet-capture" are "voip-record",
    // "primary-capture" is "audio-record"; other names as they are.
    void set_use_case(const std::string& name);
    void Reset();
  };

  RuntimeTuningDump();

  void OnHighestPriorityEdgesChanged(const std::vector<Transfer>& transfers) override;
  void OnTuningChanged(const CaptureTuningConfig& config) override;

  const Config& playback() const { return playback_; }
  const Config& capture() const { return capture_; }

 private:
  Config playback_;
  Config capture_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
