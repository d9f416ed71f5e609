#pragma once

#include <android-base/thread_annotations.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/router/edge.h"
#include "audio/hal/aidl/audio/stream/microphone_control_interface.h"
#include "audio/hal/aidl/audio/stream/processor/pcm_processor.h"
#include "audio/hal/aidl/audio/tuner/gsenet/speech_enhancer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::gsenet {

// Keeps track of the live speech-enhancer processors.
class SpeechEnhancerOwner {
 public:
  virtual ~SpeechEnhancerOwner() = default;
  // Forgets `processor`; nothing happens when it is unknown.
  virtual void RemoveSpeechEnhancer(void* processor) = 0;
};

// A capture PCM processor around one speech-enhancer instance, built by the
// network and owned by the capture driver's chain. Process runs on the
// capture thread under the driver's lock; SetRoute and SetCameraState come
// from other threads under the network's mutex and only publish values the
// capture thread reads atomically (see SpeechEnhancer). Microphone direction
// and the active microphones come from the fallback control (the capture
// tuner's) when there is one.
class SpeechEnhancerPcmProcessor : public PcmProcessor, public MicrophoneControlInterface {
 public:
  SpeechEnhancerPcmProcessor(std::string_view name, int32_t microphone_count,
                             const SpeechEnhancerFunctions& functions, SpeechEnhancerOwner* owner);
  ~SpeechEnhancerPcmProcessor() override;

  virtual void SetRoute(const Edge& edge) = 0;
  virtual void SetCameraState(bool camera_on) = 0;

  std::vector<::aidl::android::media::audio::common::MicrophoneDynamicInfo> GetActiveMicrophones()
      override;
  std::optional<MicrophoneDirection> GetDirection() override;
  void SetDirection(MicrophoneDirection direction) override;

  // Set by the input stream builder before the stream runs; not owned.
  void set_fallback_microphone_control(MicrophoneControlInterface* fallback) {
    fallback_ = fallback;
  }
  SpeechEnhancerMode enhancer_mode() const { return enhancer_.mode(); }

 protected:
  // Leaves the owner's set; every final class calls it first in its
  // destructor so that no routing call reaches a half-destroyed processor.
  void Detach();
  // Common set-up of a capture processor whose device side has
  // `device_channels` channels; false for playback.
  bool SetUpCapture(const AlsaPcmDeviceConfig& config, int device_channels);

  MicrophoneControlInterface* fallback_ = nullptr;
  std::atomic<float> zoom_{0.0f};
  const int32_t microphone_count_;
  std::atomic<bool> camera_active_{false};
  SpeechEnhancer enhancer_;

 private:
  std::atomic<SpeechEnhancerOwner*> owner_;
};

// "primary-capture" with four stream channels: three microphones and an
// enhanced speech channel. Passes the microphones through (with their
// average as the fourth channel) until a performance-recording route with
// NS arrives, then enhances for the rest of its life.
class HdmicSpeechEnhancerPcmProcessor final : public SpeechEnhancerPcmProcessor {
 public:
  HdmicSpeechEnhancerPcmProcessor(int32_t microphone_count,
                                  const SpeechEnhancerFunctions& functions,
                                  SpeechEnhancerOwner* owner)
      : SpeechEnhancerPcmProcessor("speech-enhancer", microphone_count, functions, owner) {}
  ~HdmicSpeechEnhancerPcmProcessor() override;

  std::string ToYaml() override;
  // Device side: the stream configuration with three channels.
  std::optional<AlsaPcmDeviceConfig> SetUp(const AlsaPcmDeviceConfig& config) override;
  int Process(void* buffer, int frames) override;

  void SetRoute(const Edge& edge) override;
  void SetCameraState(bool camera_on) override { camera_active_.store(camera_on); }
  std::optional<float> GetZoom() override;
  bool SetZoom(float zoom) override;

  bool mode_set_by_route() const { return mode_set_by_route_.load(); }

 private:
  static constexpr int kDeviceChannels = 3;

  std::atomic<bool> mode_set_by_route_{false};
  std::atomic<SpeechEnhancerMode> current_mode_{0};
  // The stream-side channel count, for routing calls from other threads.
  std::atomic<int32_t> output_channels_{0};
  std::unique_ptr<int16_t[]> enhanced_buffer_;
  std::unique_ptr<int16_t[]> raw_buffer_;
};

// "voip-gsenet-capture": four device microphones enhanced into one signal
// copied to every stream channel; the mode follows the VoIP edges (NS and
// AEC on the uplink, the downlink's device).
class VoipSpeechEnhancerPcmProcessor final : public SpeechEnhancerPcmProcessor {
 public:
  VoipSpeechEnhancerPcmProcessor(int32_t microphone_count, const SpeechEnhancerFunctions& functions,
                                 SpeechEnhancerOwner* owner)
      : SpeechEnhancerPcmProcessor("voip-speech-enhancer", microphone_count, functions, owner) {}
  ~VoipSpeechEnhancerPcmProcessor() override;

  std::string ToYaml() override;
  // Device side: the stream configuration with four channels.
  std::optional<AlsaPcmDeviceConfig> SetUp(const AlsaPcmDeviceConfig& config) override;
  int Process(void* buffer, int frames) override;

  void SetRoute(const Edge& edge) override;
  void SetCameraState(bool camera_on) override;
  std::optional<float> GetZoom() override { return zoom_.load(); }
  bool SetZoom(float zoom) override;

 private:
  static constexpr int kDeviceChannels = 4;

  std::mutex route_mutex_;  // the route fields, between routing and dumps
  bool ns_enabled_ GUARDED_BY(route_mutex_) = false;
  bool aec_enabled_ GUARDED_BY(route_mutex_) = false;
  std::string downlink_device_name_ GUARDED_BY(route_mutex_);
  std::atomic<SpeechEnhancerMode> current_mode_{0};
  std::unique_ptr<int16_t[]> processed_buffer_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::gsenet
