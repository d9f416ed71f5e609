#pragma once

#include <aidl/android/hardware/soundtrigger3/BnSoundTriggerHw.h>
#include <android-base/thread_annotations.h>

#include <memory>
#include <mutex>

#include "audio/hal/aidl/soundtrigger/sound_trigger_hal.h"

namespace vendor::zorbel::quenlith::audio::hal::services::soundtrigger {

// The sound-trigger HAL front end served as "default": forwards model and
// recognition requests to the back end (not owned) and maps its results to
// binder status (0 OK, else a service-specific error with the code). In
// skip-DSP mode (no sound card, or the property) it is a stub that accepts
// everything without the back end. Called on binder threads; the back end
// serialises.
class SoundTrigger : public ::aidl::android::hardware::soundtrigger3::BnSoundTriggerHw {
 public:
  using Properties = ::aidl::android::media::soundtrigger::Properties;
  using SoundModel = ::aidl::android::media::soundtrigger::SoundModel;
  using PhraseSoundModel = ::aidl::android::media::soundtrigger::PhraseSoundModel;
  using RecognitionConfig = ::aidl::android::media::soundtrigger::RecognitionConfig;
  using ModelParameter = ::aidl::android::media::soundtrigger::ModelParameter;
  using ModelParameterRange = ::aidl::android::media::soundtrigger::ModelParameterRange;
  using Callback = ::aidl::android::hardware::soundtrigger3::ISoundTriggerHwCallback;
  using GlobalCallback = ::aidl::android::hardware::soundtrigger3::ISoundTriggerHwGlobalCallback;

  SoundTrigger(hal::soundtrigger::SoundTriggerHal* hal, bool skip_dsp)
      : hal_(hal), skip_dsp_(skip_dsp) {}

  bool skip_dsp() const { return skip_dsp_; }
  hal::soundtrigger::SoundTriggerHal* hal() const { return hal_; }

  ::ndk::ScopedAStatus getProperties(Properties* _aidl_return) override;
  ::ndk::ScopedAStatus registerGlobalCallback(
      const std::shared_ptr<GlobalCallback>& callback) override;
  ::ndk::ScopedAStatus loadSoundModel(const SoundModel& model,
                                      const std::shared_ptr<Callback>& callback,
                                      int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus loadPhraseSoundModel(const PhraseSoundModel& model,
                                            const std::shared_ptr<Callback>& callback,
                                            int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus unloadSoundModel(int32_t handle) override;
  ::ndk::ScopedAStatus startRecognition(int32_t handle, int32_t device_handle, int32_t io_handle,
                                        const RecognitionConfig& config) override;
  ::ndk::ScopedAStatus stopRecognition(int32_t handle) override;
  ::ndk::ScopedAStatus forceRecognitionEvent(int32_t handle) override;
  ::ndk::ScopedAStatus queryParameter(int32_t handle, ModelParameter parameter,
                                      std::optional<ModelParameterRange>* _aidl_return) override;
  ::ndk::ScopedAStatus getParameter(int32_t handle, ModelParameter parameter,
                                    int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus setParameter(int32_t handle, ModelParameter parameter,
                                    int32_t value) override;
  binder_status_t dump(int fd, const char** args, uint32_t num_args) override;

 private:
  static ::ndk::ScopedAStatus ToStatus(int result);
  void SendOnResourcesAvailable();

  hal::soundtrigger::SoundTriggerHal* const hal_;
  const bool skip_dsp_;
  std::mutex mutex_;
  std::shared_ptr<GlobalCallback> global_callback_ GUARDED_BY(mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::soundtrigger
