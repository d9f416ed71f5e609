#include "audio/hal/aidl/audio/tuner/capture_tuner.h"

#include <bit>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

using ::aidl::android::media::audio::common::AudioChannelLayout;

int32_t CaptureTuner::ChannelCount(const AudioChannelLayout& layout) {
  int32_t mask = 0;
  switch (layout.getTag()) {
    case AudioChannelLayout::indexMask:
      mask = layout.get<AudioChannelLayout::indexMask>();
      break;
    case AudioChannelLayout::layoutMask:
      mask = layout.get<AudioChannelLayout::layoutMask>();
      break;
    case AudioChannelLayout::voiceMask:
      mask = layout.get<AudioChannelLayout::voiceMask>();
      break;
    default:
      return 0;
  }
  return std::popcount(static_cast<uint32_t>(mask) & 0x7fffffffu);
}

std::optional<CaptureTuner::CaptureRouteConfig> CaptureTuner::ToCaptureRouteConfig(
    const Edge* edge) {
  if (edge == nullptr || edge->direction != Edge::Direction::kInput ||
      edge->device_interface_name == "null-source" || edge->device_interface_name == "null-sink") {
    return std::nullopt;
  }
  return CaptureRouteConfig(edge->use_case, edge->device_interface_name,
                            edge->device_extras.source,
                            ChannelCount(edge->use_case_attributes.channel_layout));
}

void CaptureTuner::OnHighestPriorityEdgesChanged(const std::vector<Transfer>& transfers) {
  std::vector<CaptureRouteConfig> removed;
  std::vector<CaptureRouteConfig> added;
  for (const Transfer& transfer : transfers) {
    if (auto config = ToCaptureRouteConfig(transfer.to)) added.push_back(std::move(*config));
    if (auto config = ToCaptureRouteConfig(transfer.from)) removed.push_back(std::move(*config));
  }
  if (!removed.empty() || !added.empty()) UpdateTuning(removed, added);
}

void CaptureTuner::OnSinkMetadataChanged(
    std::string_view use_case, const services::core::StreamManagerInterface::SinkMetadata& metadata) {
  std::vector<RecordTrack> tracks;
  for (const auto& track : metadata.tracks) {
    tracks.push_back({track.source, ChannelCount(track.channelMask)});
  }
  UpdateRecordTracks(use_case, tracks);
}

void CaptureTuner::OnScreenRotationChanged(ScreenRotation rotation) {
  UpdateScreenOrientation(rotation);
}

void CaptureTuner::OnCameraTypeChanged(CameraType type) { UpdateCameraType(type); }

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
