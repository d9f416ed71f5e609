#pragma once

#include <aidl/android/hardware/audio/effect/BnEffect.h>
#include <android-base/thread_annotations.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "audio/hal/aidl/effect/offload_effect.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/stats/intervals.h"

namespace vendor::zorbel::quenlith::audio::hal::services::effect {

// The binder object of one DSP-offloaded effect: keeps the effect state
// machine (INIT -open-> IDLE -START-> PROCESSING -STOP/RESET-> IDLE
// -close-> INIT), serialises the framework's calls (binder threads) and
// records the processing periods. Everything about the effect itself is
// delegated to the owned implementation.
class Effect : public ::aidl::android::hardware::audio::effect::BnEffect,
               public utils::dumpsys::Dumpable {
 public:
  using Descriptor = ::aidl::android::hardware::audio::effect::Descriptor;
  using Parameter = ::aidl::android::hardware::audio::effect::Parameter;
  using State = ::aidl::android::hardware::audio::effect::State;
  using CommandId = ::aidl::android::hardware::audio::effect::CommandId;
  using Intervals = utils::stats::internal::Intervals<std::chrono::system_clock>;

  explicit Effect(std::unique_ptr<hal::effect::OffloadEffect> implementation);

  ::ndk::ScopedAStatus open(const Parameter::Common& common,
                            const std::optional<Parameter::Specific>& specific,
                            OpenEffectReturn* ret) override;
  ::ndk::ScopedAStatus close() override;
  ::ndk::ScopedAStatus reopen(OpenEffectReturn* ret) override;
  ::ndk::ScopedAStatus command(CommandId id) override;
  ::ndk::ScopedAStatus getState(State* state) override;
  ::ndk::ScopedAStatus setParameter(const Parameter& param) override;
  ::ndk::ScopedAStatus getParameter(const Parameter::Id& id, Parameter* param) override;
  ::ndk::ScopedAStatus getDescriptor(Descriptor* descriptor) override;
  void Dump(const utils::dumpsys::DumpsysInfo& info) override;

  // For the offload library, which notifies the implementation under its
  // own lock.
  hal::effect::OffloadEffect& implementation() { return *implementation_; }
  Intervals& processing_intervals() { return intervals_; }

 private:
  std::mutex mutex_;
  const std::unique_ptr<hal::effect::OffloadEffect> implementation_;
  const Descriptor descriptor_;
  State state_ GUARDED_BY(mutex_) = State::INIT;
  Intervals intervals_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::effect
