#pragma once

#include "audio/hal/aidl/effect/offload_effect.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

// Advertised so that the framework finds an echo canceller; it processes
// nothing, accepts no setting and answers fixed values.
class AcousticEchoCanceler : public OffloadEffect {
 public:
  static const Descriptor& GetDescriptor();
  AcousticEchoCanceler() : OffloadEffect("Acoustic Echo Canceler", GetDescriptor()) {}
  bool SetSpecific(const Parameter::Specific& specific) override;
  std::optional<Parameter::Specific> GetSpecific(const Parameter::Id& id) override;
  const void* PackParameters() override { return nullptr; }
};

// Advertised so that the framework finds a noise suppressor; as above.
class NoiseSuppression : public OffloadEffect {
 public:
  static const Descriptor& GetDescriptor();
  NoiseSuppression() : OffloadEffect("Noise Suppression", GetDescriptor()) {}
  bool SetSpecific(const Parameter::Specific& specific) override;
  std::optional<Parameter::Specific> GetSpecific(const Parameter::Id& id) override;
  const void* PackParameters() override { return nullptr; }
};

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
