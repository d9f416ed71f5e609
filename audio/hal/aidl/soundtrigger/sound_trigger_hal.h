#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/hal/aidl/utils/adaptedinfo/adapted_info.h"
#include "audio/hal/aidl/utils/soundcardstate/sound_card_state.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {

// The sound-trigger back end. Hotword models, the DSP adapter and the
// capture driver come with the sound-trigger subsystem; until then it has no
// DSP to bring up and Initialize() answers false.
class SoundTriggerHal : public utils::SoundCardStateListener,
                        public utils::adaptedinfo::BatteryInfoListener {
 public:
  ~SoundTriggerHal() override = default;
  virtual bool Initialize() { return false; }
  void OnSoundCardStateChanged(bool) override {}

  // Hotword capture, used by SoundTriggerDriverOperations. Without a DSP
  // there is no client to buffer for: the engine type is negative, reads
  // answer -19 (no device) and forced recognition is refused.
  virtual int32_t InternalForceRecognition() { return -19; }
  virtual void StopInternalForce() {}
  // Engine type of the client capturing on `io_handle`, negative when none.
  virtual int32_t StartBufferingByIoHandle(int32_t /*io_handle*/, bool /*internal_force*/) {
    return -1;
  }
  // Bytes read (16-bit samples, `channels` per frame) or a negative errno.
  virtual int32_t ReadBuffer(int32_t /*engine_type*/, void* /*buffer*/, size_t /*size*/,
                             int32_t /*channels*/) {
    return -19;
  }
};

class SoundTriggerHalBuilder {
 public:
  static std::unique_ptr<SoundTriggerHal> BuildSoundTriggerHal() {
    return std::make_unique<SoundTriggerHal>();
  }
};

}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger
