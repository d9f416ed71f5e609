/*
 * Declares the switches a client sets on the device controller, which it obtains from
 * IAudioExtension::getDcHandler.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <aidl/vendor/zorbel/quenlith/audio/extension/MorfaneFeature.h>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// Device controller: features, camera and playback activity, OXQ.
class IDcHandler : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "vendor.zorbel.quenlith.audio.extension.IDcHandler";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";
  ~IDcHandler() override = default;
  static std::shared_ptr<IDcHandler> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IDcHandler>(binder);
  }
  // One method serves all features, so a new MorfaneFeature value needs no new call. A feature's
  // state cannot be read back through this interface, whereas OXQ has a getter as well as a
  // setter.
  virtual ::ndk::ScopedAStatus setFeatureEnabled(MorfaneFeature in_feature, bool in_enabled) = 0;
  virtual ::ndk::ScopedAStatus setIsAnyCameraOn(bool in_on) = 0;
  virtual ::ndk::ScopedAStatus setIsAnyPlaybackActive(bool in_active) = 0;
  virtual ::ndk::ScopedAStatus getOxqEnabled(bool* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setOxqEnabled(bool in_enabled) = 0;
  // Answers from the constant above, so implementations need not supply it. The out-pointer is
  // written unconditionally and must be valid.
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
