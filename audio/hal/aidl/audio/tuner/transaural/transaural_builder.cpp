// Maps an extension name to a ready tuner by choosing the adapter that carries out the switch. Two
// names write to the DSP, two use an adapter that writes nothing, and one of those adds a Waves
// delivery. Other names give null, so the caller has to check the result.
#define LOG_TAG "AHal::TransauralBuilder"

#include <android-base/logging.h>

#include "audio/hal/aidl/audio/tuner/transaural/transaural.h"
#include "audio/hal/aidl/audio/tuner/ukt/ukt_tuning_adapters.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::transaural {

namespace {

// Answers true without touching the DSP.
class DummyTransauralTuningAdapter : public TransauralTuningAdapter {
 public:
  // Returning true matters: the tuner moves its current state only after the adapter reports
  // success.
  bool Enable(const std::string&) override { return true; }
  bool Disable(const std::string&) override { return true; }
};

}  // namespace

std::unique_ptr<Transaural> TransauralBuilder::Build() {
  if (name_ == "StereoSpatializer" || name_ == "StereoSpatializerTablet") {
    if (commands_ == nullptr) {
      LOG(INFO) << __func__ << ": invalid ukt_tuning_commands with StereoSpatializer";
      return nullptr;
    }
    LOG(INFO) << __func__ << ": ukt tuning adapter ";
    // The two variants differ only in the component they address: 35 for the plain name, 26 for
    // the tablet.
    const uint8_t component = name_ == "StereoSpatializer" ? 35 : 26;
    return std::make_unique<Transaural>(
        std::make_unique<ukt::UktTransauralTuningAdapter>(commands_, component));
  }
  if (name_ == "StereoSpatializerIndicator") {
    LOG(INFO) << __func__ << ": dummy tuning adapter";
    return std::make_unique<Transaural>(std::make_unique<DummyTransauralTuningAdapter>());
  }
  if (name_ == "WavesNx") {
    LOG(INFO) << __func__ << ": WavesNx adapter";
    auto nx = std::make_unique<WavesNxDeliver>(std::make_unique<waves::MaHalController>(),
                                               std::make_unique<ukt::UktWavesNxAdapter>(commands_));
    // The pointer is taken before the move below, which leaves nx empty. The list does not own the
    // delivery; the tuner does, so the entry is valid only while that tuner lives.
    if (runtime_tuners_ != nullptr) runtime_tuners_->push_back(nx.get());
    return std::make_unique<Transaural>(std::make_unique<DummyTransauralTuningAdapter>(),
                                        std::move(nx));
  }
  return nullptr;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::transaural
