#define LOG_TAG "AHal::OutputStream"

#include "audio/hal/aidl/audio/stream/builder/output_stream_builder.h"

#include <android-base/logging.h>

#include <array>
#include <utility>

#include "audio/hal/aidl/audio/stream/tinyalsa_pcm_driver_operations.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::output {

namespace {

using ::aidl::android::media::audio::common::AudioPortConfig;
using T = OutputStreamType;

constexpr std::array<std::pair<std::string_view, OutputStreamType>, 13> kTypes = {{
    {"primary-playback", T::kPrimary},
    {"hifi-playback", T::kHifi},
    {"spatializer-playback", T::kSpatializer},
    {"in-call-playback", T::kInCall},
    {"haptic-playback", T::kHaptic},
    {"compress-offload-playback", T::kCompressOffload},
    {"voip-playback", T::kVoip},
    {"deep-buffer-playback", T::kDeepBuffer},
    {"mmap-playback", T::kMmap},
    {"raw-playback", T::kRaw},
    {"ultrasound-playback", T::kUltrasound},
    {"spatializer-offload-playback", T::kSpatializerOffload},
    {"mmap-pcm-offload-playback", T::kMmapPcmOffload},
}};

AlsaPcmDeviceConfig Playback(int32_t device, int32_t channels, int32_t rate, int32_t period_size,
                             int32_t period_count, PcmType type) {
  AlsaPcmDeviceConfig config;
  config.direction = true;
  config.pcm_device = device;
  config.channels = channels;
  config.rate = rate;
  config.period_size = period_size;
  config.period_count = period_count;
  config.pcm_type = type;
  return config;
}

const std::array<std::pair<OutputStreamType, AlsaPcmDeviceConfig>, 9>& Table() {
  static const std::array<std::pair<OutputStreamType, AlsaPcmDeviceConfig>, 9> table = {{
      {T::kDeepBuffer, Playback(5, 2, 48000, 1920, 2, PcmType::FLOAT_32_BIT)},
      {T::kPrimary, Playback(1, 2, 48000, 480, 4, PcmType::FLOAT_32_BIT)},
      {T::kSpatializer, Playback(30, 2, 48000, 480, 3, PcmType::INT_16_BIT)},
      {T::kVoip, Playback(16, 2, 48000, 480, 4, PcmType::INT_16_BIT)},
      {T::kHifi, Playback(25, 2, 48000, 960, 4, PcmType::INT_16_BIT)},
      {T::kInCall, Playback(19, 2, 48000, 480, 2, PcmType::INT_16_BIT)},
      {T::kRaw, Playback(23, 2, 48000, 240, 3, PcmType::INT_32_BIT)},
      {T::kUltrasound, Playback(28, 2, 96000, 960, 3, PcmType::INT_16_BIT)},
      {T::kSpatializerOffload, Playback(3, 6, 48000, 480, 3, PcmType::FLOAT_32_BIT)},
  }};
  return table;
}

}  // namespace

OutputStreamType OutputStreamBuilder::GetStreamType(std::string_view name) {
  for (const auto& [type_name, type] : kTypes) {
    if (type_name == name) return type;
  }
  return T::kUnknown;
}

std::optional<AlsaPcmDeviceConfig> OutputStreamBuilder::GetDeviceConfig(OutputStreamType type) {
  for (const auto& [record_type, config] : Table()) {
    if (record_type == type) return config;
  }
  return std::nullopt;
}

const AlsaPcmDeviceConfig& OutputStreamBuilder::GetHapticDeviceConfig(int index) {
  static const std::array<AlsaPcmDeviceConfig, 2> haptic = {
      Playback(2, 2, 48000, 480, 4, PcmType::INT_16_BIT),
      Playback(7, 1, 48000, 480, 4, PcmType::INT_16_BIT)};
  return haptic[index == 0 ? 0 : 1];
}

bool OutputStreamBuilder::GetMinimumBufferSizeAndLatency(std::string_view name,
                                                         const AudioPortConfig& config,
                                                         int& min_frames, int& latency_ms) {
  if (name == "voice-call-downlink" || name == "voice-call-uplink") {
    min_frames = 48;
    latency_ms = 50;
    return true;
  }
  const OutputStreamType type = GetStreamType(name);
  switch (type) {
    case T::kUnknown:
      LOG(ERROR) << __func__ << ": can't find an output stream type by the name " << name;
      return false;
    case T::kHaptic:
      min_frames = 480;
      latency_ms = 40;
      return true;
    case T::kCompressOffload:
      min_frames = 1024;
      latency_ms = 40;
      return true;
    case T::kMmap:
      min_frames = 48;
      latency_ms = 10;
      return true;
    default:
      break;
  }
  std::optional<AlsaPcmDeviceConfig> record = GetDeviceConfig(type);
  if (!record.has_value()) {
    LOG(ERROR) << __func__ << ": no device config for " << name << ", type "
               << static_cast<int32_t>(type);
    return false;
  }
  if (config.sampleRate.has_value()) record->rate = config.sampleRate->value;
  return TinyalsaPcmDriverOperations::GetMinimumBufferSizeAndLatency(*record, min_frames,
                                                                     latency_ms);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::output
