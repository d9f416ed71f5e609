// Turns captured bursts into enhanced speech, in place in the caller's buffer. SetUp comes first:
// it keeps the stream's configuration as the output side, answers the device's as the input side
// and allocates work buffers of one period. Process then goes through those buffers, since the two
// sides can differ in channel count but share the caller's memory. SetRoute picks a mode from the
// routing edges and hands it to the enhancer, which takes it up at the next burst.
#define LOG_TAG "AHal::SpeechEnhancer"

#include "audio/hal/aidl/audio/tuner/gsenet/speech_enhancer_pcm_processor.h"

#include <android-base/logging.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::gsenet {

using ::aidl::android::media::audio::common::AudioSource;
using ::aidl::android::media::audio::common::MicrophoneDynamicInfo;

SpeechEnhancerPcmProcessor::SpeechEnhancerPcmProcessor(std::string_view name,
                                                       int32_t microphone_count,
                                                       const SpeechEnhancerFunctions& functions,
                                                       SpeechEnhancerOwner* owner)
    : PcmProcessor(name), microphone_count_(microphone_count), enhancer_(functions), owner_(owner) {
  input_config_.direction = false;
  output_config_.direction = false;
}

SpeechEnhancerPcmProcessor::~SpeechEnhancerPcmProcessor() { Detach(); }

void SpeechEnhancerPcmProcessor::Detach() {
  // The exchange lets only the first call reach the owner: the final class's destructor detaches,
  // and the call from the base destructor then finds null.
  SpeechEnhancerOwner* owner = owner_.exchange(nullptr);
  if (owner != nullptr) owner->RemoveSpeechEnhancer(this);
}

std::vector<MicrophoneDynamicInfo> SpeechEnhancerPcmProcessor::GetActiveMicrophones() {
  return fallback_ != nullptr ? fallback_->GetActiveMicrophones()
                              : std::vector<MicrophoneDynamicInfo>{};
}

std::optional<MicrophoneControlInterface::MicrophoneDirection>
SpeechEnhancerPcmProcessor::GetDirection() {
  return fallback_ != nullptr ? fallback_->GetDirection() : std::nullopt;
}

void SpeechEnhancerPcmProcessor::SetDirection(MicrophoneDirection direction) {
  if (fallback_ != nullptr) fallback_->SetDirection(direction);
}

bool SpeechEnhancerPcmProcessor::SetUpCapture(const AlsaPcmDeviceConfig& config,
                                              int device_channels) {
  if (config.direction) return false;
  is_playback_ = false;
  output_config_ = config;
  input_config_ = config;
  // Only the channel count differs between the two sides: a four-channel HDMIC stream reads a
  // three-channel device.
  input_config_.channels = device_channels;
  LOG(DEBUG) << "SetUp: Setup output channel count " << output_config_.channels
             << ", and input channel count " << input_config_.channels;
  return true;
}

// --- HDMIC ---

HdmicSpeechEnhancerPcmProcessor::~HdmicSpeechEnhancerPcmProcessor() { Detach(); }

std::string HdmicSpeechEnhancerPcmProcessor::ToYaml() {
  utils::YamlMapping yaml;
  yaml.Put("Name", name_);
  yaml.Put("Zoom", zoom_.load());
  yaml.Put("Current mode", current_mode_.load());
  yaml.Put("Microphone count", microphone_count_);
  yaml.Put("Is camera active", camera_active_.load());
  return yaml.ToString();
}

std::optional<AlsaPcmDeviceConfig> HdmicSpeechEnhancerPcmProcessor::SetUp(
    const AlsaPcmDeviceConfig& config) {
  if (!SetUpCapture(config, kDeviceChannels)) return std::nullopt;
  // Zero until now, so a route that arrives before SetUp fails the four-channel test in SetRoute
  // and is not latched.
  output_channels_.store(output_config_.channels);
  // A negative period becomes 0 before the cast, which would otherwise turn it into a huge size.
  // Even a zero-length array is non-null, so the null checks in Process mean that no SetUp has
  // succeeded yet.
  const size_t period = static_cast<size_t>(std::max(config.period_size, 0));
  enhanced_buffer_ = std::make_unique<int16_t[]>(period);
  raw_buffer_ = std::make_unique<int16_t[]>(kDeviceChannels * period);
  return input_config_;
}

// Latches enhancement on at the first edge that meets every condition; later edges return at the
// mode_set_by_route_ test. One failed condition is enough for an edge to be ignored.
void HdmicSpeechEnhancerPcmProcessor::SetRoute(const Edge& edge) {
  if (edge.direction != Edge::Direction::kInput || edge.use_case != "primary-capture" ||
      mode_set_by_route_.load() || !edge.use_case_extras.ns_attached ||
      edge.device_extras.source != AudioSource::VOICE_PERFORMANCE ||
      (edge.device_interface_name != "back-microphones" &&
       edge.device_interface_name != "microphones") ||
      output_channels_.load() != 4) {
    return;
  }
  constexpr SpeechEnhancerMode kMode = 17;
  if (current_mode_.load() != kMode) {
    current_mode_.store(kMode);
    enhancer_.SetMode(kMode);
  }
  // Set last: once the capture thread sees this flag, mode 17 is already published, so the
  // instance is created with 17 and not with 0.
  mode_set_by_route_.store(true);
}

std::optional<float> HdmicSpeechEnhancerPcmProcessor::GetZoom() {
  return fallback_ != nullptr ? fallback_->GetZoom() : std::optional<float>(zoom_.load());
}

bool HdmicSpeechEnhancerPcmProcessor::SetZoom(float zoom) {
  // Kept even when a fallback takes the request, so the dump shows the last requested zoom while
  // GetZoom answers with the fallback's.
  zoom_.store(zoom);
  LOG(DEBUG) << __func__ << ": zoom = " << zoom;
  return fallback_ != nullptr ? fallback_->SetZoom(zoom) : true;
}

int HdmicSpeechEnhancerPcmProcessor::Process(void* buffer, int frames) {
  if (raw_buffer_ == nullptr) {
    LOG(WARNING) << __func__ << ": raw buffer doesn't exist.";
    return frames;
  }
  auto* samples = static_cast<int16_t*>(buffer);
  const int in_channels = input_config_.channels;
  const int out_channels = output_config_.channels;
  // Never more than one period: the work buffers hold that much.
  frames = std::clamp(frames, 0, std::max(output_config_.period_size, 0));
  const size_t in_samples = static_cast<size_t>(in_channels) * frames;

  if (!mode_set_by_route_.load()) {
    // The copy is needed because the output overlaps unread input: with three channels in and four
    // out, the fourth sample of frame 0 lands on the first sample of frame 1.
    memcpy(raw_buffer_.get(), samples, in_samples * sizeof(int16_t));
    if (out_channels == 4) {
      for (int f = 0; f < frames; ++f) {
        const int16_t* raw = &raw_buffer_[static_cast<size_t>(f) * in_channels];
        int16_t* out = &samples[static_cast<size_t>(f) * 4];
        // Each sample is divided before the addition, so the sum stays within 16 bits. The
        // truncation shows in the result: 110, 111 and 112 give 36 + 37 + 37 = 110, not 111.
        const int16_t average = static_cast<int16_t>(static_cast<int16_t>(raw[0] / in_channels) +
                                                     static_cast<int16_t>(raw[1] / in_channels) +
                                                     static_cast<int16_t>(raw[2] / in_channels));
        out[0] = raw[0];
        out[1] = raw[1];
        out[2] = raw[2];
        out[3] = average;
      }
    } else if (out_channels == 1 || out_channels == 2) {
      // A mono or stereo stream gets the first one or two microphones of each frame, packed
      // without gaps.
      for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < out_channels; ++c) {
          samples[static_cast<size_t>(f) * out_channels + c] =
              raw_buffer_[static_cast<size_t>(f) * in_channels + c];
        }
      }
    }
    return frames;
  }

  if (enhanced_buffer_ == nullptr) {
    LOG(WARNING) << __func__ << ": hdmic buffer doesn't exist.";
    return frames;
  }
  // Comes before the swap, so a failed creation returns the burst as it was read.
  if (!enhancer_.CreateSpeechEnhancer(input_config_)) {
    LOG(ERROR) << __func__ << ": Failure to create speech enhancer.";
    return frames;
  }
  // Swapped before the copy, so the enhancer and the stream both see the new order: 100, 101, 102
  // becomes 100, 102, 101.
  if (microphone_count_ == 2) {
    for (int f = 0; f < frames; ++f) {
      int16_t* frame = &samples[static_cast<size_t>(f) * in_channels];
      std::swap(frame[1], frame[2]);
    }
  }
  memcpy(raw_buffer_.get(), samples, in_samples * sizeof(int16_t));
  const int processed = enhancer_.Process(samples, enhanced_buffer_.get(), frames);
  for (int f = 0; f < processed; ++f) {
    const int16_t* raw = &raw_buffer_[static_cast<size_t>(f) * in_channels];
    int16_t* out = &samples[static_cast<size_t>(f) * out_channels];
    for (int c = 0; c < out_channels; ++c) out[c] = c < 3 ? raw[c] : enhanced_buffer_[f];
  }
  return processed;
}

// --- VoIP ---

VoipSpeechEnhancerPcmProcessor::~VoipSpeechEnhancerPcmProcessor() { Detach(); }

std::string VoipSpeechEnhancerPcmProcessor::ToYaml() {
  utils::YamlMapping yaml;
  yaml.Put("Name", name_);
  yaml.Put("Current mode", current_mode_.load());
  {
    // SetRoute rewrites these fields on another thread, and a string cannot be read while it is
    // being assigned.
    std::lock_guard lock(route_mutex_);
    yaml.Put("Downlink device name", downlink_device_name_);
    yaml.Put("Is NS enabled", ns_enabled_);
    yaml.Put("Is AEC enabled", aec_enabled_);
  }
  yaml.Put("Microphone count", microphone_count_);
  yaml.Put("Zoom", zoom_.load());
  yaml.Put("Is camera active", camera_active_.load());
  return yaml.ToString();
}

std::optional<AlsaPcmDeviceConfig> VoipSpeechEnhancerPcmProcessor::SetUp(
    const AlsaPcmDeviceConfig& config) {
  if (!SetUpCapture(config, kDeviceChannels)) return std::nullopt;
  processed_buffer_ =
      std::make_unique<int16_t[]>(static_cast<size_t>(std::max(config.period_size, 0)));
  return input_config_;
}

// The two VoIP edges arrive one at a time, each with part of the state. The fields persist between
// calls, so the mode is worked out from the newest part and the remembered other one; an edge of
// another use case leaves both alone.
void VoipSpeechEnhancerPcmProcessor::SetRoute(const Edge& edge) {
  // Stays 0 when NS is off or the downlink device is not listed below, for example "headset".
  SpeechEnhancerMode mode = 0;
  {
    std::lock_guard lock(route_mutex_);
    if (edge.use_case == "voip-gsenet-capture") {
      ns_enabled_ = edge.use_case_extras.ns_attached;
      aec_enabled_ = edge.use_case_extras.aec_attached;
    } else if (edge.use_case == "voip-playback") {
      downlink_device_name_ = edge.device_interface_name;
    } else {
      return;
    }
    if (ns_enabled_) {
      const std::string& device = downlink_device_name_;
      if (device == "speaker") {
        mode = aec_enabled_ ? 81 : 17;
      } else if (device == "speaker-earpiece") {
        mode = 65;
      } else if (device == "usb-dock" || device == "usb-device" || device == "usb-headset" ||
                 device == "bluetooth-sco-car-kit" || device == "bluetooth-sco-default" ||
                 device == "bluetooth-sco-headset") {
        mode = 17;
      }
    }
  }
  // Needs no lock, as only atomics are touched; an unchanged mode is not published again.
  if (mode != current_mode_.load()) {
    current_mode_.store(mode);
    enhancer_.SetMode(mode);
  }
}

void VoipSpeechEnhancerPcmProcessor::SetCameraState(bool camera_on) {
  if (camera_on == camera_active_.load()) return;
  LOG(DEBUG) << __func__ << ": camera state = " << (camera_on ? 1 : 0);
  camera_active_.store(camera_on);
}

// Unlike the HDMIC processor, this one does not forward the zoom to the fallback.
bool VoipSpeechEnhancerPcmProcessor::SetZoom(float zoom) {
  zoom_.store(zoom);
  LOG(DEBUG) << __func__ << ": zoom = " << zoom;
  return true;
}

int VoipSpeechEnhancerPcmProcessor::Process(void* buffer, int frames) {
  if (processed_buffer_ == nullptr) {
    LOG(WARNING) << __func__ << ": processed buffer doesn't exist.";
    return frames;
  }
  if (!enhancer_.CreateSpeechEnhancer(input_config_)) {
    LOG(ERROR) << __func__ << ": Failure to create speech enhancer.";
    return frames;
  }
  // Limits the burst to the one period that processed_buffer_ holds; with a period of 4, a burst
  // of 64 is processed and reported as 4.
  frames = std::clamp(frames, 0, std::max(output_config_.period_size, 0));
  auto* samples = static_cast<int16_t*>(buffer);
  const int out_channels = output_config_.channels;
  const int processed = enhancer_.Process(samples, processed_buffer_.get(), frames);
  for (int f = 0; f < processed; ++f) {
    for (int c = 0; c < out_channels; ++c) {
      samples[static_cast<size_t>(f) * out_channels + c] = processed_buffer_[f];
    }
  }
  return processed;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::gsenet
