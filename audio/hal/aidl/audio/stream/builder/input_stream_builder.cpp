// Turns a capture use-case name and a port configuration into a ready input stream. The name is
// mapped to a type, and the type selects either a special driver or a table record whose stream
// format is replaced by the caller's. Processors are attached to the driver, the driver is moved
// into the stream, and raw interface pointers to these parts are handed over beside it. The buffer
// size query follows the same name and table lookups without creating a driver.
#define LOG_TAG "AHal::InputStream"

#include "audio/hal/aidl/audio/stream/builder/input_stream_builder.h"

#include <android-base/logging.h>

#include <array>
#include <utility>

#include "audio/hal/aidl/audio/stream/builder/channel_count.h"
#include "audio/hal/aidl/audio/stream/builder/table_lookup.h"
#include "audio/hal/aidl/audio/stream/mmap/mmap_pcm_driver_operations.h"
#include "audio/hal/aidl/audio/stream/processor/gain_pcm_processor.h"
#include "audio/hal/aidl/audio/stream/tinyalsa_pcm_driver_operations.h"
#include "audio/hal/aidl/audio/tuner/gsenet/guided_speech_enhancement_network.h"
#include "audio/hal/aidl/soundtrigger/sound_trigger_driver_operations.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::input {

namespace {

using ::aidl::android::media::audio::common::AudioPortConfig;
using ::aidl::android::media::audio::common::AudioPortExt;
using T = InputStreamType;

// The tag is checked first because an AIDL union aborts when a member other than the current one
// is read. A port that is not a mix gives handle 0.
int32_t MixHandle(const AudioPortConfig& config) {
  return config.ext.getTag() == AudioPortExt::mix ? config.ext.get<AudioPortExt::mix>().handle : 0;
}

// Three of these types, kSoundTrigger, kMmap and kHotwordLookback, have no record in Table(), so
// both Build and the size query must handle them before looking one up.
constexpr std::array<std::pair<std::string_view, InputStreamType>, 12> kTypes = {{
    {"primary-capture", T::kPrimary},
    {"fast-capture", T::kFast},
    {"hifi-capture", T::kHifi},
    {"voip-capture", T::kVoip},
    {"voip-gsenet-capture", T::kVoipGsenet},
    {"ultrasound-capture", T::kUltrasound},
    {"sound-trigger-capture", T::kSoundTrigger},
    {"mmap-capture", T::kMmap},
    {"in-call-capture", T::kInCall},
    {"echo-reference-capture", T::kEchoReference},
    {"sound-trigger-tap-capture", T::kSoundTriggerTap},
    {"hotword-lookback-capture", T::kHotwordLookback},
}};

// Records: direction, PCM device, channels, rate, period size, period count,
// PCM type.
const std::array<std::pair<InputStreamType, AlsaPcmDeviceConfig>, 9>& Table() {
  // Static, because lookups return pointers into it. For a stream built by Build, only the
  // direction, the base device and the period size and count are taken from here; channels, rate
  // and PCM type are overwritten.
  static const std::array<std::pair<InputStreamType, AlsaPcmDeviceConfig>, 9> table = {{
      {T::kPrimary, AlsaPcmDeviceConfig{false, 8, 2, 48000, 960, 4, PcmType::INT_16_BIT}},
      {T::kFast, AlsaPcmDeviceConfig{false, 10, 1, 48000, 480, 48, PcmType::INT_16_BIT}},
      {T::kVoip, AlsaPcmDeviceConfig{false, 17, 1, 48000, 960, 2, PcmType::INT_16_BIT}},
      {T::kVoipGsenet, AlsaPcmDeviceConfig{false, 54, 1, 48000, 960, 2, PcmType::INT_16_BIT}},
      {T::kInCall, AlsaPcmDeviceConfig{false, 20, 1, 48000, 480, 4, PcmType::INT_16_BIT}},
      {T::kSoundTriggerTap, AlsaPcmDeviceConfig{false, 32, 2, 16000, 1024, 4, PcmType::INT_16_BIT}},
      {T::kHifi, AlsaPcmDeviceConfig{false, 26, 2, 48000, 960, 2, PcmType::INT_32_BIT}},
      {T::kEchoReference, AlsaPcmDeviceConfig{false, 27, 2, 48000, 960, 2, PcmType::INT_32_BIT}},
      {T::kUltrasound, AlsaPcmDeviceConfig{false, 12, 3, 96000, 960, 3, PcmType::INT_32_BIT}},
  }};
  return table;
}

}  // namespace

InputStreamType InputStreamBuilder::GetStreamType(std::string_view name) {
  const InputStreamType* type = FindSecond(kTypes, name);
  return type != nullptr ? *type : T::kUnknown;
}

// Returns a copy, so callers can change fields without altering the shared table.
std::optional<AlsaPcmDeviceConfig> InputStreamBuilder::GetDeviceConfig(InputStreamType type) {
  const AlsaPcmDeviceConfig* config = FindSecond(Table(), type);
  if (config == nullptr) return std::nullopt;
  return *config;
}

std::unique_ptr<Stream> InputStreamBuilder::Build(int session_index, std::string_view name,
                                                  const AudioPortConfig& config) const {
  const InputStreamType type = GetStreamType(name);
  if (type == T::kUnknown) {
    LOG(ERROR) << __func__ << ": can't find an input stream type by the name " << name;
    return nullptr;
  }
  // A missing mask aborts the process, unlike an unknown name, which returns null.
  CHECK(config.channelMask.has_value()) << ": " << name << " opened without a channel mask";
  const int channels = ChannelCount(*config.channelMask);

  std::unique_ptr<DriverOperations> driver;
  // These point into objects that the driver owns or that the builder was given. One left null
  // tells the stream that it lacks that feature.
  VolumeControlInterface* volume = nullptr;
  MmapStreamInterface* mmap = nullptr;
  MicrophoneControlInterface* microphone_control = nullptr;

  switch (type) {
    case T::kSoundTrigger:
    case T::kHotwordLookback: {
      const soundtrigger::SoundTriggerDriverOperationsBuilder builder{
          sound_trigger_hal_, MixHandle(config), channels, type == T::kHotwordLookback};
      auto sound_trigger = builder.Build();
      if (sound_trigger == nullptr) {
        LOG(ERROR) << __func__ << ": invalid sound trigger config";
        return nullptr;
      }
      auto gain = std::make_unique<GainPcmProcessor>();
      // The pointer is taken before the move, which empties the unique_ptr but leaves the
      // processor at the same address.
      volume = gain.get();
      sound_trigger->SetPcmProcessor(std::move(gain));
      sound_trigger->SetUpPcmConfig();
      driver = std::move(sound_trigger);
      break;
    }
    case T::kMmap: {
      // The flag is the direction, false for capture. Only the channel count is passed on from the
      // port configuration; its rate and format are not.
      auto mmap_driver = std::make_unique<MmapPcmDriverOperations>(card_, false);
      mmap_driver->set_mixer(mixer_);
      mmap_driver->SetChannelCount(channels);
      mmap = mmap_driver.get();
      volume = mmap_driver.get();
      driver = std::move(mmap_driver);
      break;
    }
    default: {
      std::optional<AlsaPcmDeviceConfig> record = GetDeviceConfig(type);
      if (!record.has_value()) {
        LOG(ERROR) << __func__ << ": can't find the config";
        return nullptr;
      }
      // Each session has its own device counted from the base: primary capture has base 8, so
      // session 1 opens device 9.
      record->pcm_device += session_index;
      record->channels = channels;
      // Without a sample rate the stream gets 0 here, not the table's rate.
      record->rate = config.sampleRate.has_value() ? config.sampleRate->value : 0;
      record->pcm_type = config.format.has_value() ? config.format->pcm : PcmType::DEFAULT;
      auto pcm = std::make_unique<TinyalsaPcmDriverOperations>(card_, *record, false);
      // Only these types get a gain processor. For the other table types, such as kVoip, the
      // volume interface stays null.
      if (type == T::kPrimary || type == T::kFast || type == T::kHifi || type == T::kUltrasound ||
          type == T::kSoundTriggerTap) {
        auto gain = std::make_unique<GainPcmProcessor>();
        volume = gain.get();
        pcm->AddPcmProcessor(std::move(gain));
      }
      std::unique_ptr<tuner::gsenet::SpeechEnhancerPcmProcessor> enhancer;
      if (speech_enhancement_network_ != nullptr) {
        enhancer = speech_enhancement_network_->BuildProcessor(name);
      }
      if (enhancer != nullptr) {
        // The enhancer becomes the stream's microphone control, so it is given the default control
        // to fall back on. This must come before the move, which leaves the local pointer null.
        enhancer->set_fallback_microphone_control(default_microphone_control_);
        microphone_control = enhancer.get();
        pcm->AddPcmProcessor(std::move(enhancer));
      } else {
        // Without an enhancer the default control is used directly; it may itself be null.
        microphone_control = default_microphone_control_;
      }
      driver = std::move(pcm);
      break;
    }
  }

  auto stream = std::make_unique<InputStream>(name, std::move(driver));
  stream->set_port_config_id(config.id);
  stream->set_volume_control_interface(volume);
  stream->set_mmap_interface(mmap);
  stream->set_microphone_control_interface(microphone_control);
  return stream;
}

bool InputStreamBuilder::GetMinimumBufferSizeAndLatency(std::string_view name,
                                                        const AudioPortConfig& config,
                                                        int& min_frames, int& latency_ms) {
  // The voice call names are not in kTypes, so they must be answered before the lookup would
  // reject them.
  if (name == "voice-call-downlink" || name == "voice-call-uplink") {
    min_frames = 48;
    latency_ms = 50;
    return true;
  }
  const InputStreamType type = GetStreamType(name);
  switch (type) {
    case T::kUnknown:
      LOG(ERROR) << __func__ << ": can't find an input stream type by the name " << name;
      return false;
    case T::kMmap:
      min_frames = 48;
      latency_ms = 10;
      return true;
    case T::kSoundTrigger:
    case T::kHotwordLookback:
      // The pair agrees at 16 kHz, where 1024 frames last 64 ms.
      min_frames = 1024;
      latency_ms = 64;
      return true;
    default:
      break;
  }
  std::optional<AlsaPcmDeviceConfig> record = GetDeviceConfig(type);
  if (!record.has_value()) {
    LOG(ERROR) << __func__ << ": can't find the config";
    return false;
  }
  // Only the rate is overridden, so the answer rests on the table's channels and format. The rate
  // changes the time a period takes: 960 frames last 20 ms at 48000 Hz but 60 ms at 16000 Hz.
  if (config.sampleRate.has_value()) record->rate = config.sampleRate->value;
  return TinyalsaPcmDriverOperations::GetMinimumBufferSizeAndLatency(*record, min_frames,
                                                                     latency_ms);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::input
