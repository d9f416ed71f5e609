#pragma once

#include <optional>

#include "audio/hal/aidl/audio/tuner/tuning_adapters.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"
#include "audio/hal/aidl/utils/ukt/ukt_tuning_commands.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::ukt {

// The call mutes of both telephony volume adapters, on the mixer controls
// "Incall Mic Mute" and "Incall Sink Mute". Holds the mixer without owning
// it (may be null: every write answers false, the read nothing).
class UktTelephonyVolumeAdapter : public TelephonyVolumeAdapter {
 public:
  explicit UktTelephonyVolumeAdapter(utils::mixer::Mixer* mixer) : mixer_(mixer) {}

  bool SetUplinkMute(bool mute) override;
  std::optional<bool> GetUplinkMute() override;
  bool SetDownlinkMute(bool mute) override;

 private:
  utils::mixer::Mixer* const mixer_;
};

// Downlink volume index of the ForteMedia voice module (19, 3, Output).
class UktFmVolumeAdapter : public UktTelephonyVolumeAdapter {
 public:
  UktFmVolumeAdapter(utils::ukt::UktTuningCommands* commands, utils::mixer::Mixer* mixer)
      : UktTelephonyVolumeAdapter(mixer), commands_(commands) {}
  bool SetDownlinkVolumeIndex(int index) override;

 private:
  utils::ukt::UktTuningCommands* const commands_;
};

// Downlink volume index of the Quorv3 voice module (19, 24, Output).
class UktQuorv3VolumeAdapter : public UktTelephonyVolumeAdapter {
 public:
  UktQuorv3VolumeAdapter(utils::ukt::UktTuningCommands* commands, utils::mixer::Mixer* mixer)
      : UktTelephonyVolumeAdapter(mixer), commands_(commands) {}
  bool SetDownlinkVolumeIndex(int index) override;

 private:
  utils::ukt::UktTuningCommands* const commands_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::ukt
