#pragma once

#include <memory>
#include <vector>

#include "audio/hal/aidl/effect/offload_effect.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"
#include "audio/hal/aidl/utils/ukt/ukt_tuning_commands.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

// Builds an offloaded effect with its processor from an implementation UUID
// and lists the descriptors of the effects it advertises. Not thread-safe:
// the offload library serialises it.
class OffloadEffectBuilder {
 public:
  // Every effect it builds, the haptic volume last.
  std::vector<Descriptor> GetDescriptors() const;
  // Empty when the UUID is unknown or the processor or effect fails to
  // initialise. A haptic volume takes the haptic session id, which then
  // returns to -1.
  std::unique_ptr<OffloadEffect> Build(const AudioUuid& uuid, utils::ukt::UktTuningCommands& tuning,
                                       utils::mixer::Mixer& mixer);

  void set_haptic_session_id(int32_t id) { haptic_session_id_ = id; }
  int32_t haptic_session_id() const { return haptic_session_id_; }

 private:
  int32_t haptic_session_id_ = -1;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
