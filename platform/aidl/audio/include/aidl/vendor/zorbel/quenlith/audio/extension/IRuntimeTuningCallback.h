/*
 * Declares the callback by which run-time tuning changes reach a client. The client implements it
 * and registers it with IAudioExtension, so the calls run from service to client.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// Told when a tuner's run-time tuning changes.
class IRuntimeTuningCallback : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "vendor.zorbel.quenlith.audio.extension.IRuntimeTuningCallback";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";
  ~IRuntimeTuningCallback() override = default;
  static std::shared_ptr<IRuntimeTuningCallback> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IRuntimeTuningCallback>(binder);
  }
  // Passes an id and raw bytes as separate arguments, in the same types as the two fields of
  // RuntimeTuning.
  virtual ::ndk::ScopedAStatus onTuningChanged(int32_t in_tuningId, const std::vector<uint8_t>& in_data) = 0;
  // Inherited by callback objects, which therefore need to implement just onTuningChanged. The
  // pointer must be valid.
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

}  // namespace aidl::vendor::zorbel::quenlith::audio::extension
