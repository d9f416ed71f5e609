#pragma once

#include <aidl/android/hardware/audio/core/sounddose/BnSoundDose.h>
#include <android-base/thread_annotations.h>

#include <memory>
#include <mutex>

#include "audio/hal/aidl/audio/sound_dose/sound_dose_impl.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose {

// ISoundDose: the framework's RS2 upper bound and its one exposure
// callback, over the sound-dose back end. The bound is checked here
// (80..100 dBA) and passed on; the back end's reports reach the registered
// client through SoundDose::Callback. Binder threads call the three
// operations; the back end's thread calls the callback, which holds the
// mutex only to take its reference to the client.
class SoundDose : public ::aidl::android::hardware::audio::core::sounddose::BnSoundDose {
 public:
  using IHalSoundDoseCallback =
      ::aidl::android::hardware::audio::core::sounddose::ISoundDose::IHalSoundDoseCallback;

  // Relays the back end's reports to the client. It may outlive the front
  // end (the back end holds it): reports after that are dropped.
  class Callback : public SoundDoseImpl::Callback {
   public:
    explicit Callback(std::weak_ptr<SoundDose> sound_dose) : sound_dose_(std::move(sound_dose)) {}
    bool OnMomentaryExposureWarning(float level, const SoundDoseImpl::AudioDevice& device) override;
    bool OnNewMelValues(const SoundDoseImpl::MelRecord& record,
                        const SoundDoseImpl::AudioDevice& device) override;

   private:
    // The client of a live front end, or null (logged).
    std::shared_ptr<IHalSoundDoseCallback> Client(const char* operation);

    const std::weak_ptr<SoundDose> sound_dose_;
  };

  // `implementation` is not owned and must outlive every call and report.
  explicit SoundDose(SoundDoseImpl* implementation);

  ::ndk::ScopedAStatus setOutputRs2UpperBound(float in_rs2ValueDbA) override;
  ::ndk::ScopedAStatus getOutputRs2UpperBound(float* _aidl_return) override;
  ::ndk::ScopedAStatus registerSoundDoseCallback(
      const std::shared_ptr<IHalSoundDoseCallback>& in_callback) override;

 private:
  std::mutex mutex_;
  SoundDoseImpl* const implementation_;
  std::shared_ptr<IHalSoundDoseCallback> client_callback_ GUARDED_BY(mutex_);
  std::shared_ptr<Callback> own_callback_ GUARDED_BY(mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose
