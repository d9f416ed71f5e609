// Loads the speech enhancer library, builds PCM processors on top of it and passes routing and
// camera changes on to those still alive. The caller owns each processor, while the network keeps
// only a raw pointer in processors_, guarded by mutex_ together with the camera state. Processors
// have to be removed through RemoveSpeechEnhancer before the network is destroyed, because its
// destructor unloads the code they call.
#define LOG_TAG "AHal::GuidedSpeechEnhancementNetwork"

#include "audio/hal/aidl/audio/tuner/gsenet/guided_speech_enhancement_network.h"

#include <android-base/logging.h>
#include <dlfcn.h>

#include <string>

#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::gsenet {

// Returns null for a microphone count other than 2 or 3, a library that does not load or a missing
// symbol. An object that is returned therefore has all four functions.
std::unique_ptr<GuidedSpeechEnhancementNetwork> GuidedSpeechEnhancementNetwork::Build(
    bool hdmic_enabled, bool voip_enabled, int microphone_count) {
  if (microphone_count != 2 && microphone_count != 3) {
    LOG(ERROR) << __func__ << ": doesn't support microphone count = " << microphone_count;
    return nullptr;
  }
  const std::string path = platform::ResolvePath(kLibraryPath);
  void* library = dlopen(path.c_str(), RTLD_LAZY);
  if (library == nullptr) return nullptr;

  bool missing = false;
  // Taken outside the lambda, where __func__ would name the lambda's call operator and not Build.
  const char* const function = __func__;
  // Notes a missing symbol and carries on, so that one run logs every missing name and not just
  // the first.
  auto find = [&](const char* symbol) {
    void* address = dlsym(library, symbol);
    if (address == nullptr) {
      LOG(ERROR) << function << ": " << symbol << " not found";
      missing = true;
    }
    return address;
  };
  SpeechEnhancerFunctions functions;
  functions.create =
      reinterpret_cast<SpeechEnhancerFunctions::Create>(find("speech_enhancer_create"));
  functions.enhance =
      reinterpret_cast<SpeechEnhancerFunctions::Enhance>(find("speech_enhancer_enhance"));
  functions.set_mode = reinterpret_cast<SpeechEnhancerFunctions::SetProcessingMode>(
      find("speech_enhancer_set_processing_mode"));
  functions.close = reinterpret_cast<SpeechEnhancerFunctions::Close>(find("speech_enhancer_close"));
  if (missing) {
    // No object owns the library yet, so it is closed here. Once the network is constructed, its
    // destructor does this.
    dlclose(library);
    return nullptr;
  }
  return std::unique_ptr<GuidedSpeechEnhancementNetwork>(new GuidedSpeechEnhancementNetwork(
      library, functions, hdmic_enabled, voip_enabled, microphone_count));
}

GuidedSpeechEnhancementNetwork::GuidedSpeechEnhancementNetwork(
    void* library, const SpeechEnhancerFunctions& functions, bool hdmic_enabled, bool voip_enabled,
    int microphone_count)
    : library_(library),
      functions_(functions),
      hdmic_enabled_(hdmic_enabled),
      voip_enabled_(voip_enabled),
      microphone_count_(microphone_count) {
  processors_.max_load_factor(1.0f);
}

GuidedSpeechEnhancementNetwork::~GuidedSpeechEnhancementNetwork() {
  {
    std::lock_guard lock(mutex_);
    // Aborts if a processor is still registered: it was given the library's functions and a
    // pointer to this network, and both are about to go away.
    CHECK(processors_.empty()) << ": " << processors_.size()
                               << " speech enhancers outlive the network";
  }
  dlclose(library_);
}

// Returns null for an unknown use case and for a known one whose feature was disabled in Build.
std::unique_ptr<SpeechEnhancerPcmProcessor> GuidedSpeechEnhancementNetwork::BuildProcessor(
    std::string_view use_case) {
  std::unique_ptr<SpeechEnhancerPcmProcessor> processor;
  if (use_case == "primary-capture" && hdmic_enabled_) {
    processor =
        std::make_unique<HdmicSpeechEnhancerPcmProcessor>(microphone_count_, functions_, this);
  } else if (use_case == "voip-gsenet-capture" && voip_enabled_) {
    processor =
        std::make_unique<VoipSpeechEnhancerPcmProcessor>(microphone_count_, functions_, this);
  } else {
    return nullptr;
  }
  // Held across both the camera state and the insert. A camera change in between would miss the
  // new processor and leave it with the old state.
  std::lock_guard lock(mutex_);
  // OnCameraStateChange reaches only registered processors, so a new one has to start from the
  // last state reported.
  processor->SetCameraState(camera_on_);
  processors_.insert(processor.get());
  return processor;
}

// The pointer serves only as a key and is not dereferenced here. Erasing one that is not
// registered does nothing.
void GuidedSpeechEnhancementNetwork::RemoveSpeechEnhancer(void* processor) {
  std::lock_guard lock(mutex_);
  processors_.erase(static_cast<SpeechEnhancerPcmProcessor*>(processor));
}

// Each processor gets every edge, in the order of the graph; nothing is filtered here. The lock
// keeps processors from being added or removed during the loop.
void GuidedSpeechEnhancementNetwork::OnRoutingGraphChanged(const RoutingGraph& graph) {
  std::lock_guard lock(mutex_);
  for (const Edge& edge : graph.edges) {
    for (SpeechEnhancerPcmProcessor* processor : processors_) processor->SetRoute(edge);
  }
}

void GuidedSpeechEnhancementNetwork::OnCameraStateChange(bool camera_on) {
  std::lock_guard lock(mutex_);
  // Stored as well as forwarded, so that BuildProcessor can give it to processors created later.
  camera_on_ = camera_on;
  for (SpeechEnhancerPcmProcessor* processor : processors_) processor->SetCameraState(camera_on);
}

size_t GuidedSpeechEnhancementNetwork::processor_count() {
  std::lock_guard lock(mutex_);
  return processors_.size();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::gsenet
