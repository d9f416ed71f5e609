#pragma once

#include <aidl/android/hardware/audio/core/sounddose/ISoundDose.h>
#include <aidl/android/media/audio/common/AudioDevice.h>

#include <memory>

#include "audio/hal/aidl/audio/router/routing_graph_listener.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose {

// The back end of the sound-dose service: takes the RS2 bound and reports
// exposure through its callback. Called with the service's mutex held.
class SoundDoseImpl : public RoutingGraphListener {
 public:
  using MelRecord =
      ::aidl::android::hardware::audio::core::sounddose::ISoundDose::IHalSoundDoseCallback::MelRecord;
  using AudioDevice = ::aidl::android::media::audio::common::AudioDevice;

  // Implemented by the service; called on the back end's thread. True when
  // the report reached a registered client.
  class Callback {
   public:
    virtual ~Callback() = default;
    virtual bool OnMomentaryExposureWarning(float level, const AudioDevice& device) = 0;
    virtual bool OnNewMelValues(const MelRecord& record, const AudioDevice& device) = 0;
  };

  // A value the service validated (80..100 dBA); false when it cannot be
  // taken now.
  virtual bool SetOutputRs2(float value) = 0;
  virtual float rs2_value_dba() = 0;
  // False for an empty callback or a second one.
  virtual bool SetCallback(std::shared_ptr<Callback> callback) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose
