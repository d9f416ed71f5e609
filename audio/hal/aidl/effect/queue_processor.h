#pragma once

#include <aidl/android/hardware/audio/effect/IEffect.h>
#include <android-base/thread_annotations.h>
#include <effect-impl/EffectContext.h>
#include <effect-impl/EffectThread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "audio/hal/aidl/effect/effect_processor.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

// A processor that processes the framework's samples in the service: the
// first SetCommon creates the effect context (status queue depth 1) and the
// effect thread (priority -19); while started, the thread waits for the
// client's 0x800 wake, reads every available float, processes the block in
// place and answers one status. The mutex guards the context and whatever
// the derived class keeps; each block is processed with it held. Derived
// destructors call StopProcessing() first.
class QueueProcessor : public EffectProcessor,
                       public ::aidl::android::hardware::audio::effect::EffectThread {
 public:
  using IEffect = ::aidl::android::hardware::audio::effect::IEffect;
  using EffectContext = ::aidl::android::hardware::audio::effect::EffectContext;
  using Parameter = ::aidl::android::hardware::audio::effect::Parameter;

  // `no_flag_text` is logged when a wake finds no event flag.
  QueueProcessor(std::string thread_name, const char* no_flag_text);
  ~QueueProcessor() override;

  // Under the mutex: the context fills the reply's queue descriptors; false
  // before the first SetCommon.
  bool DuplicateFmqWithReopen(IEffect::OpenEffectReturn* reply);
  void process() override;

 protected:
  // The first call creates the context and thread; later ones update the
  // context's common parameters.
  void UpdateContextLocked(const ::aidl::android::hardware::audio::effect::Parameter::Common& common)
      REQUIRES(mutex_);
  // Wakes the status event flag with 0x800 (a blocked process() returns).
  void NotifyEventFlag();
  // Starts or stops the effect thread, waking the event flag first.
  bool StartProcessingLocked() REQUIRES(mutex_);
  void StopProcessingLocked() REQUIRES(mutex_);
  // Wakes and ends the thread; a derived destructor calls it first.
  void StopProcessing();
  bool HasContextLocked() const REQUIRES(mutex_) { return context_ != nullptr; }

  // Processes `samples` floats of `input` into `output` (the same buffer).
  virtual IEffect::Status ProcessBlockLocked(float* input, float* output, size_t samples)
      REQUIRES(mutex_) = 0;
  // Runs on the effect thread before each wait.
  virtual void BeforeWait() {}

  std::mutex mutex_;

 private:
  const std::string thread_name_;
  const char* const no_flag_text_;
  std::shared_ptr<EffectContext> context_ GUARDED_BY(mutex_);
  // Set once with the context; the thread waits on it without the mutex.
  std::atomic<::android::hardware::EventFlag*> event_flag_{nullptr};
};

// Channels of a layout: the set bits of an index, layout or voice mask
// without bit 31; 0 for any other layout.
int32_t ChannelCount(const ::aidl::android::media::audio::common::AudioChannelLayout& layout);

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
