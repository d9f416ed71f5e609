#pragma once

#include <memory>
#include <vector>

#include "audio/hal/aidl/effect/offload_effect.h"
#include "audio/hal/aidl/utils/ukt/ukt_tuning_commands.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

// Builds an offloaded effect with its processor from an implementation UUID
// and lists the descriptors of the effects it advertises.
class OffloadEffectBuilder {
 public:
  std::vector<Descriptor> GetDescriptors() const;
  // Empty when the UUID is unknown or the processor or effect fails to
  // initialise.
  std::unique_ptr<OffloadEffect> Build(const AudioUuid& uuid,
                                       utils::ukt::UktTuningCommands& tuning);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
