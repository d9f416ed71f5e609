/*
 * Defines the binder interface through which a client lists effects, creates one and hands it
 * back. Queries and creation report through output pointers plus a status, and their default
 * bodies only answer EX_UNSUPPORTED_OPERATION. An implementation overrides what it supports, and
 * the handle passed to destroyEffect is of the same type that createEffect gives out.
 */
#pragma once

#include <aidl/android/hardware/audio/effect/Descriptor.h>
#include <aidl/android/hardware/audio/effect/Processing.h>
#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace aidl::android::hardware::audio::effect {

// A forward declaration is enough because the methods only pass shared_ptr<IEffect> around; code
// that calls into an effect must include IEffect.h itself.
class IEffect;

// Creates and destroys the effects the HAL offers.
class IFactory : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.audio.effect.IFactory";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";
  ~IFactory() override = default;
  static std::shared_ptr<IFactory> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IFactory>(binder);
  }
  using AudioUuid = ::aidl::android::media::audio::common::AudioUuid;
  // The default returns without touching the output vector, so callers must check the status
  // before they read it.
  virtual ::ndk::ScopedAStatus queryEffects(const std::optional<AudioUuid>& /*type*/,
                                            const std::optional<AudioUuid>& /*implementation*/,
                                            const std::optional<AudioUuid>& /*proxy*/,
                                            std::vector<Descriptor>* /*descriptors*/) {
    return ::ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }
  virtual ::ndk::ScopedAStatus queryProcessing(const std::optional<Processing::Type>& /*type*/,
                                               std::vector<Processing>* /*processings*/) {
    return ::ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }
  virtual ::ndk::ScopedAStatus createEffect(const AudioUuid& /*implementation*/,
                                            std::shared_ptr<IEffect>* /*effect*/) {
    return ::ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }
  // Pure virtual, unlike the queries and createEffect, so a concrete factory cannot be
  // instantiated without it.
  virtual ::ndk::ScopedAStatus destroyEffect(const std::shared_ptr<IEffect>& in_handle) = 0;
  // Reports the version constant above; the pointer is written unconditionally and must not be
  // null.
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

}  // namespace aidl::android::hardware::audio::effect
