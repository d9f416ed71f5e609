#pragma once

#include <android-base/thread_annotations.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/tuner/runtime_tuning_interface.h"
#include "audio/hal/aidl/audio/tuner/tuning_adapters.h"
#include "audio/hal/aidl/audio/tuner/waves/mahalcontroller.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves {

// What both owners of a Waves controller (the playback tuner and the Nx
// delivery) do for the library's callbacks and the vendor extension's
// runtime requests. Callbacks arrive on the library's threads and take no
// lock of the owner's beyond the ones held here.
class ControllerOwner {
 public:
  // Sends one tuning message of the library to the DSP; 0 on success.
  static uint32_t WriteToDsp(PlaybackTuningAdapter<InstanceId>* adapter, uint32_t instance,
                             const char* data, uint32_t size, char* reply, uint32_t* reply_size);

  // The controller's version of `component` (256 bytes at most); empty and
  // `ok` false when the controller refuses.
  static std::string ReadVersion(WavesHalWrapper& controller, InstanceId instance,
                                 const char* component, bool* ok);

  // Hands notification bytes to the runtime listeners unless the notifier
  // was reset; always 0.
  uint32_t DispatchNotifierData(const char* data, uint32_t size);

  void set_listeners(std::vector<RuntimeTuningListener*> listeners);
  void ResetNotifier() { notifier_reset_ = true; }
  // Clears the reset flag; true when it was set.
  bool TakeNotifierReset() { return notifier_reset_.exchange(false); }
  bool notifier_reset() const { return notifier_reset_; }

  // "dsp_instance=<n>;waves_data=<command>" or "dsp_instance=<n>;notifier=<0|1>".
  bool WriteRuntimeCommand(WavesHalWrapper& controller, const void* data, size_t size,
                           WavesNotifierCallback notifier);
  // Replies "dsp_instance=<n>;waves_data=<reply>"; `reply_size` becomes the
  // reply's length with its NUL.
  bool ReadRuntimeCommand(WavesHalWrapper& controller, const void* data, size_t size, void* reply,
                          size_t& reply_size);
  std::string last_write_text() const;
  std::string last_read_text() const;

 private:
  std::atomic<bool> notifier_reset_ = false;
  mutable std::mutex listeners_mutex_;
  std::vector<RuntimeTuningListener*> listeners_ GUARDED_BY(listeners_mutex_);
  mutable std::mutex write_mutex_;
  std::string last_write_text_ GUARDED_BY(write_mutex_);
  mutable std::mutex read_mutex_;
  std::string last_read_text_ GUARDED_BY(read_mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves
