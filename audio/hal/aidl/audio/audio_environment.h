#pragma once

#include <optional>

#include "audio/hal/aidl/audio/audio_route_path_controller.h"
#include "audio/hal/aidl/audio/platform_config.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "audio/hal/aidl/utils/soundcardstate/ukt_sound_card_state.h"
#include "audio/hal/aidl/utils/ukt/ukt_tuning_commands.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// The process-wide base of every audio object: the UKT card's mixer, the
// mixer-path controller, the platform configuration, the DSP tuning-command
// channel and the sound-card state. Built and set up on the start-up thread
// before anything else uses it; the accessors are then safe from any thread.
class AudioEnvironment {
 public:
  static constexpr const char* kSoundCardMixerName = "zorbel,ukt-snd-card";
  static constexpr int kMaxCardNumber = 8;

  AudioEnvironment();
  virtual ~AudioEnvironment() = default;
  AudioEnvironment(const AudioEnvironment&) = delete;
  AudioEnvironment& operator=(const AudioEnvironment&) = delete;

  // Finds the card, resets the path controller and starts the sound-card
  // state. False when no card was found (the rest still happens with -1).
  virtual bool SetUp();
  virtual PathController& path_controller() { return path_controller_; }
  virtual const PlatformConfig& platform_config() const { return platform_config_; }
  virtual utils::mixer::Mixer& mixer() { return mixer_; }
  // Stops the process when called before SetUp().
  virtual utils::SoundCardState& sound_card_state();
  virtual int sound_card_id() const { return sound_card_id_; }
  // Stops the sound-card state's threads (tests: before the listeners and
  // the devices that still use the mixer go).
  void StopSoundCardState() { sound_card_state_.reset(); }
  utils::ukt::UktTuningCommands& tuning_commands() { return tuning_commands_; }

 private:
  utils::mixer::TinyalsaMixer mixer_;
  AudioRoutePathController path_controller_;
  int sound_card_id_ = -1;
  PlatformConfig platform_config_;
  utils::ukt::UktTuningCommands tuning_commands_;
  std::optional<utils::UktSoundCardState> sound_card_state_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
