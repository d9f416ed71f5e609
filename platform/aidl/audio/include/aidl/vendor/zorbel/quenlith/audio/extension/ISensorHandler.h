/*
 * Declares the call that passes a display state to the audio service; a client gets the interface
 * from IAudioExtension::getSensorHandler.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// Display and sensor states the audio service follows.
class ISensorHandler : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "vendor.zorbel.quenlith.audio.extension.ISensorHandler";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";
  ~ISensorHandler() override = default;
  static std::shared_ptr<ISensorHandler> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<ISensorHandler>(binder);
  }
  // Sets the state without a matching getter, so a client that needs the current value has to
  // remember what it sent.
  virtual ::ndk::ScopedAStatus setAlwaysAvailableDisplayEnabled(bool in_enabled) = 0;
  // Supplied here so that a server has one method to implement; it writes through the pointer
  // without a null check.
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
