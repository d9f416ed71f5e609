#pragma once

#include <android-base/thread_annotations.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/stream/volume_control_interface.h"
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

// Also the volume control of every "voip-playback" stream: SetVolume stores
// the list (binder threads; locked) and applies its first value as the VoIP
// volume through SetVoipVolume.
class TelephonyTuner : public utils::SoundCardStateListener,
                       public utils::Dumpable,
                       public VolumeControlInterface {
 public:
  // A feature attached to a telephony tuner, called by the tuner in the
  // order the extensions were added, on the tuner's thread.
  class Extension {
   public:
    // Stage of the tuner's DSP configuration that Notify() reports.
    enum class ProcessState : int32_t { kBeforeLoad = 0, kLoaded = 1, kRelease = 2 };
    struct Parameter {
      std::string key;
      bool value = false;
    };

    virtual ~Extension() = default;
    virtual void UpdateSoundCardState(bool online) = 0;
    virtual std::optional<Parameter> GetParameter(std::string_view key) = 0;
    virtual void SetParameter(const Parameter& parameter) = 0;
    virtual void Notify(ProcessState state, int sample_rate) = 0;
    virtual void OnBtHearingAidChanged(bool on) = 0;
    virtual void Dump(const utils::DumpsysInfo& info) const = 0;
  };

  ~TelephonyTuner() override = default;
  virtual bool Initialize() = 0;

  // An empty list is refused (logged).
  bool SetVolume(const std::vector<float>& volumes) override;
  // The list last stored; empty before the first SetVolume.
  std::vector<float> GetVolume() override;

 protected:
  // Applies the VoIP volume (0.0 to 1.0) to the DSP.
  virtual void SetVoipVolume(float /*volume*/) {}

 private:
  std::mutex volume_mutex_;
  std::vector<float> volumes_ GUARDED_BY(volume_mutex_);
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
