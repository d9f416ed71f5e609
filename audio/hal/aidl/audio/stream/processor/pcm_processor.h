#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "audio/hal/aidl/audio/stream/alsa_pcm_device_config.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Transforms interleaved PCM in place inside a PCM driver's burst. A
// processor knows the format it consumes (input config) and produces (output
// config). SetUp receives the configuration on the stream side (input for
// playback, output for capture) and answers the one on the device side.
// Runs under the owning driver's lock; no allocation in Process.
class PcmProcessor {
 public:
  // `name` must be a static text.
  explicit PcmProcessor(std::string_view name) : name_(name) {}
  virtual ~PcmProcessor() = default;

  virtual std::string ToYaml() = 0;
  virtual std::optional<AlsaPcmDeviceConfig> SetUp(const AlsaPcmDeviceConfig& config) = 0;
  // Processes `frames` frames in place; answers the frames produced.
  virtual int Process(void* buffer, int frames) = 0;

  std::string_view name() const { return name_; }
  bool is_playback() const { return is_playback_; }
  const AlsaPcmDeviceConfig& input_config() const { return input_config_; }
  const AlsaPcmDeviceConfig& output_config() const { return output_config_; }
  // Both configs valid: device not negative, the counts and rate at least 1.
  bool IsSetUp() const;

  static bool IsValid(const AlsaPcmDeviceConfig& config);
  static constexpr AlsaPcmDeviceConfig kUnsetConfig{true, -1, 0, 0, 0, 0, PcmType::DEFAULT};

 protected:
  // Pass-through set-up: both sides take the configuration.
  std::optional<AlsaPcmDeviceConfig> PassThrough(const AlsaPcmDeviceConfig& config);

  const std::string_view name_;
  bool is_playback_ = false;
  AlsaPcmDeviceConfig input_config_ = kUnsetConfig;
  AlsaPcmDeviceConfig output_config_ = kUnsetConfig;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
