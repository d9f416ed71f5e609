#pragma once

#include <android-base/thread_annotations.h>

#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "audio/hal/aidl/audio/router/edge.h"
#include "audio/hal/aidl/audio/router/routing_graph.h"
#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/audio/tuner/gsenet/camera_state_listener.h"
#include "audio/hal/aidl/audio/tuner/gsenet/speech_enhancer_pcm_processor.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::gsenet {

// The run-time speech enhancer: loads "/vendor/lib64/libspeechenhancer.so"
// (through the path resolver), builds one speech-enhancer processor per
// capture stream that asks for it and feeds the live ones routing changes
// and the camera state. The mutex serialises building, removal, routing
// (router thread, router mutex held) and camera notifications (binder
// thread). Lives for the process; processors must be gone before it is.
class GuidedSpeechEnhancementNetwork : public SpeechEnhancerOwner,
                                       public RoutingGraphListener,
                                       public CameraStateListener {
 public:
  static constexpr char kLibraryPath[] = "/vendor/lib64/libspeechenhancer.so";

  // Null (the service runs without enhancement) for a microphone count other
  // than 2 or 3, a library that cannot be opened or a missing symbol.
  static std::unique_ptr<GuidedSpeechEnhancementNetwork> Build(bool hdmic_enabled,
                                                               bool voip_enabled,
                                                               int microphone_count);
  ~GuidedSpeechEnhancementNetwork() override;

  // A processor for "primary-capture" (HDMIC enabled) or
  // "voip-gsenet-capture" (VoIP enabled); null otherwise. The caller owns
  // it; the network keeps a pointer until the processor is destroyed.
  std::unique_ptr<SpeechEnhancerPcmProcessor> BuildProcessor(std::string_view use_case);

  void RemoveSpeechEnhancer(void* processor) override;
  // Every edge of the graph in order, to every live processor.
  void OnRoutingGraphChanged(const RoutingGraph& graph) override;
  void OnCameraStateChange(bool camera_on) override;

  size_t processor_count();
  // Processors are built for "voip-gsenet-capture".
  bool voip_enabled() const { return voip_enabled_; }

 private:
  GuidedSpeechEnhancementNetwork(void* library, const SpeechEnhancerFunctions& functions,
                                 bool hdmic_enabled, bool voip_enabled, int microphone_count);

  std::mutex mutex_;
  void* const library_;
  const SpeechEnhancerFunctions functions_;
  const bool hdmic_enabled_;
  const bool voip_enabled_;
  const int32_t microphone_count_;
  bool camera_on_ GUARDED_BY(mutex_) = false;
  std::unordered_set<SpeechEnhancerPcmProcessor*> processors_ GUARDED_BY(mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::gsenet
