#pragma once

#include <fcntl.h>

#include <chrono>
#include <memory>
#include <string>

#include "audio/hal/aidl/soundtrigger/sound_trigger_hal.h"
#include "audio/hal/aidl/soundtrigger/ukt_sound_trigger_adapter.h"
#include "platform/ukt_utils/ukt_command_executor.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger::testing {

// A back end over the UKT adapter and the simulated sound-trigger nodes of
// the current path root, started and told that the card is online.
inline std::unique_ptr<SoundTriggerHal> MakeSimSoundTriggerHal(
    const std::string& tuning_path = "",
    std::chrono::milliseconds recovery_wait = std::chrono::milliseconds(20)) {
  auto hal = std::make_unique<SoundTriggerHal>(
      SoundTriggerHalBuilder::DefaultProperties(),
      std::make_unique<UktSoundTriggerAdapter>(
          std::make_unique<::zorbel::audio_utils::UktCommandExecutor>(
              "/dev/zuq-sound_trigger", O_RDWR | O_NONBLOCK, 4096),
          std::make_unique<UktSoundTriggerTuningManager>(tuning_path)),
      recovery_wait);
  hal->Initialize();
  hal->OnSoundCardStateChanged(true);
  return hal;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger::testing
