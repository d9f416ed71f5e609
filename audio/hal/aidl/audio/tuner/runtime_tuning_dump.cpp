/*
 * Keeps one record for playback and one for capture, each describing the latest stream of its
 * direction. Edge transfers fill in the use case and, for capture, the source and the effect
 * flags, while OnTuningChanged adds the tuning id, file value, zoom and channel count. The two
 * feeds write different fields, so they may arrive in either order.
 */
#include "audio/hal/aidl/audio/tuner/runtime_tuning_dump.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

void RuntimeTuningDump::Config::set_use_case(const std::string& name) {
  if (name == "voip-capture" || name == "voip-gsenet-capture") {
    use_case = "voip-record";
  } else if (name == "primary-capture") {
    use_case = "audio-record";
  } else {
    use_case = name;
  }
}

// Leaves block_ids and the direction flag alone and clears the capture details in place, so the
// object stays allocated for the next stream. Playback has no such details, hence the null check.
void RuntimeTuningDump::Config::Reset() {
  use_case.clear();
  path.clear();
  sample_rate = 48000;
  channel_count = 0;
  if (capture_details != nullptr) *capture_details = CaptureDetails{};
}

RuntimeTuningDump::RuntimeTuningDump() {
  playback_.playback = true;
  playback_.block_ids = {16, -1, -1, -1};
  capture_.block_ids = {134, 128, 137, -1};
  capture_.capture_details = std::make_unique<CaptureDetails>();
  playback_.Reset();
  capture_.Reset();
}

void RuntimeTuningDump::OnHighestPriorityEdgesChanged(const std::vector<Transfer>& transfers) {
  for (const Transfer& transfer : transfers) {
    // A transfer with a target updates the record and ignores `from`; only an edge that leaves
    // without a successor resets it.
    if (transfer.to != nullptr) {
      const Edge& edge = *transfer.to;
      if (edge.direction == Edge::Direction::kOutput) {
        playback_.set_use_case(edge.use_case);
      } else {
        capture_.set_use_case(edge.use_case);
        if (capture_.capture_details != nullptr) {
          capture_.capture_details->ns_enabled = edge.use_case_extras.ns_attached;
          capture_.capture_details->aec_enabled = edge.use_case_extras.aec_attached;
          capture_.capture_details->source =
              ::aidl::android::media::audio::common::toString(edge.device_extras.source);
        }
      }
    } else if (transfer.from != nullptr) {
      (transfer.from->direction == Edge::Direction::kOutput ? playback_ : capture_).Reset();
    }
  }
}

void RuntimeTuningDump::OnTuningChanged(const CaptureTuningConfig& config) {
  if (capture_.capture_details != nullptr) {
    capture_.capture_details->tuning_file = config.tuning_file;
    capture_.capture_details->tuning_id = config.tuning_id;
    capture_.capture_details->zoom = config.zoom;
  }
  capture_.channel_count = config.channel_count;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
