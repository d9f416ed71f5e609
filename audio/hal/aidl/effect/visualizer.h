#pragma once

#include "audio/hal/aidl/effect/offload_effect.h"
#include "audio/hal/aidl/effect/visualizer_processor.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

// The offloaded visualizer: its data come from the DSP's reference of the
// decoded offload stream, read by its processor. Enabled while started with
// the offload thread attached.
class Visualizer : public OffloadEffect {
 public:
  static constexpr int32_t kMaxLatencyMs = 1000;
  static constexpr int32_t kMinCaptureSamples = 128;
  static constexpr int32_t kMaxCaptureSamples = 1024;

  static const Descriptor& GetDescriptor();
  Visualizer() : OffloadEffect("Visualizer Effect", GetDescriptor()) {}

  bool Initialize() override;
  bool SetSpecific(const Parameter::Specific& specific) override;
  std::optional<Parameter::Specific> GetSpecific(const Parameter::Id& id) override;
  const void* PackParameters() override;
  void Dump(const utils::dumpsys::DumpsysInfo& info) const override;

  void set_visualizer_processor(VisualizerProcessor* processor) { processor_ = processor; }
  VisualizerProcessor* visualizer_processor() const { return processor_; }

 private:
  VisualizerBlock block_;
  VisualizerProcessor* processor_ = nullptr;  // owned by the base
};

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
