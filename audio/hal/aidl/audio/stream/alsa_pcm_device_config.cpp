/*
 * Gives sample sizes and readable text for the PCM device record that the stream builders fill in.
 * The YAML form keeps the record's field order and prints direction and format as words instead of
 * raw values.
 */
#include "audio/hal/aidl/audio/stream/alsa_pcm_device_config.h"

#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

int BytesPerSample(PcmType type) {
  switch (type) {
    case PcmType::DEFAULT:
      return 1;
    case PcmType::INT_16_BIT:
      return 2;
    case PcmType::INT_32_BIT:
    case PcmType::FIXED_Q_8_24:
    case PcmType::FLOAT_32_BIT:
      return 4;
    case PcmType::INT_24_BIT:
      return 3;
  }
  // Reached for a value that matches no case. Zero is not a usable size, so check for it before
  // dividing by the result.
  return 0;
}

std::string PcmTypeName(PcmType type) { return ::aidl::android::media::audio::common::toString(type); }

std::string AlsaPcmDeviceConfig::ToYaml() const {
  utils::YamlMapping yaml;
  yaml.Put("In or out", direction ? "output" : "input");
  yaml.Put("PCM device", pcm_device);
  yaml.Put("Channel count", channels);
  yaml.Put("Sampling rate", rate);
  yaml.Put("Period size", period_size);
  yaml.Put("Period count", period_count);
  yaml.Put("PCM type", PcmTypeName(pcm_type));
  return yaml.ToString();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
