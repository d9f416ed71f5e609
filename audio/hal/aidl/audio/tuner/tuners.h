#pragma once

#include <string>

#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/soundcardstate/sound_card_state.h"

// The tuners and adapters the composition root owns. Their behaviour (the
// listener interfaces they implement, the DSP commands they send) comes
// with the DSP tuning subsystem; until then the platform factory builds
// none of them and every slot stays null.
namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

// A tuner whose DSP tuning buffers the vendor audio extension can read and
// write at run time. The buffer operations come with the DSP tuning
// subsystem.
class RuntimeTuningInterface {
 public:
  virtual ~RuntimeTuningInterface() = default;
};

class PlaybackTuner : public utils::Dumpable {
 public:
  ~PlaybackTuner() override = default;
};

class CaptureTuner {
 public:
  virtual ~CaptureTuner() = default;
};

class TelephonyTuner : public utils::SoundCardStateListener, public utils::Dumpable {
 public:
  ~TelephonyTuner() override = default;
  virtual bool Initialize() = 0;
};

class DspModeAdapter : public utils::SoundCardStateListener, public utils::Dumpable {
 public:
  ~DspModeAdapter() override = default;
};

class MicrophoneCompensation : public utils::SoundCardStateListener, public utils::Dumpable {
 public:
  ~MicrophoneCompensation() override = default;
};

namespace postprocessing {
class Switch : public utils::SoundCardStateListener, public utils::Dumpable {
 public:
  ~Switch() override = default;
};
}  // namespace postprocessing

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
