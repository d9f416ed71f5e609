/*
 * Translates routing, metadata and posture callbacks into the Update methods that a concrete tuner
 * implements. Routing edges are first filtered down to capture edges on real devices, and nothing
 * is stored here.
 */
#include "audio/hal/aidl/audio/tuner/capture_tuner.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

std::optional<CaptureTuner::CaptureRouteConfig> CaptureTuner::ToCaptureRouteConfig(
    const Edge* edge) {
  // Null must be tested first, since a transfer may lack an edge on either side. The two null
  // devices carry no real capture.
  if (edge == nullptr || edge->direction != Edge::Direction::kInput ||
      edge->device_interface_name == "null-source" || edge->device_interface_name == "null-sink") {
    return std::nullopt;
  }
  return CaptureRouteConfig(edge->use_case, edge->device_interface_name,
                            edge->device_extras.source,
                            tutils::ChannelCount(edge->use_case_attributes.channel_layout));
}

void CaptureTuner::OnHighestPriorityEdgesChanged(const std::vector<Transfer>& transfers) {
  std::vector<CaptureRouteConfig> removed;
  std::vector<CaptureRouteConfig> added;
  for (const Transfer& transfer : transfers) {
    // A move from a microphone to "null-source" gives one removed entry and no added one.
    if (auto config = ToCaptureRouteConfig(transfer.to)) added.push_back(std::move(*config));
    if (auto config = ToCaptureRouteConfig(transfer.from)) removed.push_back(std::move(*config));
  }
  // Purely playback transfers leave both lists empty and cause no retuning.
  if (!removed.empty() || !added.empty()) UpdateTuning(removed, added);
}

void CaptureTuner::OnSinkMetadataChanged(
    std::string_view use_case, const services::core::StreamManagerInterface::SinkMetadata& metadata) {
  std::vector<RecordTrack> tracks;
  for (const auto& track : metadata.tracks) {
    tracks.push_back({track.source, tutils::ChannelCount(track.channelMask)});
  }
  // An empty track list is passed on too, so the tuner can learn that recording tracks are gone.
  UpdateRecordTracks(use_case, tracks);
}

void CaptureTuner::OnScreenRotationChanged(ScreenRotation rotation) {
  UpdateScreenOrientation(rotation);
}

void CaptureTuner::OnCameraTypeChanged(CameraType type) { UpdateCameraType(type); }

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
