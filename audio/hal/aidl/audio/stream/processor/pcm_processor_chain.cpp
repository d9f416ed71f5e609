// Runs a list of owned processors as one unit. SetUp threads a configuration from the stream side
// to the device side, Process runs the processors in list order on one buffer, and the size
// queries read the configs that set-up left in the processors, so they mean something only after
// SetUp.
#define LOG_TAG "AHal::PcmProcessorChain"

#include "audio/hal/aidl/audio/stream/processor/pcm_processor_chain.h"

#include <android-base/logging.h>

#include <algorithm>

#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

#define CHECK_HAS_PROCESSOR() CHECK(HasProcessor()) << ": no PCM processor"

PcmProcessor* PcmProcessorChain::Add(std::unique_ptr<PcmProcessor> processor) {
  CHECK(processor != nullptr);
  processors_.push_back(std::move(processor));
  return processors_.back().get();
}

std::optional<AlsaPcmDeviceConfig> PcmProcessorChain::SetUp(const AlsaPcmDeviceConfig& config) {
  CHECK_HAS_PROCESSOR();
  is_playback_ = config.direction;
  std::optional<AlsaPcmDeviceConfig> current = config;
  // Once a processor answers nothing, current stays empty and the remaining processors are not set
  // up; those before it keep their new configs.
  auto step = [&current](PcmProcessor& processor) {
    if (current) current = processor.SetUp(*current);
  };
  if (is_playback_) {
    for (auto& processor : processors_) step(*processor);
  } else {
    // For capture the data runs from device to stream, so the stream side is the last processor
    // and the configuration is worked out backwards from there.
    for (auto it = processors_.rbegin(); it != processors_.rend(); ++it) step(**it);
  }
  if (current) is_set_up_ = true;
  return current;
}

int PcmProcessorChain::Process(void* buffer, int frames) {
  CHECK_HAS_PROCESSOR();
  int result = frames;
  for (auto& processor : processors_) result = processor->Process(buffer, frames);
  LOG(VERBOSE) << __func__ << ": processed frames = " << result;
  return result;
}

const AlsaPcmDeviceConfig& PcmProcessorChain::StreamSideConfig() const {
  CHECK_HAS_PROCESSOR();
  // Playback data enters at the front processor's input; capture data leaves at the back
  // processor's output.
  return processors_.front()->is_playback() ? processors_.front()->input_config()
                                            : processors_.back()->output_config();
}

int PcmProcessorChain::GetFrameSize() const {
  const AlsaPcmDeviceConfig& config = StreamSideConfig();
  return config.channels * BytesPerSample(config.pcm_type);
}

int PcmProcessorChain::GetBulkSize() const { return StreamSideConfig().period_size; }

int PcmProcessorChain::GetMaxBufferSize() const {
  int max = 0;
  for (const auto& processor : processors_) {
    for (const AlsaPcmDeviceConfig* config :
         {&processor->input_config(), &processor->output_config()}) {
      // Both sides count because processing is in place: 480 frames of 16-bit stereo need 2 * 480
      // * 2 = 1920 bytes. An unset config has zero counts and adds nothing.
      max = std::max(max, BytesPerSample(config->pcm_type) * config->period_size * config->channels);
    }
  }
  return max;
}

std::string PcmProcessorChain::ToYaml() const {
  utils::YamlMapping yaml;
  yaml.Put("Is set up", is_set_up_);
  yaml.Put("Is playback", is_playback_);
  utils::YamlSequence sequence;
  for (const auto& processor : processors_) sequence.Put(utils::Yaml{processor->ToYaml()});
  yaml.Put("PCM processors", sequence);
  return yaml.ToString();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
