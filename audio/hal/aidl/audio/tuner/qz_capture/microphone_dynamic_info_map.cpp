// Keeps a fixed table that tells, for a capture type, which built-in microphones take part and how
// each one feeds each channel. The constructor fills it once; Get looks a type up and returns a
// copy of its list. LOG_TAG is defined ahead of the includes because android-base/logging.h picks
// the tag up when it is included.
#define LOG_TAG "AHal::QzCapture"

#include "audio/hal/aidl/audio/tuner/qz_capture/microphone_dynamic_info_map.h"

#include <android-base/logging.h>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::qz_capture {

namespace {

using Mapping = MicrophoneDynamicInfoMap::MicrophoneDynamicInfo::ChannelMapping;
constexpr Mapping kUnused = Mapping::UNUSED;
constexpr Mapping kDirect = Mapping::DIRECT;
constexpr Mapping kProcessed = Mapping::PROCESSED;
// The position is the microphone's index in Mics, so one call can take at most three mapping
// lists.
const char* const kMics[] = {"builtin_mic_1", "builtin_mic_2", "builtin_mic_3"};

// Microphone i gets the i-th mapping list.
std::vector<MicrophoneDynamicInfoMap::MicrophoneDynamicInfo> Mics(
    std::initializer_list<std::vector<Mapping>> mappings) {
  std::vector<MicrophoneDynamicInfoMap::MicrophoneDynamicInfo> list;
  size_t i = 0;
  for (const auto& mapping : mappings) {
    MicrophoneDynamicInfoMap::MicrophoneDynamicInfo info;
    info.id = kMics[i++];
    info.channelMapping = mapping;
    list.push_back(std::move(info));
  }
  return list;
}

}  // namespace

MicrophoneDynamicInfoMap::MicrophoneDynamicInfoMap() {
  const std::vector<Mapping> processed2 = {kProcessed, kProcessed};
  map_[Type::kCamcorder] = Mics({processed2, processed2, processed2});
  map_[Type::kVoiceRecognition] = Mics({{kDirect}});
  map_[Type::kUnprocessed] = Mics({{kDirect}});
  // Each microphone feeds a channel of its own: the first goes directly to channel 0 and is unused
  // in channel 1, the second the other way round.
  map_[Type::kUnprocessedDual] = Mics({{kDirect, kUnused}, {kUnused, kDirect}});
  map_[Type::kUnprocessedTriple] = Mics({{kDirect, kUnused, kUnused},
                                         {kUnused, kDirect, kUnused},
                                         {kUnused, kUnused, kDirect}});
  map_[Type::kMediaHandset] = Mics({{kProcessed}});
  map_[Type::kMediaSpeaker] = Mics({processed2, processed2});
  map_[Type::kVoiceHandset] = Mics({processed2, processed2});
  map_[Type::kVoiceSpeaker] = Mics({processed2, processed2, processed2});
}

std::vector<MicrophoneDynamicInfoMap::MicrophoneDynamicInfo> MicrophoneDynamicInfoMap::Get(
    Type type) const {
  auto it = map_.find(type);
  // The constructor has an entry for each type that TypeToString names, so only another value ends
  // up here, and the caller gets an empty list.
  if (it == map_.end()) {
    LOG(WARNING) << __func__ << ": type " << TypeToString(type) << " is undefined.";
    return {};
  }
  return it->second;
}

std::string MicrophoneDynamicInfoMap::TypeToString(Type type) {
  switch (type) {
    case Type::kCamcorder: return "Camcorder";
    case Type::kVoiceRecognition: return "VoiceRecognition";
    case Type::kUnprocessed: return "Unprocessed";
    case Type::kUnprocessedDual: return "UnprocessedDual";
    case Type::kUnprocessedTriple: return "UnprocessedTriple";
    case Type::kMediaHandset: return "MediaHandset";
    case Type::kMediaSpeaker: return "MediaSpeaker";
    case Type::kVoiceHandset: return "VoiceHandset";
    case Type::kVoiceSpeaker: return "VoiceSpeaker";
  }
  // Reached for a value without a case above; it is shown as its number, which keeps the warning
  // in Get readable.
  return std::to_string(static_cast<int32_t>(type));
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::qz_capture
